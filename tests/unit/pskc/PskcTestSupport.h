#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace tarvik::test {

inline QString PskcFixturePath(const char* name) {
    return QString::fromLocal8Bit(qgetenv("TARVIK_SOURCE_DIR")) + QStringLiteral("/tests/data/pskc/") +
           QString::fromLatin1(name);
}

inline QByteArray ReadPskcFixture(const char* name) {
    QFile file(PskcFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

inline SecretBytes Bytes(const QByteArray& raw) {
    return SecretBytes(raw.constData(), static_cast<std::size_t>(raw.size()));
}

inline SecretBytes FromHex(const char* hex) {
    return Bytes(QByteArray::fromHex(hex));
}

inline QByteArray ToQByteArray(const SecretBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace tarvik::test
