// SingleInstance: finds a running copy of this program (same program file, same user) and
// carries requests to it over a per-user local socket (a Unix socket watched by the event
// loop, so that the program needs no network module for it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QSocketNotifier;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// What the second process asks of the running one.
    enum class Message : quint32 {
        CopyData = 1,  ///< hand over a text with a data kind; answered by the handler
        Close = 2,     ///< close the main window for good (not to the tray)
        Show = 3,      ///< show the main window and bring it to the front
    };
    struct Request {
        Message message = Message::CopyData;
        quint32 kind = 0;
        bool hasData = false;  ///< false when no text came with the request
        QString text;
    };
    /// Runs in the running instance for each request; its result is the answer.
    using Handler = std::function<int(const Request&)>;

    enum class Role {
        Primary,      ///< no other instance: this one listens now
        Secondary,    ///< another instance runs: send it requests
        Unavailable,  ///< no socket could be made; run without single-instance checks
    };

    static constexpr qint64 kMaxText = 64 * 1024;  ///< bytes of text in one request
    static constexpr int kPeerTimeoutMs = 3000;    ///< a peer that stalls longer is dropped

    /// The socket for a program file: in $XDG_RUNTIME_DIR, or else in a private folder
    /// "/tmp/veskara-phone-<uid>" (made with mode 0700, refused when not ours or not private),
    /// named after a hash of the program's full path.
    /// @param error  receives why no path could be given
    /// @return the path, or an empty text
    static QString socketPathFor(const QString& programPath, QString* error = nullptr);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Looks for a running instance; when there is none, listens in its place. Holds a lock
    /// file meanwhile, so two processes starting together cannot both become primary.
    /// A socket file left by a crashed instance is removed.
    Role acquire(QString* error = nullptr);

    /// Primary: sets what answers the requests. Requests wait in the socket until there is a
    /// handler and the event loop runs.
    void setHandler(Handler handler);

    /// Secondary: sends one request and waits for its answer.
    /// @return the answer, or nothing when the instance did not answer in time
    std::optional<int> send(const Request& request, int timeoutMs = 5000) const;

    const QString& socketPath() const { return path; }

    /// How far the bytes a peer has sent so far make a request frame.
    enum class FrameState { Incomplete, Malformed, Complete };
    /// Reads a request frame; request is filled when the frame is Complete. A frame is three
    /// 32-bit little-endian numbers (message, data kind, byte length of the text) and the
    /// text as UTF-16LE with its terminating NUL, at most kMaxText bytes.
    static FrameState decodeFrame(const QByteArray& bytes, Request& request);
    static QByteArray encodeFrame(const Request& request);

private:
    class Peer;
    void onNewConnection();
    void answer(Peer* peer, const Request& request);

    QString path;
    int listenFd = -1;
    QSocketNotifier* listener = nullptr;
    Handler handler;
};
