#pragma once

// Readable test failure output for Qt strings (gtest otherwise prints their UTF-16 bytes).
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
