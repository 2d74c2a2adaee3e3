/*
 * Checks reader listing and card connections against the test bed's pcscd and virtual tokens.
 * BuildReaderList appends each reader's name with an "[E]" marker to the caller's string.
 * CardConnection keeps its context across connects, returns -1 when the reader holds no token, and
 * holds its own card handle. A token is present only while its VirtualToken object lives, so block
 * scope decides presence.
 */
#include "QtPrinters.h"
#include "Testbed.h"
#include "device/ReaderAccess.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Slots 0 and 1 are the two readers the listing test expects, in that order.
const QString kReader0 = QString::fromLatin1(testbed::readerName(0));
const QString kReader1 = QString::fromLatin1(testbed::readerName(1));

TEST(ReaderAccessTestbed, ListsBothReadersInOrderAfterTheCallersText) {
    QString readers;
    ASSERT_EQ(BuildReaderList(readers), 0);
    EXPECT_EQ(readers, kReader0 + "[E]" + kReader1 + "[E]");

    QString appended = QStringLiteral("before|");
    // The list is appended to the caller's text, not written over it.
    ASSERT_EQ(BuildReaderList(appended), 0);
    EXPECT_EQ(appended, "before|" + readers);
}

TEST(ReaderAccessTestbed, ConnectFollowsTheToken) {
    // Slot 0 must start empty, or the first connect would succeed.
    ASSERT_FALSE(testbed::isPresent(0));
    CardConnection connection;
    // No token: the connect fails, the context stays open for the next one.
    EXPECT_EQ(connection.Connect(kReader0), -1);
    EXPECT_TRUE(connection.HasContext());
    EXPECT_EQ(connection.Card(), 0);

    {
        // Leaving this block removes the token, so the last connect fails again.
        testbed::VirtualToken token(0, testbed::TokenState{});
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        const int64_t handle = connection.Connect(kReader0);
        EXPECT_NE(handle, -1);
        EXPECT_NE(connection.Card(), 0);
        EXPECT_EQ(handle, static_cast<int64_t>(connection.Card()));
        EXPECT_NE(connection.Protocol(), 0u);
        // The other reader stays empty, on the same context.
        EXPECT_EQ(connection.Connect(kReader1), -1);
        // A failed connect also clears the card handle from the earlier successful one.
        EXPECT_EQ(connection.Card(), 0);
    }

    // Pulled out again.
    EXPECT_EQ(connection.Connect(kReader0), -1);
}

TEST(ReaderAccessTestbed, VanishedReaderNameIsAbsent) {
    CardConnection connection;
    EXPECT_EQ(connection.Connect(QStringLiteral("Tarvik Token 00 07")), -1);
}

TEST(ReaderAccessTestbed, CloseTwiceLeavesNothingOpen) {
    testbed::VirtualToken token(1, testbed::TokenState{});
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    CardConnection connection;
    ASSERT_NE(connection.Connect(kReader1), -1);
    connection.Close();
    // A second Close must be harmless; afterwards neither a card nor a context is held.
    connection.Close();
    EXPECT_EQ(connection.Card(), 0);
    EXPECT_FALSE(connection.HasContext());
}

TEST(ReaderAccessTestbed, TwoConnectionsHoldTheirOwnHandles) {
    testbed::VirtualToken first(0, testbed::TokenState{});
    testbed::VirtualToken second(1, testbed::TokenState{});
    ASSERT_TRUE(first.ok() && second.ok());
    CardConnection a;
    CardConnection b;
    ASSERT_NE(a.Connect(kReader0), -1);
    ASSERT_NE(b.Connect(kReader1), -1);
    EXPECT_NE(a.Card(), b.Card());
    a.Close();
    // Closing one leaves the other connected.
    EXPECT_NE(b.Card(), 0);
    // Reconnecting b still works after a closed.
    EXPECT_NE(b.Connect(kReader1), -1);
}

} // namespace
} // namespace tarvik
