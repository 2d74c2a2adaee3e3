#pragma once

#include "app/WorkerQuestions.h"
#include "common/ThreadMailbox.h"
#include "log/LogFile.h"
#include "production/ProductionLine.h"

#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace tarvik {

class MainWindowController;
class StationSink;
struct StationTokenRow;

// The window's production station: a line on many readers at once, from any seed source, with the journal
// written ahead. It runs the production library's line with the main window's device library and stored
// access key; each reader's worker reports to StationSink, which posts to this window's thread. Stop (and
// closing during a run) runs on a thread of its own, so the window keeps answering the workers' questions
// while the tokens under way finish.
class ProductionStation : public QWidget {
    Q_OBJECT
public:
    ProductionStation(MainWindowController& controller, QString logFilePath, QWidget* parent = nullptr);
    ~ProductionStation() override;

    bool Running() const { return line_ != nullptr; }
    // Readers to tick: those attached, as the main window lists them. A reader that goes stays listed, so
    // that a line on the readers ticked takes it again when it comes back.
    void AddReaderChoices(const QStringList& readers);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void SourceKindChanged();
    void Browse(QLineEdit* edit, const QString& caption);
    void OnStart();
    void OnStop();
    // The line has ended: its threads are joined, the log closed, the controls on again.
    void LineEnded();
    void SetRunning(bool running);
    // Refused choices say why in a message box and start nothing.
    bool Refuse(const QString& text);

    int RowOf(const QString& reader);
    void ShowState(const QString& reader, ReaderState state);
    void ShowToken(const StationTokenRow& row);
    void ShowTotals();

    MainWindowController& controller_;
    const QString logFilePath_;
    ThreadMailbox* mailbox_;
    WorkerQuestions questions_;

    QComboBox* sourceKind_;
    QLineEdit* sourcePath_;
    QPushButton* sourceBrowse_;
    QComboBox* pskcUnlockKind_;
    QLineEdit* pskcUnlockFile_;
    QPushButton* unlockBrowse_;
    // Further choices turned off while the line runs.
    std::vector<QWidget*> choices_;
    QComboBox* profile_;
    QComboBox* algorithm_;
    QComboBox* otpLength_;
    QComboBox* timeStep_;
    QLineEdit* journal_;
    QLineEdit* journalKeyFile_;
    QLineEdit* station_;
    QCheckBox* verify_;
    QRadioButton* allReaders_;
    QRadioButton* tickedReaders_;
    QListWidget* readerChoices_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* banner_;
    QTableWidget* table_;
    QLabel* totals_;

    LogFile log_;
    std::unique_ptr<StationSink> sink_;
    std::unique_ptr<ProductionLine> line_;
    std::atomic<bool> stopping_{false};
    std::thread stopper_;
    bool closeWhenEnded_ = false;
    std::map<QString, std::pair<int, int>> counts_; // burned, failed by reader
};

} // namespace tarvik
