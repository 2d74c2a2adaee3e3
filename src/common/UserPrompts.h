#pragma once

#include <QString>

namespace tarvik {

enum class MsgIcon { None, Information, Warning, Error };
enum class MsgButtons { Ok, OkCancel };
enum class MsgResult { Ok, Cancel };

// Every message box and file question of the tool goes through this interface. Real dialogs implement it
// (application-modal, no parent, US-English buttons); tests put in a fake that records and answers. The main
// window implements it too, for code on any thread: it carries each question over to its own thread, so the
// dialogs (or the fake) are only ever called there.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    virtual MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                                  MsgButtons buttons = MsgButtons::Ok) = 0;
    // Returns the chosen path, or an empty text when the user cancelled.
    virtual QString GetOpenFileName(const QString& caption, const QString& filter) = 0;
    // What the device call about to be made waits for ("Press the button on the token to confirm…"), said
    // by the operation just before it, from the operation's thread. Not a message box: it asks nothing, and
    // the call goes on at once.
    virtual void NoteWaiting(const QString& text) = 0;
};

} // namespace tarvik
