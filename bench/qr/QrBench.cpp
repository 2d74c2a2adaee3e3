// Time from the "QR from screen" press to the seed in the box, for a screen holding one QR code, beside
// zbarimg decoding the same picture as a whole process. Runs on the display it is given: an X server (qr.sh
// starts Xvfb at each size) or a Wayland desktop with the screenshot portal (qr.sh starts headless sway).
//
// Shows a full-screen window with a busy desktop (wallpaper, windows full of text) and one otpauth code,
// then, RUNS times each (default 20):
//   screen   the whole of "QR from screen": X11 grabs in memory; Wayland asks the portal, reads its file
//            and removes it
//   zbarimg  zbarimg -q --raw on the same picture as a PNG (X11: the grab saved by this program; Wayland:
//            the portal back end's own, grim's), started and waited for
//   file     DecodeQrImage on that PNG ("QR from image" after the dialog closed)
// after one run of "screen" that is not counted, and prints the median, minimum and maximum of each, the
// screen path's parts, and screen / zbarimg.
//
//   tarvik_qr_bench [RUNS]
#include "app/screen/PortalScreenshotFile.h"
#include "app/screen/ScreenCapture.h"
#include "app/screen/ScreenshotPortal.h"
#include "qr/BarcodeScanner.h"
#include "qr/DecodeQrImage.h"
#include "qr/GreyImage.h"
#include "seed/SeedSourceState.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tarvik;

namespace {

const QString kSecret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");

class SilentPrompts final : public IUserPrompts {
public:
    MsgResult ShowMessage(const QString&, const QString& text, MsgIcon, MsgButtons) override {
        last = text;
        return MsgResult::Ok;
    }
    QString GetOpenFileName(const QString&, const QString&) override { return {}; }
    void NoteWaiting(const QString&) override {}
    QString last;
};

struct Summary {
    double median, min, max;
};

Summary Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.front(), ms.back()};
}

void Print(const char* label, const std::vector<double>& ms) {
    const Summary s = Summarise(ms);
    std::printf("  %-44s median %8.1f ms  (min %.1f, max %.1f; %zu runs)\n", label, s.median, s.min, s.max,
                ms.size());
}

// A desktop as busy as a real one: wallpaper, a few windows of text, and the code on a "web page".
QImage Desktop(QSize size, const QImage& code) {
    QImage desk(size, QImage::Format_RGB32);
    QPainter p(&desk);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(30, 60, 110));
    wallpaper.setColorAt(1, QColor(120, 160, 200));
    p.fillRect(desk.rect(), wallpaper);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(12, size.height() / 80));
    p.setFont(font);
    const int w = size.width() / 3;
    const int h = size.height() / 2;
    for (int i = 0; i < 4; ++i) {
        const QRect window(40 + i * w / 2, 40 + i * h / 4, w, h);
        p.fillRect(window, QColor(245, 245, 245));
        p.fillRect(window.x(), window.y(), window.width(), 28, QColor(60, 60, 70));
        p.setPen(Qt::black);
        for (int line = 0; line * font.pixelSize() * 1.4 < h - 40; ++line)
            p.drawText(window.x() + 10, window.y() + 50 + static_cast<int>(line * font.pixelSize() * 1.4),
                       QStringLiteral("Profile %1: provisioning log line %2, serial TVK-%3, status 0x%4")
                           .arg(i)
                           .arg(line)
                           .arg(1000 + line)
                           .arg(line * 37, 4, 16, QLatin1Char('0')));
    }
    const QRect page(size.width() * 3 / 5, size.height() / 3, code.width() + 200, code.height() + 160);
    p.fillRect(page, Qt::white);
    p.setPen(Qt::darkGray);
    p.drawText(page.x() + 20, page.y() + 40, QStringLiteral("Scan this code with your authenticator app"));
    p.drawImage(page.x() + 100, page.y() + 80, code);
    return desk;
}

