#pragma once

#include "common/UserPrompts.h"

namespace tarvik {

// Real message boxes and file dialogs: application-modal, no parent, US-English buttons.
class QtUserPrompts final : public IUserPrompts {
public:
    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons) override;
    QString GetOpenFileName(const QString& caption, const QString& filter) override;
    // The window says it below its counters (MainWindowController); there is no dialog for it.
    void NoteWaiting(const QString&) override {}
};

} // namespace tarvik
