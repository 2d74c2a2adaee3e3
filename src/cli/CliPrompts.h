#pragma once

#include "common/UserPrompts.h"
#include "device/OperationContext.h"

#include <QJsonArray>
#include <QString>
#include <cstdio>
#include <mutex>
#include <vector>

namespace tarvik::cli {

// The command line's answer to the operations' message boxes: nobody is there to click. Questions (overwrite,
// remove) are answered OK only when the operator said so beforehand (--yes); every message is printed to
// stderr as it comes (for people) or kept for the JSON result. Safe from any thread: the production line's
// burn runs on the poller's thread.
class CliPrompts final : public IUserPrompts {
public:
    CliPrompts(bool assumeYes, bool echoToStderr) : assumeYes_(assumeYes), echo_(echoToStderr) {}

    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons = MsgButtons::Ok) override;
    // No file dialogs on the command line: paths come as options.
    QString GetOpenFileName(const QString&, const QString&) override { return {}; }
    // Printed and kept as an "info" message, so the operator at the terminal knows to press the button.
    void NoteWaiting(const QString& text) override { Note(MsgIcon::Information, text); }

    // The messages since the last call, as JSON objects {"kind", "text"[, "answer"]}, oldest first.
    QJsonArray TakeMessages();
    // True when a question was refused since the last TakeMessages.
    bool RefusedQuestion() const;
    // Records a message of the command line itself, printed and kept like the operations' ones.
    void Note(MsgIcon icon, const QString& text);

private:
    struct Entry {
        MsgIcon icon;
        QString text;
        bool question;
        bool answeredOk;
    };
    void Record(Entry entry);

    const bool assumeYes_;
    const bool echo_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The outcome rows of the operations ("7-Successful operation"), kept for the result. Safe from any thread.
class CliLog final : public IOperationLog {
public:
    void AddLogRow(const QString& serial, int profile, bool success) override;
    // The rows since the last call as JSON objects {"serial", "profile", "success", "state"}.
    QJsonArray TakeRows();
    // Turns the rows since the last TakeRows into failure rows: the write succeeded, but the seed it wrote
    // did not verify.
    void MarkFailed();

private:
    std::mutex mutex_;
    QJsonArray rows_;
};

// A message on one line: the line breaks that lay out a message box ("stored \r\nunder profile #7") become
// one space, for the terminal and for JSON alike.
QString OneLine(const QString& text);

// Writes text and a line break to stream and flushes it, so a script reading the pipe sees each line as it
// comes.
void PrintLine(std::FILE* stream, const QString& text);

} // namespace tarvik::cli
