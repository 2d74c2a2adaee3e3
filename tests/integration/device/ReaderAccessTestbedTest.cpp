#include "QtPrinters.h"
#include "Testbed.h"
#include "device/ReaderAccess.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

const QString kReader0 = QString::fromLatin1(testbed::readerName(0));
const QString kReader1 = QString::fromLatin1(testbed::readerName(1));

TEST(ReaderAccessTestbed, ListsBothReadersInOrderAfterTheCallersText) {
    QString readers;
    ASSERT_EQ(BuildReaderList(readers), 0);
    EXPECT_EQ(readers, kReader0 + "[E]" + kReader1 + "[E]");

    QString appended = QStringLiteral("before|");
    ASSERT_EQ(BuildReaderList(appended), 0);
    EXPECT_EQ(appended, "before|" + readers);
}

TEST(ReaderAccessTestbed, ConnectFollowsTheToken) {
    ASSERT_FALSE(testbed::isPresent(0));
    // No token: the connect fails, the context stays open until the disconnect.
    EXPECT_EQ(ConnectReader(kReader0), -1);
    EXPECT_NE(g_hContext, 0);
    EXPECT_EQ(DisconnectReader(), 0);

    {
        testbed::VirtualToken token(0, testbed::TokenState{});
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        const int64_t handle = ConnectReader(kReader0);
        EXPECT_NE(handle, -1);
        EXPECT_NE(g_hCard, 0);
        EXPECT_EQ(handle, g_hCard);
        // The other reader stays empty.
        EXPECT_EQ(DisconnectReader(), 0);
        EXPECT_EQ(ConnectReader(kReader1), -1);
        EXPECT_EQ(DisconnectReader(), 0);
    }

    // Pulled out again.
    EXPECT_EQ(ConnectReader(kReader0), -1);
    EXPECT_EQ(DisconnectReader(), 0);
}

TEST(ReaderAccessTestbed, VanishedReaderNameIsAbsent) {
    EXPECT_EQ(ConnectReader(QStringLiteral("Tarvik Token 00 07")), -1);
    EXPECT_EQ(DisconnectReader(), 0);
}

TEST(ReaderAccessTestbed, DisconnectTwiceLeavesBothHandlesClear) {
    testbed::VirtualToken token(1, testbed::TokenState{});
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    ASSERT_NE(ConnectReader(kReader1), -1);
    EXPECT_EQ(DisconnectReader(), 0);
    EXPECT_EQ(DisconnectReader(), 0);
    EXPECT_EQ(g_hCard, 0);
    EXPECT_EQ(g_hContext, 0);
}

} // namespace
} // namespace tarvik
