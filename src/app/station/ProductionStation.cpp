// The production station's window: its choices, Start and Stop, and the readers' table.
#include "app/station/ProductionStation.h"

#include "app/MainWindowController.h"
#include "app/station/StationSink.h"
#include "production/LineSeedBinding.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The seed sources, in the order "Seed source:" lists them.
enum SourceIndex { kGenerated, kSeedFile, kProvider, kPskc, kOathCsv, kPool };

// Kept in the same order as SourceIndex and the "Seed source:" items, so the combo's index picks
// the kind directly in OnStart; all three must change together.
const LineSourceKind kKinds[] = {LineSourceKind::Generated, LineSourceKind::SeedFile,
                                 LineSourceKind::Provider,  LineSourceKind::Pskc,
                                 LineSourceKind::OathCsv,   LineSourceKind::Pool};

// kColumns counts the columns (six); it sizes the table and bounds the loops over a row's cells.
enum Column { kReader, kState, kSerial, kResult, kBurned, kFailed, kColumns };

// Unplugged, and any value the switch does not name, falls through to "unplugged".
QString StateWords(ReaderState state) {
    switch (state) {
    case ReaderState::WaitingForToken:
        return QStringLiteral("waiting for a token");
    case ReaderState::Burning:
        return QStringLiteral("burning");
    case ReaderState::Verifying:
        return QStringLiteral("verifying");
    case ReaderState::Done:
        return QStringLiteral("done");
    case ReaderState::Failed:
        return QStringLiteral("failed");
    case ReaderState::Unplugged:
        break;
    }
    return QStringLiteral("unplugged");
}

// Created without a parent; each widget gets one when its layout is installed on the window.
QComboBox* Combo(const QString& name, const QStringList& items, int selected) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    combo->setAccessibleName(name);
    return combo;
}

QPushButton* BrowseButton(const QString& name) {
    auto* button = new QPushButton(QStringLiteral("Browse…"));
    button->setAccessibleName(name);
    return button;
}

QLineEdit* Edit(const QString& name, const QString& text = QString()) {
    auto* edit = new QLineEdit(text);
    edit->setAccessibleName(name);
    return edit;
}

// The caption without its colon, as a screen reader speaks it.
QString Spoken(const QString& caption) {
    return caption.endsWith(QLatin1Char(':')) ? caption.chopped(1) : caption;
}

} // namespace

// questions_ is built on the mailbox created just before it, and the mailbox is parented to the
// window.
ProductionStation::ProductionStation(MainWindowController& controller, QString logFilePath, QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller), logFilePath_(std::move(logFilePath)),
      mailbox_(new ThreadMailbox(this)), questions_(*mailbox_) {
    setWindowTitle(QStringLiteral("Tarvik production station"));
    setObjectName(QStringLiteral("productionStation"));
    CreateControls();
    // Room for the readers' columns beside the Result.
    resize(sizeHint().expandedTo(QSize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 100, 0)));
    // Reader list changes only ever add choices; a reader that disappears stays in the list.
    connect(&controller_, &MainWindowController::readerListChanged, this,
            [this](int, const QStringList& readers) { AddReaderChoices(readers); });
    // Puts every control in its idle state, including the source-dependent ones through
    // SourceKindChanged.
    SetRunning(false);
}

ProductionStation::~ProductionStation() {
    // No worker may wait on a question this window will never answer while the tokens under way finish.
    questions_.Close();
    // Set before the line is stopped, so the outage callback given to the journal sees that the
    // window is going away.
    stopping_ = true;
    // A running stopper thread is already calling Stop, so it is joined rather than stopping the
    // line a second time.
    if (stopper_.joinable())
        stopper_.join();
    else if (line_)
        line_->Stop();
    // The line is destroyed before the log is closed, because the line's config holds a pointer to
    // log_.
    line_.reset();
    log_.Close();
}

