#pragma once

// A stand-in for the desktop's screenshot portal on a real D-Bus bus: a connection of its own claims
// org.freedesktop.portal.Desktop and answers Screenshot calls from a list of answers, sending each Response
// to the caller as the real portal does. It lives in the test's process, so its calls are served while the
// code under test waits in its event loop.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik::test {

class FakeScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    struct Answer {
        // The Response code (0 taken, 1 cancelled, 2 other); none: the portal never answers.
        std::optional<uint> response = 0u;
        // The picture's URI for a taken screenshot; makeUri, when set, is called at the request instead.
        QString uri;
        std::function<QString()> makeUri;
        int delayMs = 0;
        // Replies to the call with this D-Bus error instead of a request.
        QString errorName;
        // Ignores handle_token and answers on a request path of its own, as portals before that option did.
        bool ownPath = false;

        static Answer Taken(const QString& uri, int delayMs = 0) {
            Answer a;
            a.uri = uri;
            a.delayMs = delayMs;
            return a;
        }
        static Answer TakenFrom(std::function<QString()> makeUri) {
            Answer a;
            a.makeUri = std::move(makeUri);
            return a;
        }
        static Answer Code(uint response, int delayMs = 0) {
            Answer a;
            a.response = response;
            a.delayMs = delayMs;
            return a;
        }
        static Answer Silent() {
            Answer a;
            a.response.reset();
            return a;
        }
        static Answer Error(const QString& name) {
            Answer a;
            a.errorName = name;
            return a;
        }
        Answer OnOwnPath() const {
            Answer a = *this;
            a.ownPath = true;
            return a;
        }
    };
    struct Call {
        QString caller;
        bool interactive = false;
        QString handleToken;
        QString handle;
    };

    // Connects to the bus at the address (the session bus's when empty).
    explicit FakeScreenshotPortal(const QString& busAddress = QString());
    ~FakeScreenshotPortal() override;

    // Claims the portal's name; false when the bus refused.
    bool Register();
    // Gives the name up, as a portal that exits does.
    void Leave();

    std::deque<Answer> answers;
    std::vector<Call> calls;
    QStringList closed; // request objects the client closed

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options);

private:
    void Respond(const QString& caller, const QString& handle, uint code, const QString& uri);

    QString connectionName_;
    QDBusConnection bus_;
    QObject requests_;
};

// Sends a Response signal on the request path to the destination from a connection that is not the portal.
void SendRogueResponse(const QString& busAddress, const QString& destination, const QString& requestPath,
                       const QString& uri);

} // namespace tarvik::test
