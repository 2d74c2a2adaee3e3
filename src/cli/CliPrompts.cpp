/*
 * Stands in for the operations' message boxes and outcome log when no one is at a window. Every
 * message goes through Record, which under the mutex prints a one-line form to stderr when echo is
 * on and keeps the entry; TakeMessages turns the kept entries into JSON and clears them, and
 * RefusedQuestion reads the same entries, so it must be asked before they are taken. CliLog
 * gathers outcome rows as JSON under its own mutex; MarkFailed rewrites the gathered rows and
 * TakeRows hands them over, leaving none behind.
 */
#include "cli/CliPrompts.h"

#include "cli/ArgumentFiles.h"
#include "log/LogFile.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

namespace tarvik::cli {

namespace {

// "error", "warning", "info" or "message".
QString IconName(MsgIcon icon) {
    // MsgIcon::None falls out of the switch to "message", as would any value not listed.
    switch (icon) {
    case MsgIcon::Error:
        return QStringLiteral("error");
    case MsgIcon::Warning:
        return QStringLiteral("warning");
    case MsgIcon::Information:
        return QStringLiteral("info");
    case MsgIcon::None:
        break;
    }
    return QStringLiteral("message");
}

} // namespace

QString OneLine(const QString& text) {
    // Compiled once; any run of CR and LF with the whitespace around it becomes one space: "stored
    // \r\nunder profile #7" gives "stored under profile #7".
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

void PrintLine(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", WithGivenFileNames(text).toLocal8Bit().constData());
    std::fflush(stream);
}

MsgResult CliPrompts::ShowMessage(const QString&, const QString& text, MsgIcon icon, MsgButtons buttons) {
    // OkCancel is the only form treated as a question: it is answered Ok only with --yes; every
    // other button set is recorded as a statement answered Ok.
    if (buttons == MsgButtons::OkCancel) {
        Record({icon, text, true, assumeYes_});
        return assumeYes_ ? MsgResult::Ok : MsgResult::Cancel;
    }
    Record({icon, text, false, true});
    return MsgResult::Ok;
}

void CliPrompts::Note(MsgIcon icon, const QString& text) {
    Record({icon, text, false, true});
}

void CliPrompts::Record(Entry entry) {
    // The lock is held across the print so lines from different threads do not interleave and the
    // kept order matches stderr's.
    std::lock_guard lock(mutex_);
    if (echo_) {
        QString line = IconName(entry.icon) + QStringLiteral(": ") + OneLine(entry.text);
        if (entry.question)
            line += entry.answeredOk ? QStringLiteral(" -- yes (--yes)")
                                     : QStringLiteral(" -- no: nobody to ask; confirm with --yes");
        PrintLine(stderr, line);
    }
    entries_.push_back(std::move(entry));
}

QJsonArray CliPrompts::TakeMessages() {
    std::lock_guard lock(mutex_);
    QJsonArray out;
    for (const Entry& e : entries_) {
        QJsonObject o{{"kind", IconName(e.icon)}, {"text", OneLine(e.text)}};
        if (e.question)
            o.insert("answer", e.answeredOk ? QStringLiteral("ok") : QStringLiteral("cancel"));
        out.append(o);
    }
    entries_.clear();
    return out;
}

bool CliPrompts::RefusedQuestion() const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.question && !e.answeredOk)
            return true;
    return false;
}

void CliLog::AddLogRow(const QString& serial, int profile, bool success) {
    std::lock_guard lock(mutex_);
    rows_.append(QJsonObject{{"serial", serial},
                             {"profile", profile},
                             {"success", success},
                             {"state", LogStateText(profile, success)}});
}

void CliLog::MarkFailed() {
    std::lock_guard lock(mutex_);
    // QJsonValueRef writes each rewritten object back into rows_ in place; the state text is
    // recomputed from the profile stored in the row.
    for (QJsonValueRef row : rows_) {
        QJsonObject o = row.toObject();
        o.insert("success", false);
        o.insert("state", LogStateText(o.value("profile").toInt(), false));
        row = o;
    }
}

QJsonArray CliLog::TakeRows() {
    std::lock_guard lock(mutex_);
    QJsonArray out;
    // Swapping hands the rows over without copying and leaves rows_ empty for the next operation.
    std::swap(out, rows_);
    return out;
}

} // namespace tarvik::cli
