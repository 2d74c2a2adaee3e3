#pragma once

#include "common/UserPrompts.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace tarvik::test {

// Records every message box instead of showing it, and answers from a queue (OK when the queue is empty).
class FakePrompts final : public IUserPrompts {
public:
    struct Message {
        QString caption;
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
    };

    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons) override {
        messages.push_back({caption, text, icon, buttons});
        if (onShow)
            onShow();
        if (answers.empty())
            return MsgResult::Ok;
        const MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString GetOpenFileName(const QString& caption, const QString& filter) override {
        fileQuestions << caption + QLatin1Char('|') + filter;
        return nextFileName;
    }

    void NoteWaiting(const QString& text) override {
        waitingNotes << text;
        if (onNote)
            onNote();
    }

    QStringList Texts() const {
        QStringList out;
        for (const Message& m : messages)
            out << m.text;
        return out;
    }

    std::vector<Message> messages;
    std::deque<MsgResult> answers;
    QStringList fileQuestions;
    QStringList waitingNotes;
    QString nextFileName;
    // Runs while a message is shown: what happens while the operator reads it.
    std::function<void()> onShow;
    // Runs as a waiting note is given: what the operation has done by then.
    std::function<void()> onNote;
};

} // namespace tarvik::test