double SpawnMs(const char* program, const QString& arg) {
    const QByteArray a = arg.toLocal8Bit();
    const char* argv[] = {program, "-q", "--raw", a.constData(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    if (posix_spawnp(&pid, program, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString codePath = dir.filePath(QStringLiteral("code.png"));
    if (QProcess::execute(QStringLiteral("qrencode"), {"-o", codePath, "-s", "4", "-m", "4",
                                                       "otpauth://totp/Example:alice@example.com?secret=" +
                                                           kSecret + "&issuer=Example"}) != 0) {
        std::fprintf(stderr, "qrencode failed\n");
        return 1;
    }
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QLabel desktop;
    desktop.setWindowFlag(Qt::FramelessWindowHint);
    desktop.setPixmap(QPixmap::fromImage(Desktop(size, QImage(codePath))));
    desktop.setGeometry(QRect(QPoint(0, 0), size));
    desktop.showFullScreen();
    if (!QTest::qWaitForWindowExposed(&desktop)) {
        std::fprintf(stderr, "the desktop window was not shown\n");
        return 1;
    }
    QTest::qWait(300);

    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // The picture zbarimg and "QR from image" get: what the grab sees, as a PNG.
    const QString shot = dir.filePath(QStringLiteral("screen.png"));
    if (wayland) {
        if (QProcess::execute(QStringLiteral("grim"), {shot}) != 0) {
            std::fprintf(stderr, "grim failed\n");
            return 1;
        }
    } else if (!GrabScreenDirectly().save(shot, "PNG")) {
        std::fprintf(stderr, "no picture of the screen\n");
        return 1;
    }
    std::printf(">> %s, screen %dx%d, screenshot PNG %lld KiB\n", qPrintable(QGuiApplication::platformName()),
                size.width(), size.height(), static_cast<long long>(QFileInfo(shot).size() / 1024));

    SilentPrompts prompts;
    SeedSourceState source;
    QLineEdit box;
    const auto toBox = [&box](const QString& s) { box.setText(s); };
    // One run that is not counted: on Wayland it starts the portal and its back ends.
    DecodeQrFromScreen(prompts, toBox, source);
    if (box.text() != kSecret) {
        std::fprintf(stderr, "screen: no code found (%s)\n", qPrintable(prompts.last));
        return 1;
    }
    std::vector<double> file, screen, zbarimg, portal, grab, grey, scan;
    for (int i = 0; i < runs; ++i) {
        box.clear();
        QElapsedTimer t;
        t.start();
        DecodeQrFromScreen(prompts, toBox, source);
        screen.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (box.text() != kSecret) {
            std::fprintf(stderr, "screen: the seed box holds \"%s\" (%s)\n", qPrintable(box.text()),
                         qPrintable(prompts.last));
            return 1;
        }

        const double z = SpawnMs("zbarimg", shot);
        if (z < 0) {
            std::fprintf(stderr, "zbarimg found no code in %s\n", qPrintable(shot));
            return 1;
        }
        zbarimg.push_back(z);

        box.clear();
        t.restart();
        DecodeQrImage(shot, prompts, toBox, source);
        file.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (box.text() != kSecret) {
            std::fprintf(stderr, "file: the seed box holds \"%s\" (%s)\n", qPrintable(box.text()),
                         qPrintable(prompts.last));
            return 1;
        }

        t.restart();
        QImage picture;
        if (wayland) {
            const timespec requestedAt = FileClockNow();
            const PortalScreenshot answer = ScreenshotPortal(QDBusConnection::sessionBus()).Take();
            portal.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.restart();
            picture = TakePortalScreenshot(answer.uri, requestedAt);
        } else {
            picture = GrabScreenDirectly();
        }
        grab.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        const GreyImage g = ToGreyImage(picture);
        grey.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        ReadBarcodeTexts(g);
        scan.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    Print("screen: button press to seed in box", screen);
    Print("zbarimg on the same picture (whole process)", zbarimg);
    Print("file: the same picture through QR from image", file);
    std::printf("  where the screen path's time goes:\n");
    if (wayland) {
        Print("  the portal answers (its back end saves a PNG)", portal);
        Print("  read that PNG and remove it", grab);
    } else {
        Print("  grab the screen", grab);
    }
    Print("  convert to grey", grey);
    Print("  find the code (zbar)", scan);
    std::printf("  screen / zbarimg: %.2f\n", Summarise(screen).median / Summarise(zbarimg).median);
    return 0;
}
