// "Import from file" and "bulk import": the bulk file is read and checked here, and applied by the bulk
// worker, whose changes to the window come over through the mailbox.
#include "app/SeldruneDlg.h"
#include "bulk/BlkFile.h"
#include "bulk/BulkImport.h"
#include "log/OperationLog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik {

namespace {
const QString kBulkFilter = QStringLiteral("Txt Files (*.txt);;All Files (*)");
} // namespace

void CSeldruneDlg::ConnectBulkImport() {
    m_strUtcTime.Set(m_editUtcTime->text());
    connect(m_editUtcTime, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_strUtcTime.Set(text); });
}

void CSeldruneDlg::OnImportFromFile() {
    const QString path = GetOpenFileName(QString(), kBulkFilter);
    if (path.isEmpty())
        return;
    m_editBulkFile->setText(path);
    OnRefreshView();
    m_seedSource.SetKind(SEED_SOURCE_BULK);
    m_staticProgress->clear();
}

void CSeldruneDlg::OnBulkImport() {
    if (!m_session.HasReader() || m_bulkWorker.Running())
        return;
    const QString path = m_editBulkFile->text();
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please open a bulk file,or input file path!"),
                    MsgIcon::Warning);
        return;
    }
    {
        CBlkFile file(path);
        if (!file.Load()) {
            ShowMessage(QStringLiteral("Error"), QStringLiteral("File format or data error!"),
                        MsgIcon::Error);
            m_editBulkFile->clear();
            return;
        }
        m_bulkItems.clear();
        file.CopyItems(m_bulkItems);
    }
    const OperationContext ctx = MakeOperationContext();
    if (ctx.Authenticate() != 0)
        return;

    BulkRunHooks hooks;
    // The edit belongs to the window's thread; its mirror is read without waiting for that thread.
    hooks.readTimeText = [this] { return m_strUtcTime.Get(); };
    hooks.setProfile = [this](int profile) { m_nProfile = profile; };
    hooks.showProgress = [this](const QString& text) {
        m_progressMailbox->Post([this, text] { m_staticProgress->setText(text); });
    };
    const int comboAtStart = m_comboProfile->currentIndex();
    auto finished = [this, comboAtStart](const BulkRunResult&) {
        m_mailbox->Post([this, comboAtStart] {
            // The last progress text and rows, which may still be gathering, show before the button does.
            m_progressMailbox->Drain();
            m_log->Flush();
            m_btnBulkImport->setEnabled(true);
            // The run put back the profile from before it; one chosen during the run is the current one.
            const int combo = m_comboProfile->currentIndex();
            if (combo >= 0 && combo != comboAtStart)
                m_nProfile = combo;
        });
    };
    // Disabled before the worker exists, so a second press cannot start another run or change its records.
    m_btnBulkImport->setEnabled(false);
    m_bulkWorker.Start(ctx, m_bulkItems, std::move(hooks), std::move(finished));
}

} // namespace tarvik
