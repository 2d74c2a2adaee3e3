#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>

class QDBusPendingCallWatcher;
class QEventLoop;

namespace tarvik {

// How a request to the desktop's screenshot portal ended.
enum class PortalOutcome {
    Taken,     // the portal saved a picture; uri says where
    NoPortal,  // nothing on the bus answers for the portal (or it left), or it has no Screenshot interface
    Cancelled, // the user said no in the desktop's dialog
    Refused,   // the portal declined or failed
    TimedOut,  // no answer within the time-out
};

struct PortalScreenshot {
    PortalOutcome outcome = PortalOutcome::NoPortal;
    QString uri;
};

// A Wayland client cannot read the screen; it asks the desktop through org.freedesktop.portal.Screenshot.
// The answer comes later as a Response signal of a request object, so the wait runs a local event loop: the
// window keeps painting and answering while the desktop takes the picture or shows its dialog.
class ScreenshotPortal : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit ScreenshotPortal(const QDBusConnection& bus, std::chrono::milliseconds timeout = kDefaultTimeout,
                              QObject* parent = nullptr);

    // A picture of the whole screen: first without interaction; when the portal refuses that (it wants the
    // user's permission first), once more with the desktop's own dialog. Each request waits at most the
    // time-out.
    PortalScreenshot Take();

private slots:
    void OnResponse(uint response, const QVariantMap& results);
    void OnCallFinished(QDBusPendingCallWatcher* call);

private:
    PortalScreenshot Request(bool interactive);
    void ListenOn(const QString& handle);
    void StopListening();
    void Finish(PortalOutcome outcome, const QString& uri = QString());

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    QEventLoop* loop_ = nullptr;
    QStringList handles_; // request objects whose Response is awaited
    bool finished_ = false;
    PortalScreenshot result_;
};

} // namespace tarvik
