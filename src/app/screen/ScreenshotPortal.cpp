/*
 * Drives one screenshot request over D-Bus and waits for its answer in a nested event loop.
 * Request subscribes to Response on the request path it predicts from the token, arms a service
 * watcher and a timer, sends the Screenshot call asynchronously and runs the loop. The call's
 * reply, the Response signal, the watcher and the timer all end in Finish, which keeps only the
 * first outcome and quits the loop. finished_, result_ and handles_ hold one request's state: they
 * are reset when a Request starts and the subscriptions are dropped when it ends. Take repeats the
 * request interactively only after a Refused.
 */
#include "app/screen/ScreenshotPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>

namespace tarvik {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal names the request object after the caller's unique name and the token it was given, so the
// Response can be listened for before the call is sent and none is missed.
QString RequestPath(const QString& uniqueName, const QString& token) {
    // Example: unique name ":1.42" with token "t" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t".
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kObject + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Error names that mean there is no portal to talk to; OnCallFinished counts any other error name,
// except NoReply, as Refused.
bool MeansNoPortal(const QString& errorName) {
    static const QStringList names{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    return names.contains(errorName);
}

} // namespace

ScreenshotPortal::ScreenshotPortal(const QDBusConnection& bus, std::chrono::milliseconds timeout,
                                   QObject* parent)
    : QObject(parent), bus_(bus), timeout_(timeout) {}

PortalScreenshot ScreenshotPortal::Take() {
    PortalScreenshot quiet = Request(false);
    // Only Refused leads to the interactive retry; Taken, Cancelled, TimedOut and NoPortal are
    // returned as they are.
    if (quiet.outcome != PortalOutcome::Refused)
        return quiet;
    return Request(true);
}

PortalScreenshot ScreenshotPortal::Request(bool interactive) {
    if (!bus_.isConnected())
        return {PortalOutcome::NoPortal, {}};
    // Reset so the interactive retry does not start from the first request's outcome.
    finished_ = false;
    result_ = {};
    // The 64-bit random value is written as 16 zero-padded hex digits, for example 255 becomes
    // "tarvik_00000000000000ff".
    const QString token =
        QStringLiteral("tarvik_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // The subscription exists before the call is sent, so a Response that follows the reply at
    // once cannot be missed.
    ListenOn(RequestPath(bus_.baseService(), token));

    // A portal that goes away (it crashed, or the session is ending) will never answer.
    QDBusServiceWatcher vanished(kService, bus_, QDBusServiceWatcher::WatchForUnregistration);
    connect(&vanished, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { Finish(PortalOutcome::NoPortal); });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { Finish(PortalOutcome::TimedOut); });
    deadline.start(timeout_);

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kObject, kScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString() // no parent window: a Wayland client cannot name its window to another process
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("interactive"), interactive}};
    // The D-Bus call shares the time-out; a call that expires comes back as NoReply, which
    // OnCallFinished maps to TimedOut.
    const auto callTimeout = static_cast<int>(timeout_.count());
    // The unique_ptr deletes the watcher when Request returns, so its finished signal cannot reach
    // a later request.
    std::unique_ptr<QDBusPendingCallWatcher> reply(
        new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeout), this));
    connect(reply.get(), &QDBusPendingCallWatcher::finished, this, &ScreenshotPortal::OnCallFinished);

    QEventLoop loop;
    loop_ = &loop;
    // Finish only quits a loop that loop_ points to; checking finished_ keeps an outcome already
    // recorded from leaving the loop waiting.
    if (!finished_)
        loop.exec();
    // Cleared so a late Finish does not quit the local loop after it is gone.
    loop_ = nullptr;

    // Close is sent to every request object that was listened on, since the portal may have used
    // either the predicted path or its own.
    if (result_.outcome == PortalOutcome::TimedOut) {
        // Takes the desktop's dialog away, if it shows one.
        for (const QString& handle : std::as_const(handles_))
            bus_.send(
                QDBusMessage::createMethodCall(kService, handle, kRequestInterface, QStringLiteral("Close")));
    }
    // Without this, a late Response for this request could land in the next Request, whose
    // finished_ is false again.
    StopListening();
    return result_;
}

void ScreenshotPortal::OnCallFinished(QDBusPendingCallWatcher* call) {
    // On success the reply carries the path of the portal's request object.
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        const QString name = reply.error().name();
        // NoReply means the call's own time-out ran out, which counts the same as the deadline
        // firing.
        if (name == QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
            Finish(PortalOutcome::TimedOut);
        else
            Finish(MeansNoPortal(name) ? PortalOutcome::NoPortal : PortalOutcome::Refused);
        return;
    }
    // Portals older than the handle_token option choose the path themselves.
    const QString handle = reply.value().path();
    // When the portal honoured handle_token, this path is the one already subscribed, so no second
    // subscription is made.
    if (!handles_.contains(handle))
        ListenOn(handle);
}

void ScreenshotPortal::OnResponse(uint response, const QVariantMap& results) {
    // Response code 0 is success, 1 is the user's cancel, and any other code counts as Refused.
    switch (response) {
    case 0: {
        const QString uri = results.value(QStringLiteral("uri")).toString();
        // A success that names no uri leaves nothing to read, so it counts as Refused.
        Finish(uri.isEmpty() ? PortalOutcome::Refused : PortalOutcome::Taken, uri);
        break;
    }
    case 1:
        Finish(PortalOutcome::Cancelled);
        break;
    default:
        Finish(PortalOutcome::Refused);
        break;
    }
}

// A handle is recorded only when the subscription succeeds, so StopListening and Close act only on
// paths actually listened on.
void ScreenshotPortal::ListenOn(const QString& handle) {
    // Bound to the portal's name: QtDBus drops a Response that another client sends to this path.
    if (bus_.connect(kService, handle, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(OnResponse(uint, QVariantMap))))
        handles_ << handle;
}

void ScreenshotPortal::StopListening() {
    for (const QString& handle : std::as_const(handles_))
        bus_.disconnect(kService, handle, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(OnResponse(uint, QVariantMap)));
    handles_.clear();
}

void ScreenshotPortal::Finish(PortalOutcome outcome, const QString& uri) {
    // The first outcome wins: the timer, the service watcher, the reply and the Response can each
    // fire, and the later ones are dropped.
    if (finished_)
        return;
    finished_ = true;
    result_ = {outcome, uri};
    if (loop_ != nullptr)
        loop_->quit();
}

} // namespace tarvik
