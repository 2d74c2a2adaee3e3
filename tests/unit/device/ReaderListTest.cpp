/*
 * Checks that SplitReaderList cuts a text at each "[E]" marker into names in their original order,
 * and gives an empty list for empty input.
 */
#include "device/ReaderList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(SplitReaderList, GivesTheNamesInOrder) {
    EXPECT_EQ(SplitReaderList(""), QStringList{});
    EXPECT_EQ(SplitReaderList("Tarvik Token 00 00[E]"), QStringList{"Tarvik Token 00 00"});
    EXPECT_EQ(SplitReaderList("Tarvik Token 00 00[E]Tarvik Token 00 01[E]"),
              (QStringList{"Tarvik Token 00 00", "Tarvik Token 00 01"}));
    EXPECT_EQ(SplitReaderList("B[E]A[E]"), (QStringList{"B", "A"}));
}

} // namespace
} // namespace tarvik
