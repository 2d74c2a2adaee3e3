#pragma once

// A recording device, prompts and log with the context an operation is handed by the window.
#include "FakeDevice.h"
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "device/OperationContext.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarvik::test {

inline const QString kReader = QStringLiteral("Tarvik Token 00 00");
inline const QString kCurrentKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
inline const QString kSerial = QStringLiteral("TVK-UNIT-01");
inline constexpr int kProfile = 7;

class ConfigOpsTest : public ::testing::Test {
protected:
    OperationContext Ctx(const QString& reader = kReader) {
        OperationContext ctx{device.Api(), prompts, log, reader, kCurrentKey, kSerial, kProfile};
        ctx.session = &session;
        return ctx;
    }

    FakeDevice device;
    FakePrompts prompts;
    RecordingLog log;
    ReaderSession session;
};

} // namespace tarvik::test
