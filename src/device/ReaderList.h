#pragma once

#include <QStringList>

namespace tarvik {

// The reader names of a "A[E]B[E]" text, in order. Text after the last "[E]" is not a name.
QStringList SplitReaderList(const QString& readerListText);

} // namespace tarvik
