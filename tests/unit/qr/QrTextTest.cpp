#include "qr/QrText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

struct ExtractCase {
    const char* name;
    QStringList symbols; // the decoded texts in the scanner's order
    QrSecretStatus status;
    QString secret;
};

TEST(QrText, ExtractsTheFirstSecretFromTheJoinedSymbolTexts) {
    const QString uri = QStringLiteral("otpauth://totp/Example:alice@example.com?");
    const ExtractCase cases[] = {
        {"nothing decoded", {}, QrSecretStatus::NoCode, {}},
        {"secret first",
         {uri + "secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=6"},
         QrSecretStatus::Found,
         "JBSWY3DPEHPK3PXP"},
        {"secret in the middle",
         {uri + "issuer=Example&secret=JBSWY3DPEHPK3PXP&period=30"},
         QrSecretStatus::Found,
         "JBSWY3DPEHPK3PXP"},
        {"secret last: the symbol's separator ends it",
         {uri + "issuer=Example&secret=JBSWY3DPEHPK3PXP"},
         QrSecretStatus::Found,
         "JBSWY3DPEHPK3PXP"},
        {"lower case", {uri + "secret=jbswy3dpehpk3pxp"}, QrSecretStatus::Found, "JBSWY3DPEHPK3PXP"},
        {"'=' padding", {uri + "secret=GEZDGNBV===="}, QrSecretStatus::Found, "GEZDGNBV"},
        {"%3D padding", {uri + "secret=GEZDGNBV%3D%3D%3D%3D"}, QrSecretStatus::Found, "GEZDGNBV"},
        // Upper-casing comes first, so the lower-case escape goes too and leaves no stray '3' or 'D'.
        {"%3d padding", {uri + "secret=gezdgnbv%3d%3d"}, QrSecretStatus::Found, "GEZDGNBV"},
        {"spaces and hyphens inside the value",
         {uri + "secret=JBSW Y3DP-EHPK 3PXP"},
         QrSecretStatus::Found,
         "JBSWY3DPEHPK3PXP"},
        // Only "%3D" is decoded (removed); of any other escape the base32 characters stay.
        {"a %20 escape leaves its '2'", {uri + "secret=JBSW%20Y3DP"}, QrSecretStatus::Found, "JBSW2Y3DP"},
        {"digits outside 2-7 and other letters' look-alikes go",
         {uri + "secret=AB01890CD"},
         QrSecretStatus::Found,
         "ABCD"},
        {"a label with spaces and percent escapes before the secret",
         {"otpauth://totp/ACME%20Corp:john%40doe.example?secret=MFRGGZDF&issuer=ACME%20Corp"},
         QrSecretStatus::Found,
         "MFRGGZDF"},
        {"two codes: the first secret in the scanner's order wins",
         {uri + "secret=AAAAAAAA", uri + "secret=BBBBBBBB"},
         QrSecretStatus::Found,
         "AAAAAAAA"},
        {"two codes: a product code first, the URI second",
         {"5901234123457", uri + "secret=CCCCCCCC"},
         QrSecretStatus::Found,
         "CCCCCCCC"},
        {"a bare base32 text", {"JBSWY3DPEHPK3PXP"}, QrSecretStatus::NoSecret, {}},
        {"an EAN code's digits", {"5901234123457"}, QrSecretStatus::NoSecret, {}},
        {"another URI", {"https://example.com/?id=7&token=abc"}, QrSecretStatus::NoSecret, {}},
        {"the key is case-sensitive",
         {uri + "Secret=JBSWY3DP&SECRET=JBSWY3DP"},
         QrSecretStatus::NoSecret,
         {}},
        {"a symbol without text still counts as decoded", {""}, QrSecretStatus::NoSecret, {}},
        {"secret= with nothing after", {uri + "secret="}, QrSecretStatus::Found, ""},
        {"secret= with nothing base32 after", {uri + "secret=%3D-189!"}, QrSecretStatus::Found, ""},
        {"non-ASCII letters never turn into base32 letters",
         {QString::fromUtf8("secret=ßſıﬆÄé2")},
         QrSecretStatus::Found,
         "2"},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QrSecret found = ExtractSecret(JoinSymbolTexts(c.symbols));
        EXPECT_EQ(found.status, c.status);
        EXPECT_EQ(found.secret, c.secret);
    }
}

TEST(QrText, JoinsEachTextWithATrailingSeparator) {
    EXPECT_EQ(JoinSymbolTexts({}), QString());
    EXPECT_EQ(JoinSymbolTexts({"a"}), "a&");
    EXPECT_EQ(JoinSymbolTexts({"a", "", "b=c"}), "a&&b=c&");
}

TEST(QrText, ASecretAtTheEndOfTextWithoutSeparatorRunsToTheEnd) {
    const QrSecret found = ExtractSecret(QStringLiteral("x?secret=abc"));
    EXPECT_EQ(found.status, QrSecretStatus::Found);
    EXPECT_EQ(found.secret, "ABC");
}

TEST(QrText, CleanSecretKeepsOnlyTheBase32Alphabet) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"", ""},
        {"abcdefghijklmnopqrstuvwxyz234567", "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"},
        {"0189", ""},
        {"%3D%3d%3DA", "A"},
        // The escape goes before the filter would split it into a kept '3' and 'D'.
        {"A%3DB", "AB"},
        {"%%3DD", "D"},
        {"%33D", "33D"},
        {"A=B C\tD\nE-F_G.H", "ABCDEFGH"},
        {QString::fromUtf8("Ａ２"), ""}, // full-width forms are not ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        QString s = c.in;
        CleanSecret(s);
        EXPECT_EQ(s, c.out);
    }
}

} // namespace
} // namespace tarvik
