#pragma once

#include "common/ThreadMailbox.h"
#include "device/OperationContext.h"
#include "log/LogFile.h"

#include <QObject>
#include <QString>

class QLabel;
class QTableWidget;
class QWidget;

namespace tarvik {

// Drives the log list (a report-style table, newest row first, failed rows red, its columns filling its
// width) and the Total, Success and Fail counters of the main window, and keeps the burn log file the
// window's burns append to. There is one per window.
class OperationLog : public QObject, public IOperationLog {
    Q_OBJECT

public:
    // Item data (Qt::UserRole) of both cells of a row.
    static constexpr int kRowSuccess = 0;
    static constexpr int kRowFailure = 1;

    OperationLog(QTableWidget* list, QLabel* total, QLabel* success, QLabel* fail, QObject* parent = nullptr);

    // Adds the "Serial Number" and "State" columns; until then the list has none.
    void InsertColumns();

    // Safe from any thread. Rows and counters change on this object's thread only, in call order: called
    // there, the row is added before returning; called elsewhere, it is handed over and added soon after,
    // together with the rows handed over at about the same time.
    void AddLogRow(const QString& serial, int profile, bool success) override;
    // Adds the rows handed over and not yet added; on this object's thread.
    void Flush();

    // Deletes all rows and zeroes the counters (rows requested before the call are deleted too).
    void OnClearLog();

    // The outcome counters; on this object's thread.
    int TotalCount() const { return totalCount_; }
    int SuccessCount() const { return successCount_; }
    int FailCount() const { return failCount_; }

    // "Tarvik-Log.txt": unopened until the window opens it at start-up.
    LogFile& File() { return file_; }

protected:
    // Keeps the columns filling the list when its visible width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QString serial;
        int profile;
        bool success;
    };

    void ApplyRow(const Row& row);
    // The two columns share the list's visible width, 280 to 180.
    void FitColumns();
    void ShowCounters();

    QTableWidget* list_;
    QLabel* total_;
    QLabel* success_;
    QLabel* fail_;
    // The list's visible area, whose width the columns fill.
    QWidget* viewport_;
    // Rows requested from other threads and not yet added, oldest first.
    ThreadMailbox* pending_;
    int totalCount_ = 0;
    int successCount_ = 0;
    int failCount_ = 0;
    LogFile file_;
};

} // namespace tarvik