// Builds every widget first and wires the signals afterwards; the closing SourceKindChanged sets
// which source fields start enabled.
void ProductionStation::CreateControls() {
    auto* form = new QFormLayout;
    // The label is made the field's buddy, so its mnemonic and focus go to the field.
    const auto row = [form](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption);
        label->setBuddy(field);
        form->addRow(label, field);
    };

    // The item order here must match SourceIndex and kKinds.
    sourceKind_ = Combo(Spoken(QStringLiteral("Seed source:")),
                        {QStringLiteral("Generated seeds"), QStringLiteral("Seed file"),
                         QStringLiteral("Seed-provider library"), QStringLiteral("PSKC delivery"),
                         QStringLiteral("OATH CSV file"), QStringLiteral("Seed pool")},
                        kGenerated);
    row(QStringLiteral("Seed source:"), sourceKind_);
    sourcePath_ = Edit(QStringLiteral("Seed source file"));
    sourceBrowse_ = BrowseButton(QStringLiteral("Browse for the seed source file"));
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(sourcePath_);
    sourceRow->addWidget(sourceBrowse_);
    auto* sourceLabel = new QLabel(QStringLiteral("File:"));
    sourceLabel->setBuddy(sourcePath_);
    // This row holds a layout rather than a widget, so the buddy is set on the line edit by hand.
    form->addRow(sourceLabel, sourceRow);
    pskcUnlockKind_ = Combo(QStringLiteral("PSKC unlock"),
                            {QStringLiteral("Key file"), QStringLiteral("Password file")}, 0);
    pskcUnlockFile_ = Edit(QStringLiteral("PSKC key or password file"));
    auto* unlockRow = new QHBoxLayout;
    unlockRow->addWidget(pskcUnlockKind_);
    unlockRow->addWidget(pskcUnlockFile_);
    unlockBrowse_ = BrowseButton(QStringLiteral("Browse for the PSKC key or password file"));
    unlockRow->addWidget(unlockBrowse_);
    auto* unlockLabel = new QLabel(QStringLiteral("PSKC key or password file:"));
    unlockLabel->setBuddy(pskcUnlockFile_);
    form->addRow(unlockLabel, unlockRow);

    // Items run from 0 to 99, so the index equals the profile number, and OnStart passes
    // currentIndex as the profile.
    QStringList profiles;
    for (int i = 0; i < 100; ++i)
        profiles << QString::number(i);
    profile_ = Combo(QStringLiteral("Profile"), profiles, 0);
    row(QStringLiteral("Profile:"), profile_);
    algorithm_ = Combo(QStringLiteral("Algorithm"), {QStringLiteral("SHA1"), QStringLiteral("SHA256")}, 0);
    row(QStringLiteral("Algorithm:"), algorithm_);
    // The default index 1 selects "6".
    otpLength_ =
        Combo(QStringLiteral("OTP length"),
              {QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")}, 1);
    row(QStringLiteral("OTP length:"), otpLength_);
    timeStep_ = Combo(QStringLiteral("Time step"), {QStringLiteral("30s"), QStringLiteral("60s")}, 0);
    row(QStringLiteral("Time step:"), timeStep_);

    // Beside the log, as the command line keeps it beside its own.
    journal_ = Edit(QStringLiteral("Journal"),
                    QFileInfo(logFilePath_).absoluteDir().filePath(QStringLiteral("Tarvik-Journal.sqlite")));
    journal_->setToolTip(QStringLiteral("An SQLite file, or a PostgreSQL database as postgresql://host/db"));
    row(QStringLiteral("Journal:"), journal_);
    journalKeyFile_ = Edit(QStringLiteral("Journal key file"));
    QPushButton* keyBrowse = BrowseButton(QStringLiteral("Browse for the journal key file"));
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(journalKeyFile_);
    keyRow->addWidget(keyBrowse);
    auto* keyLabel = new QLabel(QStringLiteral("Journal key file:"));
    keyLabel->setBuddy(journalKeyFile_);
    form->addRow(keyLabel, keyRow);
    connect(keyBrowse, &QPushButton::clicked, this,
            [this] { Browse(journalKeyFile_, QStringLiteral("Journal key file")); });
    // choices_ lets SetRunning disable this button while a run is on; the source and unlock Browse
    // buttons are switched by SourceKindChanged instead.
    choices_.push_back(keyBrowse);
    station_ = Edit(QStringLiteral("Station"));
    // The placeholder shows what StationNameOrHost gives for an empty name.
    station_->setPlaceholderText(StationNameOrHost(QString()));
    row(QStringLiteral("Station:"), station_);
    verify_ = new QCheckBox(QStringLiteral("Verify"));
    verify_->setAccessibleName(QStringLiteral("Verify"));
    form->addRow(QString(), verify_);

    allReaders_ = new QRadioButton(QStringLiteral("All readers"));
    allReaders_->setAccessibleName(QStringLiteral("All readers"));
    allReaders_->setChecked(true);
    tickedReaders_ = new QRadioButton(QStringLiteral("The readers ticked"));
    tickedReaders_->setAccessibleName(QStringLiteral("The readers ticked"));
    // The list is enabled only while "The readers ticked" is chosen (see the toggled connection
    // and SetRunning).
    readerChoices_ = new QListWidget;
    readerChoices_->setAccessibleName(QStringLiteral("Readers to burn on"));
    readerChoices_->setMaximumHeight(80);
    auto* readers = new QVBoxLayout;
    readers->addWidget(allReaders_);
    readers->addWidget(tickedReaders_);
    readers->addWidget(readerChoices_);
    auto* readersLabel = new QLabel(QStringLiteral("Readers:"));
    readersLabel->setBuddy(allReaders_);
    form->addRow(readersLabel, readers);

    start_ = new QPushButton(QStringLiteral("Start"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(stop_);

    banner_ = new QLabel;
    banner_->setObjectName(QStringLiteral("journalBanner"));
    banner_->setAccessibleName(QStringLiteral("Journal"));
    banner_->setWordWrap(true);
    banner_->setStyleSheet(QStringLiteral("QLabel { background: #fff3b0; padding: 4px; }"));
    banner_->hide();

    // Starts with no rows; RowOf adds one per reader the first time it is named.
    table_ = new QTableWidget(0, kColumns);
    table_->setAccessibleName(QStringLiteral("Readers"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Reader"), QStringLiteral("State"),
                                       QStringLiteral("Serial"), QStringLiteral("Result"),
                                       QStringLiteral("Burned"), QStringLiteral("Failed")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    // The short columns as wide as their text; the Result takes the rest.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(kResult, QHeaderView::Stretch);
    // Eight readers' rows without scrolling.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             table_->verticalHeader()->defaultSectionSize() * 8 + 2 * table_->frameWidth());
    totals_ = new QLabel;
    totals_->setAccessibleName(QStringLiteral("Totals"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(banner_);
    layout->addWidget(table_, 1);
    layout->addWidget(totals_);
    // Shows "Total: 0   Burned: 0   Failed: 0" until the first token is reported.
    ShowTotals();

    connect(sourceKind_, &QComboBox::currentIndexChanged, this, &ProductionStation::SourceKindChanged);
    connect(sourceBrowse_, &QPushButton::clicked, this,
            [this] { Browse(sourcePath_, sourceKind_->currentText()); });
    connect(unlockBrowse_, &QPushButton::clicked, this,
            [this] { Browse(pskcUnlockFile_, pskcUnlockKind_->currentText()); });
    connect(tickedReaders_, &QRadioButton::toggled, readerChoices_, &QWidget::setEnabled);
    connect(start_, &QPushButton::clicked, this, &ProductionStation::OnStart);
    connect(stop_, &QPushButton::clicked, this, &ProductionStation::OnStop);
    // Starts disabled because "All readers" starts checked.
    readerChoices_->setEnabled(false);
    SourceKindChanged();
}

// Each enable also requires !Running(), so calling this during a run leaves the source fields
// disabled; SetRunning calls it last for that reason.
void ProductionStation::SourceKindChanged() {
    const int kind = sourceKind_->currentIndex();
    // Only the seed file, provider, PSKC and OATH CSV sources take a file.
    const bool needsFile = kind != kGenerated && kind != kPool;
    sourcePath_->setEnabled(needsFile && !Running());
    sourceBrowse_->setEnabled(needsFile && !Running());
    pskcUnlockKind_->setEnabled(kind == kPskc && !Running());
    pskcUnlockFile_->setEnabled(kind == kPskc && !Running());
    unlockBrowse_->setEnabled(kind == kPskc && !Running());
    // A generated or pooled seed lives only in the journal and the token: it is always proven.
    const bool alwaysVerified = kind == kGenerated || kind == kPool;
    // Switching to a generated or pooled source ticks Verify, and switching back does not restore
    // the earlier state.
    if (alwaysVerified)
        verify_->setChecked(true);
    verify_->setEnabled(!alwaysVerified && !Running());
    // A delivery, an OATH CSV file and the pool bring each token's settings.
    const bool ownSettings = kind == kPskc || kind == kOathCsv || kind == kPool;
    for (QComboBox* combo : {algorithm_, otpLength_, timeStep_})
        combo->setEnabled(!ownSettings && !Running());
}

// A cancelled dialog returns an empty path, which leaves the field as it was.
void ProductionStation::Browse(QLineEdit* edit, const QString& caption) {
    const QString path = controller_.Prompts().GetOpenFileName(caption, QStringLiteral("All files (*)"));
    if (!path.isEmpty())
        edit->setText(path);
}

// Readers already listed, matched by exact text, are skipped; new ones are added unticked.
void ProductionStation::AddReaderChoices(const QStringList& readers) {
    for (const QString& reader : readers) {
        if (!readerChoices_->findItems(reader, Qt::MatchExactly).isEmpty())
            continue;
        auto* item = new QListWidgetItem(reader, readerChoices_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Returns false so callers can write return void(Refuse(...)) in one statement.
bool ProductionStation::Refuse(const QString& text) {
    controller_.Prompts().ShowMessage(QStringLiteral("Hints"), text, MsgIcon::Error);
    return false;
}

void ProductionStation::OnStart() {
    // A second Start while a line runs does nothing.
    if (Running())
        return;
    const int kind = sourceKind_->currentIndex();
    const QString path = sourcePath_->text();
    // Generated and pooled seeds always go through the journal; other sources only when a journal
    // key file is given.
    const bool journaled = kind == kGenerated || kind == kPool || !journalKeyFile_->text().isEmpty();
    // The algorithm text goes in as Latin-1 bytes, the OTP length as a number ("6" gives 6), and
    // time step index 0 gives 30 while any other index gives 60.
    const SeedSettings chosen{algorithm_->currentText().toLatin1(), otpLength_->currentText().toInt(),
                              timeStep_->currentIndex() == 0 ? 30 : 60};

    // The sink is made before the seeds are bound because the journal's outage handler is built
    // from it.
    auto sink = std::make_unique<StationSink>(
        *mailbox_, questions_, controller_.Prompts(),
        StationEvents{[this](const QString& reader) { RowOf(reader); },
                      [this](const QString& reader, ReaderState state) { ShowState(reader, state); },
                      [this](const StationTokenRow& row) { ShowToken(row); },
                      [this](const QString& reason) {
                          // A line that ends by itself reports its reason in the banner and then
                          // winds down the same way Stop does.
                          banner_->setText(QStringLiteral("The line takes no further token: %1").arg(reason));
                          banner_->show();
                          // It ends as Stop ends it: the tokens under way are finished.
                          OnStop();
                      },
                      [this](const QString& text, bool) {
                          banner_->setText(text);
                          banner_->show();
                      }});

    LineSeedChoice seeds;
    seeds.kind = kKinds[kind];
    seeds.path = path;
    seeds.pskcUnlockFile = pskcUnlockFile_->text();
    seeds.pskcUnlockIsPassword = pskcUnlockKind_->currentIndex() != 0;
    seeds.settings = chosen;
    if (journaled) {
        JournalChoice choice;
        choice.location = journal_->text();
        choice.keyFile = journalKeyFile_->text();
        choice.station = station_->text();
        choice.profile = profile_->currentIndex();
        // The handler reads stopping_ atomically, since the line's workers call it outside this
        // thread.
        choice.outage = ProductionLine::OutageFor(*sink, [this] { return stopping_.load(); });
        seeds.journal = std::move(choice);
    }
    // Each failure shows one message and returns before anything is opened or started.
    LineSeedBinding bound = BindLineSeeds(seeds);
    switch (bound.failure) {
    case LineSeedFailure::None:
        break;
    case LineSeedFailure::SeedFileUnloadable:
        return void(Refuse(QStringLiteral("Failed to load seed file!")));
    case LineSeedFailure::ProviderUnloadable:
        return void(Refuse(QStringLiteral("Failed to load dynamic library!")));
    case LineSeedFailure::Journal:
        // A missing key file gets a message naming the field; any other journal failure shows the
        // binder's detail.
        if (bound.journalFailure == JournalBindFailure::NoKeyFile)
            return void(Refuse(QStringLiteral("Choose the journal's key file (\"Journal key file:\").")));
        return void(Refuse(bound.detail));
    case LineSeedFailure::PskcUnlockUnreadable:
    case LineSeedFailure::SourceUnreadable:
        return void(Refuse(bound.detail));
    }

    ProductionLineConfig config;
    config.api = &controller_.Api();
    config.key = controller_.Key().Get();
    config.profile = profile_->currentIndex();
    // followReaders is set on every run, whichever reader choice is made.
    config.followReaders = true;
    if (tickedReaders_->isChecked()) {
        for (int i = 0; i < readerChoices_->count(); ++i) {
            if (readerChoices_->item(i)->checkState() == Qt::Checked)
                config.readers << readerChoices_->item(i)->text();
        }
        // "The readers ticked" with no reader ticked is refused rather than burning on none.
        if (config.readers.isEmpty())
            return void(Refuse(QStringLiteral("Tick the readers to burn on.")));
    }
    config.seeds = std::move(bound.seeds);
    config.settings = bound.settings;
    config.journal = std::move(bound.journal);
    config.verify = verify_->isChecked();
    // The log is opened only after every other check has passed, so a refusal above leaves it
    // untouched.
    if (!log_.Open(logFilePath_))
        return void(Refuse(QStringLiteral("Can't open log file!")));
    config.log = &log_;

    // The table and counts are cleared so the new run's totals start from zero.
    table_->setRowCount(0);
    counts_.clear();
    ShowTotals();
    banner_->hide();
    // Cleared before the line starts, so the outage handler does not see the previous run's stop.
    stopping_ = false;
    // The sink is kept as a member because the line holds a reference to *sink_; it must outlive
    // line_.
    sink_ = std::move(sink);
    line_ = std::make_unique<ProductionLine>(std::move(config), *sink_);
    SetRunning(true);
    // SetRunning(true) comes first, so the choices are locked before any worker starts.
    line_->Start();
}

void ProductionStation::OnStop() {
    // Ignored when no line runs or a stop is already under way, including the one the line's own
    // end triggers.
    if (!Running() || stopper_.joinable())
        return;
    // Set before the thread starts, so the outage handler sees the stop at once.
    stopping_ = true;
    stop_->setEnabled(false);
    // The tokens under way finish on their workers; this thread goes on answering their questions.
    stopper_ = std::thread([this] {
        line_->Stop();
        mailbox_->Post([this] { LineEnded(); });
    });
}

void ProductionStation::LineEnded() {
    // The stopper thread has already posted this call, so the join waits at most for it to return
    // from Post.
    if (stopper_.joinable())
        stopper_.join();
    // The outcomes the workers posted before they ended are shown first.
    mailbox_->Drain();
    // The line is destroyed before the sink because the line refers to *sink_.
    line_.reset();
    sink_.reset();
    log_.Close();
    SetRunning(false);
    // Cleared before close() so the closeEvent that follows, now with no line running, accepts.
    if (closeWhenEnded_) {
        closeWhenEnded_ = false;
        close();
    }
}

// Locks or unlocks the choices together; Stop is enabled only while running.
void ProductionStation::SetRunning(bool running) {
    for (QWidget* choice : std::initializer_list<QWidget*>{sourceKind_, profile_, journal_, journalKeyFile_,
                                                           station_, allReaders_, tickedReaders_, start_})
        choice->setEnabled(!running);
    for (QWidget* choice : choices_)
        choice->setEnabled(!running);
    // The reader list stays disabled outside a run unless "The readers ticked" is chosen.
    readerChoices_->setEnabled(!running && tickedReaders_->isChecked());
    stop_->setEnabled(running);
    // Called last so the source-dependent fields follow the chosen kind once the run ends.
    SourceKindChanged();
}

// While a line runs, a close is refused; after one confirmation the window stops the line and
// LineEnded closes it.
void ProductionStation::closeEvent(QCloseEvent* event) {
    if (!Running()) {
        event->accept();
        return;
    }
    event->ignore();
    // A repeated close while the wind-down is pending is ignored without asking again.
    if (closeWhenEnded_)
        return;
    if (controller_.Prompts().ShowMessage(
            QStringLiteral("Hints"),
            QStringLiteral("The production line is running. Stop it once the tokens under way are finished, "
                           "then close?"),
            MsgIcon::Warning, MsgButtons::OkCancel) != MsgResult::Ok)
        return;
    closeWhenEnded_ = true;
    OnStop();
}

// A linear search by reader text; a new row gets an item in every cell, so later item() calls
// never return null.
int ProductionStation::RowOf(const QString& reader) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->item(row, kReader)->text() == reader)
            return row;
    }
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int column = 0; column < kColumns; ++column)
        table_->setItem(row, column, new QTableWidgetItem);
    table_->item(row, kReader)->setText(reader);
    table_->item(row, kBurned)->setText(QStringLiteral("0"));
    table_->item(row, kFailed)->setText(QStringLiteral("0"));
    return row;
}

void ProductionStation::ShowState(const QString& reader, ReaderState state) {
    const int row = RowOf(reader);
    table_->item(row, kState)->setText(StateWords(state));
    // A new burn clears the previous token's serial, result and red background from the row.
    if (state == ReaderState::Burning) {
        for (int column : {kSerial, kResult})
            table_->item(row, column)->setText(QString());
        for (int column = 0; column < kColumns; ++column)
            table_->item(row, column)->setBackground(QBrush());
    }
}

void ProductionStation::ShowToken(const StationTokenRow& token) {
    const int row = RowOf(token.reader);
    // The first use for a reader creates a zero pair; burned and failed are references to its
    // first and second values.
    auto& [burned, failed] = counts_[token.reader];
    (token.success ? burned : failed) += 1;
    table_->item(row, kSerial)->setText(token.serial);
    table_->item(row, kResult)->setText(token.result);
    table_->item(row, kBurned)->setText(QString::number(burned));
    table_->item(row, kFailed)->setText(QString::number(failed));
    // Failed rows red, as in the main window's log.
    for (int column = 0; column < kColumns; ++column)
        table_->item(row, column)->setBackground(token.success ? QBrush() : QBrush(QColor(255, 0, 0)));
    ShowTotals();
}

// Example: reader A with 3 burned and 1 failed and reader B with 2 burned give "Total: 6   Burned:
// 5   Failed: 1".
void ProductionStation::ShowTotals() {
    int burned = 0;
    int failed = 0;
    for (const auto& [reader, counts] : counts_) {
        burned += counts.first;
        failed += counts.second;
    }
    totals_->setText(
        QStringLiteral("Total: %1   Burned: %2   Failed: %3").arg(burned + failed).arg(burned).arg(failed));
}

} // namespace tarvik
