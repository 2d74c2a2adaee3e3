// A journal's PostgreSQL URI taken apart for Qt's driver; a URI that carries a password is refused without
// repeating it.
#include "journal/backend/PostgresUri.h"

#include <gtest/gtest.h>

namespace tarvik::testing {
namespace {

// The cases cover an explicit port, a user before the host, a socket directory given as a query
// parameter or percent-encoded as the host, and a bracketed IPv6 address. The port is -1 when none
// is given.
TEST(PostgresUriTest, TakesLibpqsFormsApart) {
    struct Case {
        const char* uri;
        const char* host;
        int port;
        const char* database;
        const char* user;
        const char* options;
    };
    const std::vector<Case> cases = {
        {"postgresql://db.example:6543/tarvik", "db.example", 6543, "tarvik", "", ""},
        {"postgres://line@db.example/tarvik", "db.example", -1, "tarvik", "line", ""},
        {"postgresql:///tarvik?host=/run/postgresql", "/run/postgresql", -1, "tarvik", "", ""},
        {"postgresql://%2Ftmp%2Fpg/tarvik", "/tmp/pg", -1, "tarvik", "", ""},
        {"postgresql://[::1]:5433/t?sslmode=require&application_name=it's", "::1", 5433, "t", "",
         "sslmode='require';application_name='it\\'s'"},
        {"postgresql://h/t?user=u&port=7&dbname=other", "h", 7, "other", "u", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<PostgresUri> uri = ParsePostgresUri(QString::fromLatin1(c.uri), error);
        ASSERT_TRUE(uri) << c.uri << ": " << error.toStdString();
        EXPECT_EQ(uri->host, QLatin1String(c.host)) << c.uri;
        EXPECT_EQ(uri->port, c.port) << c.uri;
        EXPECT_EQ(uri->database, QLatin1String(c.database)) << c.uri;
        EXPECT_EQ(uri->user, QLatin1String(c.user)) << c.uri;
        EXPECT_EQ(uri->options, QLatin1String(c.options)) << c.uri;
    }
}

TEST(PostgresUriTest, RefusesPasswordsSeveralHostsAndBadPortsWithoutEchoingThem) {
    struct Case {
        const char* uri;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"postgresql://line:s3cr3t-pw@db/tarvik", "carries a password"},
        {"postgresql://db/tarvik?password=s3cr3t-pw", "carries a password"},
        {"postgresql://a,b/tarvik", "several hosts"},
        {"postgresql://db:99999/tarvik", "no valid port"},
        {"postgresql://db/tarvik?bad%20key=1", "not a name"},
        {"mysql://db/tarvik", "not a PostgreSQL URI"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ParsePostgresUri(QString::fromLatin1(c.uri), error)) << c.uri;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.uri << ": " << error.toStdString();
        // No error message may contain the password text, whether the password came in the user
        // part or in a query parameter.
        EXPECT_FALSE(error.contains(QLatin1String("s3cr3t"))) << error.toStdString();
    }
}

} // namespace
} // namespace tarvik::testing
