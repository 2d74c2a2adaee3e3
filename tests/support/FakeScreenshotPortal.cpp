#include "FakeScreenshotPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QUuid>

namespace tarvik::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QDBusConnection Connect(const QString& address, const QString& name) {
    if (address.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(address, name);
}

// The request object of one call: the client closes it to take the desktop's dialog away.
class RequestObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    RequestObject(QString path, QStringList& closed, QObject* parent)
        : QObject(parent), path_(std::move(path)), closed_(closed) {}
public slots:
    void Close() { closed_ << path_; }

private:
    QString path_;
    QStringList& closed_;
};

} // namespace

FakeScreenshotPortal::FakeScreenshotPortal(const QString& busAddress)
    : connectionName_(QStringLiteral("fake-portal-") + QUuid::createUuid().toString(QUuid::Id128)),
      bus_(Connect(busAddress, connectionName_)) {
    bus_.registerObject(kObject, this, QDBusConnection::ExportAllSlots);
}

FakeScreenshotPortal::~FakeScreenshotPortal() {
    bus_.unregisterObject(kObject);
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool FakeScreenshotPortal::Register() {
    return bus_.isConnected() && bus_.registerService(kService);
}

void FakeScreenshotPortal::Leave() {
    bus_.unregisterService(kService);
}

QDBusObjectPath FakeScreenshotPortal::Screenshot(const QString& /*parentWindow*/,
                                                 const QVariantMap& options) {
    Call call;
    call.caller = message().service();
    call.interactive = options.value(QStringLiteral("interactive")).toBool();
    call.handleToken = options.value(QStringLiteral("handle_token")).toString();
    Answer answer = answers.empty() ? Answer{} : answers.front();
    if (!answers.empty())
        answers.pop_front();

    QString sender = call.caller.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = answer.ownPath || call.handleToken.isEmpty()
                              ? QStringLiteral("own%1").arg(calls.size())
                              : call.handleToken;
    call.handle = kObject + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    calls.push_back(call);

    if (!answer.errorName.isEmpty()) {
        sendErrorReply(answer.errorName, QStringLiteral("refused by the fake portal"));
        return {};
    }
    bus_.registerObject(call.handle, new RequestObject(call.handle, closed, &requests_),
                        QDBusConnection::ExportAllSlots);
    if (answer.response) {
        const uint code = *answer.response;
        const QString caller = call.caller;
        const QString handle = call.handle;
        QTimer::singleShot(answer.delayMs, this, [this, caller, handle, code, answer] {
            Respond(caller, handle, code, answer.makeUri ? answer.makeUri() : answer.uri);
        });
    }
    return QDBusObjectPath(call.handle);
}

void FakeScreenshotPortal::Respond(const QString& caller, const QString& handle, uint code,
                                   const QString& uri) {
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(caller, handle, kRequestInterface, QStringLiteral("Response"));
    QVariantMap results;
    if (!uri.isEmpty())
        results.insert(QStringLiteral("uri"), uri);
    signal << code << results;
    bus_.send(signal);
}

void SendRogueResponse(const QString& busAddress, const QString& destination, const QString& requestPath,
                       const QString& uri) {
    const QString name = QStringLiteral("rogue-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QDBusConnection rogue = Connect(busAddress, name);
        QDBusMessage signal = QDBusMessage::createTargetedSignal(destination, requestPath, kRequestInterface,
                                                                 QStringLiteral("Response"));
        signal << 0u << QVariantMap{{QStringLiteral("uri"), uri}};
        rogue.send(signal);
        rogue.interface()->call(QStringLiteral("GetId")); // the signal is on its way once this returns
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace tarvik::test

#include "FakeScreenshotPortal.moc"
