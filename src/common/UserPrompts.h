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
};

} // namespace tarvik
