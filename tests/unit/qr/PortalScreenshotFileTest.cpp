// The screenshot portal's file on a real file system: the picture is read from the URI, and the file is
// removed only when it is the portal's own for this request.
#include "app/screen/PortalScreenshotFile.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {
namespace {

class PortalScreenshotFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        picture = QImage(64, 40, QImage::Format_RGB32);
        picture.fill(QColor(10, 120, 200));
        // Files written from here on are new to the request.
        requestedAt = FileClockNow();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QString WritePicture(const QString& name) {
        EXPECT_TRUE(picture.save(Path(name), "PNG"));
        return Path(name);
    }
    static QString Uri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }
    QStringList Left() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static void SetModified(const QString& path, time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QTemporaryDir dir;
    QImage picture;
    timespec requestedAt{};
};

TEST_F(PortalScreenshotFileTest, OnlyTheRequestsOwnRegularFileIsRemoved) {
    struct Case {
        const char* name;
        // Makes the files; returns the URI the portal answers with.
        std::function<QString()> arrange;
        bool pictureRead;
        QStringList left;
    };
    const std::vector<Case> cases{
        {"a new file", [&] { return Uri(WritePicture("out.png")); }, true, {}},
        {"a name that needs escaping in a URI",
         [&] { return Uri(WritePicture("Screenshot from 2026-01-02 10-11-12 %#.png")); },
         true,
         {}},
        {"a new file that is not a picture",
         [&] {
             QFile f(Path("out.png"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("JBSWY3DPEHPK3PXP");
             return Uri(f.fileName());
         },
         false,
         {}},
        {"written before the request",
         [&] {
             const QString path = WritePicture("out.png");
             SetModified(path, requestedAt.tv_sec - 5);
             return Uri(path);
         },
         true,
         {"out.png"}},
        {"a link to a new picture",
         [&] {
             WritePicture("real.png");
             EXPECT_TRUE(QFile::link(Path("real.png"), Path("out.png")));
             return Uri(Path("out.png"));
         },
         true,
         {"out.png", "real.png"}},
        {"a file with a second name",
         [&] {
             WritePicture("out.png");
             EXPECT_EQ(link(QFile::encodeName(Path("out.png")).constData(),
                            QFile::encodeName(Path("other.png")).constData()),
                       0);
             return Uri(Path("out.png"));
         },
         true,
         {"other.png", "out.png"}},
        {"a folder",
         [&] {
             EXPECT_TRUE(QDir(dir.path()).mkdir("out.png"));
             return Uri(Path("out.png"));
         },
         false,
         {"out.png"}},
        {"a named pipe (never read)",
         [&] {
             EXPECT_EQ(mkfifo(QFile::encodeName(Path("out.png")).constData(), 0600), 0);
             return Uri(Path("out.png"));
         },
         false,
         {"out.png"}},
        {"a missing file", [&] { return Uri(Path("out.png")); }, false, {}},
        {"not a file URI",
         [&] {
             WritePicture("out.png");
             return QStringLiteral("https://example.com") + Path("out.png");
         },
         false,
         {"out.png"}},
        {"a relative path",
         [&] {
             WritePicture("out.png");
             return QStringLiteral("file:out.png");
         },
         false,
         {"out.png"}},
    };
    for (const Case& c : cases) {
        for (const QString& name : Left())
            ASSERT_TRUE(QFile::remove(Path(name)) || QDir(dir.path()).rmdir(name)) << name.toStdString();
        const QString uri = c.arrange();
        const QImage got = TakePortalScreenshot(uri, requestedAt);
        EXPECT_EQ(!got.isNull(), c.pictureRead) << c.name;
        if (!got.isNull()) {
            EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), picture) << c.name;
        }
        EXPECT_EQ(Left(), c.left) << c.name;
    }
}

TEST_F(PortalScreenshotFileTest, AnotherUsersFileIsReadButKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString path = WritePicture("out.png");
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_FALSE(TakePortalScreenshot(Uri(path), requestedAt).isNull());
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
} // namespace tarvik
