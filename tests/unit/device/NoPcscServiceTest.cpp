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
    const int64_t result = ConnectReader(QStringLiteral("Tarvik Token 00 00"));
    EXPECT_EQ(result, SCARD_E_NO_SERVICE);
    EXPECT_EQ(DisconnectReader(), 0);
    EXPECT_EQ(DisconnectReader(), 0);
    EXPECT_EQ(g_hCard, 0);
    EXPECT_EQ(g_hContext, 0);
}

} // namespace
} // namespace tarvik
