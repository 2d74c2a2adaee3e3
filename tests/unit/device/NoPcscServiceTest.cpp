// The PC/SC client is pointed at a socket with no daemon behind it.
#include "device/ReaderAccess.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ReaderAccessWithoutService, ListingFailsAndLeavesTheTextAlone) {
    QString readers = QStringLiteral("kept");
    EXPECT_EQ(BuildReaderList(readers), -1);
    EXPECT_EQ(readers, "kept");
}

TEST(ReaderAccessWithoutService, ConnectReturnsTheContextStatusNotAbsent) {
    CardConnection connection;
    const int64_t result = connection.Connect(QStringLiteral("Tarvik Token 00 00"));
    EXPECT_EQ(result, SCARD_E_NO_SERVICE);
    connection.Close();
    connection.Close();
    EXPECT_EQ(connection.Card(), 0);
    EXPECT_FALSE(connection.HasContext());
}

} // namespace
} // namespace tarvik
