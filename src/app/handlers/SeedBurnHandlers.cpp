// "write seed" and "Load from file": the window's side of the seed burn and the seed sources.
#include "app/SeldruneDlg.h"
#include "common/ThreadMailbox.h"
#include "log/OperationLog.h"
#include "seed/SeedBurn.h"
#include "seed/SeedFile.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tarvik {

namespace {
// How long "write seed" stays disabled after a press, so a double click is not taken as arm and stop.
constexpr std::chrono::milliseconds kWriteSeedReenable{500};
} // namespace

void CSeldruneDlg::ConnectSeedBurn() {
    connect(m_editSeed, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_strSeedText.Set(text); });
}

void CSeldruneDlg::OnBnClickedWriteSeed() {
    if (!m_session.HasReader())
        return;
    const QString text = m_editSeed->text();
    m_btnWriteSeed->setEnabled(false);
    const int source = m_seedSource.Kind();
    if (source != SEED_SOURCE_FILE && source != SEED_SOURCE_PLUGIN && source != SEED_SOURCE_QR &&
        text.isEmpty()) {
        ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please select a seed file!"), MsgIcon::Warning);
        m_btnWriteSeed->setEnabled(true);
        return;
    }
    m_bBurning = m_bBurning.load() == 1 ? 0 : 1;
    ShowWriteSeedCaption();
    // A token already present is burned at once, not at its reader's next change.
    if (m_cardPoller)
        m_cardPoller->ArmBurn();
    QTimer::singleShot(kWriteSeedReenable, m_btnWriteSeed,
                       [button = m_btnWriteSeed] { button->setEnabled(true); });
}

void CSeldruneDlg::ShowWriteSeedCaption() {
    m_btnWriteSeed->setText(m_bBurning == 1 ? QStringLiteral("Stop") : QStringLiteral("Burn Seed"));
}

bool CSeldruneDlg::OnTokenPresent() {
    return m_bBurning == 1 && !m_strSerialNumber.IsEmpty() && !m_closing && RunSeedBurn();
}

bool CSeldruneDlg::RunSeedBurn() {
    const SeedInput input = m_seedSource.Snapshot(m_strSeedText.Get());
    const SeedBurnOutcome outcome =
        tarvik::RunSeedBurn(MakeOperationContext(), input, m_log->File(), *m_env.clock, [this] {
            m_bBurning = 0;
            // The caption follows the flag as it stands when the window gets to it: a press in between wins.
            m_mailbox->Post([this] { ShowWriteSeedCaption(); });
        });
    return outcome.attempted;
}

void CSeldruneDlg::OnBnClickedLoadFromFile() {
    const QString path = GetOpenFileName(QStringLiteral("Open"), SeedFileDialogFilter());
    if (path.isEmpty())
        return;
    m_strSeedFile = path;
    m_editSeed->setText(path);
    if (LoadSeedSource(path, m_seedSource, *this).failed)
        m_editSeed->clear();
}

} // namespace tarvik
