// HttpRequest: one HTTP(S) request run by a worker thread, and the event that hands the
// finished record back to the window that asked.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

struct HttpRequest {
    QPointer<QObject> hwnd;             ///< receives the result; none = nobody
    QEvent::Type message = QEvent::None; ///< posted to hwnd when done; None = freed when done
    QString url;                        ///< http or https, optionally with user, password, port
    QString authUser;                   ///< used when the URL holds no user name
    QString authPassword;               ///< used when the URL holds no user name
    bool post = false;
    QString body;
    int status = 0;                     ///< HTTP status of the reply; 0 when none was received
    QString headers;                    ///< in: extra request headers; out: raw reply headers (CR LF)
    QByteArray reply;                   ///< the reply body as received
    int tag = 0;                        ///< the caller's value, returned untouched
};

/// The finished request, posted as the request's message; the receiver owns it.
struct HttpRequestEvent : QEvent {
    explicit HttpRequestEvent(std::unique_ptr<HttpRequest> r) : QEvent(r->message), request(std::move(r)) {}
    std::unique_ptr<HttpRequest> request;
};

/// Limits of every request.
namespace HttpLimits {
inline constexpr long connectTimeoutMs = 10000;
inline constexpr long totalTimeoutMs = 60000;
/// Replies (body) larger than this end the request with status 0.
inline constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;
inline constexpr qint64 maxHeaderBytes = 256 * 1024;
} // namespace HttpLimits

/// Starts the request on a thread of its own. The finished record is posted to hwnd as
/// message (on the user-interface thread, only while hwnd exists), else freed.
void StartHttpRequest(QObject* hwnd, QEvent::Type message, const QString& url, bool post,
                      const QString& body, const QString& user, const QString& password, int tag);

/// Performs one request on the calling thread (the worker's body): fills status, headers and
/// reply. Only http and https are spoken, also on redirects (never from https to http);
/// certificates and host names are checked; a password goes over plain http only as an
/// answer to a challenge that does not reveal it (Digest, NTLM, Negotiate).
void PerformHttpRequest(HttpRequest& request);
