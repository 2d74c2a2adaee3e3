#pragma once

#include "journal/Journal.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik::testing {

inline SecretBytes BytesOf(const QByteArray& a) {
    return SecretBytes(a.constData(), static_cast<std::size_t>(a.size()));
}

inline QByteArray TextOf(const SecretBytes& s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

inline SecretBytes JournalKey(char fill = 'k') {
    return BytesOf(QByteArray(32, fill));
}

inline JournalEntry Entry(const QString& serial, const QByteArray& secret, QByteArray algorithm = "SHA1",
                          int digits = 6, int step = 30, int profile = 0) {
    return JournalEntry{serial, profile, std::move(algorithm), digits, step, BytesOf(secret), {}};
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tarvik::testing
