#include "app/OperationLog.h"

#include "log/LogFile.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QThread>
#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// The columns share the list's width in this proportion.
constexpr int kSerialColumnWidth = 280;
constexpr int kStateColumnWidth = 180;
// Space above and below a row's text: rows as tight as a report list's, so many fit.
constexpr int kRowPadding = 2;

QTableWidgetItem* CenteredItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

OperationLog::OperationLog(QTableWidget* list, QLabel* total, QLabel* success, QLabel* fail, QObject* parent)
    : QObject(parent), list_(list), total_(total), success_(success), fail_(fail),
      viewport_(list->viewport()), pending_(new ThreadMailbox(this, kScreenUpdateGather)) {
    list_->setColumnCount(0);
    list_->setRowCount(0);
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(false);
    // One stop in the window's Tab order: Tab leaves the list, the arrow keys move inside it.
    list_->setTabKeyNavigation(false);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 2 * kRowPadding);
    // The last column takes what the first leaves, whether or not a scroll bar is shown.
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    viewport_->installEventFilter(this);
    ShowCounters();
}

void OperationLog::InsertColumns() {
    list_->setColumnCount(2);
    list_->setHorizontalHeaderItem(0, CenteredItem(QStringLiteral("Serial Number")));
    list_->setHorizontalHeaderItem(1, CenteredItem(QStringLiteral("State")));
    FitColumns();
}

void OperationLog::FitColumns() {
    if (list_->columnCount() < 2)
        return;
    list_->setColumnWidth(0,
                          viewport_->width() * kSerialColumnWidth / (kSerialColumnWidth + kStateColumnWidth));
}

bool OperationLog::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the pointer kept, as the list may be part-destroyed when its viewport's last events come.
    if (watched == viewport_ && event->type() == QEvent::Resize)
        FitColumns();
    return QObject::eventFilter(watched, event);
}

void OperationLog::AddLogRow(const QString& serial, int profile, bool success) {
    const Row row{serial, profile, success};
    if (QThread::currentThread() == thread()) {
        // Rows handed over earlier by other threads were requested first, so they go in first.
        pending_->Drain();
        ApplyRow(row);
        return;
    }
    pending_->Post([this, row] { ApplyRow(row); });
}

void OperationLog::Flush() {
    pending_->Drain();
}

void OperationLog::OnClearLog() {
    pending_->Drain();
    list_->setRowCount(0);
    failCount_ = 0;
    successCount_ = 0;
    totalCount_ = 0;
    ShowCounters();
}

void OperationLog::ApplyRow(const Row& row) {
    list_->insertRow(0);
    const QString texts[] = {row.serial, LogStateText(row.profile, row.success)};
    // Without columns (no device library) the row is there but has no cells to fill.
    const int columns = std::min(list_->columnCount(), 2);
    for (int column = 0; column < columns; ++column) {
        QTableWidgetItem* item = CenteredItem(texts[column]);
        item->setData(Qt::UserRole, row.success ? kRowSuccess : kRowFailure);
        if (!row.success) {
            item->setBackground(QColor(255, 0, 0));
        }
        list_->setItem(0, column, item);
    }

    ++totalCount_;
    if (row.success) {
        ++successCount_;
    } else {
        ++failCount_;
    }
    ShowCounters();
}

void OperationLog::ShowCounters() {
    total_->setText(QString::number(totalCount_));
    success_->setText(QString::number(successCount_));
    fail_->setText(QString::number(failCount_));
}

} // namespace tarvik
