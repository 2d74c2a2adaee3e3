#pragma once

// Stand-ins for the device library and the message boxes: the entries return a status the test chooses and
// record what they were given; the prompts record every message.

#include "common/UserPrompts.h"

#include <QString>
#include <string>
#include <vector>

namespace tarvik::test {

struct ShownMessage {
    QString caption;
    QString text;
    MsgIcon icon;
    MsgButtons buttons;
};

class RecordingPrompts final : public IUserPrompts {
public:
    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons) override {
        shown.push_back({caption, text, icon, buttons});
        return MsgResult::Ok;
    }
    QString GetOpenFileName(const QString&, const QString&) override { return {}; }

    std::vector<ShownMessage> shown;
};

} // namespace tarvik::test
