// A loopback HTTP or HTTPS server of the tests' own (tests/data/http_test_server.py): replies
// set per path, requests read back. The HTTPS one has a self-signed certificate for
// 127.0.0.1 made at start, which a test trusts by pointing SSL_CERT_FILE at caFile().
#pragma once

#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace siptest {

// A reply for one path. The constructor is not explicit, so a bare status works: route("/gone",
// 404) sends 404 with an empty body. Because a constructor exists, the struct is no aggregate, and
// size and basicAuth have to be assigned after construction.
struct HttpRoute {
    HttpRoute(int status = 200, QByteArray body = {}, std::map<QString, QString> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}
    int status = 200;
    QByteArray body;
    std::map<QString, QString> headers;
    qint64 size = -1;        ///< a body of this many bytes instead
    QString basicAuth;       ///< "user:password" asked for with a Basic challenge
};

// One logged request, rebuilt by requests() from one JSON line of the server's log.
struct HttpSeen {
    QString method;
    QString target;          ///< path and query as sent
    QJsonObject headers;
    QString body;
};

// Talks to the running server through two files in peer's folder: route() rewrites routes.json,
// and requests() reads requests.log. start() has to come first, since it creates the peer that
// route(), requests() and caFile() dereference.
class HttpTestServer
{
public:
    explicit HttpTestServer(bool tls = false) : tls(tls) {}

    /// Starts the server (and makes its certificate); false with a test failure when it cannot.
    bool start()
    {
        port = e2e::freeLoopbackPort();
        QStringList args{QStringLiteral(VESKARA_TEST_DATA_DIR "/http_test_server.py"), QString::number(port)};
        // With TLS this first peer is never started; it only supplies the folder in which openssl
        // puts the key and certificate.
        peer = std::make_unique<e2e::Peer>(QStringLiteral("python3"), args);
        if (tls) {
            const QString dir = peer->folder();
            QProcess openssl;
            openssl.setStandardOutputFile(QProcess::nullDevice());
            openssl.setStandardErrorFile(QProcess::nullDevice());
            openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"),
                 QStringLiteral("-out"), dir + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("1"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")});
            // The conditional covers the whole && chain, so a missing openssl, a crash or a run
            // over 30 seconds gives -1 and fails like a nonzero exit code.
            const int rc = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
            if (rc != 0) {
                ADD_FAILURE() << "openssl could not make the test certificate";
                return false;
            }
            args << dir + QStringLiteral("/cert.pem") << dir + QStringLiteral("/key.pem");
            auto withTls = std::make_unique<e2e::Peer>(QStringLiteral("python3"), args);
            // Keep the certificate's folder: the new peer reads the files from the old one.
            certPeer = std::move(peer);
            peer = std::move(withTls);
        }
        // The lambda captures a copy of the port, so it does not depend on this object.
        const quint16 p = port;
        return peer->start([p] { return e2e::isLoopbackPortBound(p, true); });
    }

    // The port is 0 until start() has chosen one, so addresses built earlier lead nowhere.
    QString base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port);
    }
    QString url(const QString& path) const { return base() + path; }
    // With TLS the certificate lies in the first peer's folder, not in that of the peer now
    // serving.
    QString caFile() const { return (certPeer ? certPeer : peer)->folder() + QStringLiteral("/cert.pem"); }

    // Adds a path's reply or replaces the earlier one. The ASSERT macros return only from this
    // function, so after a failure the calling test runs on.
    void route(const QString& path, const HttpRoute& r)
    {
        // The body passes through UTF-8 text into JSON, so it has to be valid UTF-8 to arrive
        // unchanged.
        QJsonObject entry{{QStringLiteral("status"), r.status}, {QStringLiteral("body"), QString::fromUtf8(r.body)}};
        QJsonObject headers;
        for (const auto& [name, value] : r.headers)
            headers[name] = value;
        entry[QStringLiteral("headers")] = headers;
        // The key is left out for -1, while 0 is a real size and is written.
        if (r.size >= 0)
            entry[QStringLiteral("size")] = r.size;
        if (!r.basicAuth.isEmpty()) {
            entry[QStringLiteral("auth")] = QStringLiteral("basic");
            entry[QStringLiteral("credentials")] = r.basicAuth;
        }
        routes[path] = entry;
        // QSaveFile writes a temporary file and renames it on commit, so the server cannot read
        // half-written routes. The file holds the whole map each time, which keeps earlier paths.
        QSaveFile file(peer->folder() + QStringLiteral("/routes.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(routes).toJson());
        ASSERT_TRUE(file.commit());
    }

    // Reads the log from its beginning on every call, so earlier requests come back again. A log
    // that cannot be opened counts as no requests.
    std::vector<HttpSeen> requests() const
    {
        std::vector<HttpSeen> seen;
        QFile log(peer->folder() + QStringLiteral("/requests.log"));
        if (!log.open(QIODevice::ReadOnly))
            return seen;
        for (const QByteArray& line : log.readAll().split('\n')) {
            // Splitting after a final newline leaves an empty last piece: "a\nb\n" gives three.
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            seen.push_back({o[QStringLiteral("method")].toString(), o[QStringLiteral("target")].toString(),
                            o[QStringLiteral("headers")].toObject(), o[QStringLiteral("body")].toString()});
        }
        return seen;
    }

private:
    bool tls;
    quint16 port = 0;
    std::unique_ptr<e2e::Peer> peer;
    std::unique_ptr<e2e::Peer> certPeer;
    QJsonObject routes;
};

} // namespace siptest
