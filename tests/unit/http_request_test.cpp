// The HTTP worker against a loopback server of the test's own, plain and with TLS: status,
// headers and body, certificate checks, redirects, the size cap, credentials, POST forms and
// the delivery of the finished record.
#include "engine/HttpRequest.h"

#include "e2e/fixture/Fixture.h"
#include "tests/support/HttpTestServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using siptest::HttpRoute;
using siptest::HttpTestServer;

// Runs the request on the calling thread. PerformHttpRequest fills status, headers and reply into
// the same record, which is complete when it returns.
HttpRequest Get(const QString& url, const QString& user = {}, const QString& password = {})
{
    HttpRequest r;
    r.url = url;
    r.authUser = user;
    r.authPassword = password;
    PerformHttpRequest(r);
    return r;
}

// Stands in for a window that waits for a reply. Qt hands events of type QEvent::User and above to
// customEvent, so the type passed to StartHttpRequest has to lie in that range.
struct Receiver : QObject {
    void customEvent(QEvent* event) override
    {
        if (auto* done = dynamic_cast<HttpRequestEvent*>(event)) {
            type = event->type();
            // Qt deletes a posted event once it is delivered, so the record is moved out here and
            // then belongs to the receiver.
            request = std::move(done->request);
        }
    }
    QEvent::Type type = QEvent::None;
    // Null until the event arrives; the test waits on exactly that.
    std::unique_ptr<HttpRequest> request;
};

class HttpWorker : public ::testing::Test
{
protected:
    // The variable belongs to the whole process. Without clearing it before and after, a
    // certificate set by one test would make another trust a server it should refuse.
    void SetUp() override { qunsetenv("SSL_CERT_FILE"); }
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }
};

} // namespace

TEST_F(HttpWorker, GetGivesStatusRawHeadersAndBody)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/d"), {200, "a,b\n", {{QStringLiteral("Content-Type"), QStringLiteral("text/csv")}}});
    // The route is registered without the query, so the server matches on the path alone, while
    // the recorded target keeps "?x=1".
    const HttpRequest r = Get(server.url(QStringLiteral("/d?x=1")));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reply, QByteArray("a,b\n"));
    // The headers are the raw text of the reply, status line included.
    EXPECT_TRUE(r.headers.startsWith(QLatin1String("HTTP/1.")));
    EXPECT_TRUE(r.headers.contains(QLatin1String("\r\nContent-Type: text/csv\r\n"))) << r.headers.toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, QLatin1String("GET"));
    EXPECT_EQ(server.requests()[0].target, QLatin1String("/d?x=1"));

    // An error reply is still a finished request and carries the server's own status. Status 0 is
    // kept for requests that gave no usable reply.
    EXPECT_EQ(Get(server.url(QStringLiteral("/missing"))).status, 404);
}

TEST_F(HttpWorker, OnlyHttpAndHttpsAreSpoken)
{
    // Other schemes, text that is no URL and an empty string all have to end the same way: status
    // 0 and no reply.
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "not a url", ""}) {
        const HttpRequest r = Get(QString::fromLatin1(url));
        EXPECT_EQ(r.status, 0) << url;
        EXPECT_TRUE(r.reply.isEmpty()) << url;
    }
}

TEST_F(HttpWorker, HttpsNeedsATrustedCertificate)
{
    HttpTestServer server(true);
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/u"), {200, "hello"});
    EXPECT_EQ(Get(server.url(QStringLiteral("/u"))).status, 0) << "a self-signed server is not trusted";
    // The connection is given up during the TLS handshake, before the request itself is sent.
    EXPECT_TRUE(server.requests().empty()) << "no request completes";

    // The variable is set after a first request already ran in this process, so the worker has to
    // look at it for each request and not once at start.
    qputenv("SSL_CERT_FILE", QFile::encodeName(server.caFile()));
    const HttpRequest trusted = Get(server.url(QStringLiteral("/u")));
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.reply, QByteArray("hello"));
    // The certificate names 127.0.0.1, not localhost-as-IPv6 or another address.
    const QString other = server.url(QStringLiteral("/u")).replace(QLatin1String("127.0.0.1"), QLatin1String("127.0.0.2"));
    EXPECT_EQ(Get(other).status, 0) << "the host name is checked";
}

TEST_F(HttpWorker, AReplyLargerThanTheCapEndsWithStatusZero)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpRoute big;
    // One byte over the limit is the smallest reply that has to be refused.
    big.size = HttpLimits::maxReplyBytes + 1;
    server.route(QStringLiteral("/big"), big);
    HttpRoute fits;
    fits.size = 1000;
    server.route(QStringLiteral("/fits"), fits);
    const HttpRequest r = Get(server.url(QStringLiteral("/big")));
    // The server did answer, but the status is 0 and nothing of the body is kept. A caller thus
    // cannot take a cut reply for a whole one.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.reply.isEmpty());
    EXPECT_EQ(Get(server.url(QStringLiteral("/fits"))).reply.size(), 1000);
}

TEST_F(HttpWorker, RedirectsNeverLeaveHttpsForHttp)
{
    HttpTestServer plain;
    HttpTestServer secure(true);
    ASSERT_TRUE(plain.start());
    ASSERT_TRUE(secure.start());
    // The secure server has to be trusted here; otherwise the status 0 of "/down" would come from
    // its certificate and prove nothing about redirects.
    qputenv("SSL_CERT_FILE", QFile::encodeName(secure.caFile()));
    plain.route(QStringLiteral("/target"), {200, "plain"});
    secure.route(QStringLiteral("/target"), {200, "secure"});
    secure.route(QStringLiteral("/down"), {302, "", {{QStringLiteral("Location"), plain.url(QStringLiteral("/target"))}}});
    plain.route(QStringLiteral("/up"), {302, "", {{QStringLiteral("Location"), secure.url(QStringLiteral("/target"))}}});
    plain.route(QStringLiteral("/ftp"), {302, "", {{QStringLiteral("Location"), QStringLiteral("ftp://127.0.0.1/x")}}});

    EXPECT_EQ(Get(secure.url(QStringLiteral("/down"))).status, 0);
    // This has to stand before the next two requests, which do reach the plain server.
    EXPECT_TRUE(plain.requests().empty()) << "nothing went out over plain http";
    const HttpRequest up = Get(plain.url(QStringLiteral("/up")));
    // The record shows the last reply of the chain, not the 302 that led to it.
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.reply, QByteArray("secure"));
    // The limit to http and https holds for the target of a redirect as well as for the first URL.
    EXPECT_EQ(Get(plain.url(QStringLiteral("/ftp"))).status, 0);
}

TEST_F(HttpWorker, APasswordGoesInTheClearOnlyOverHttps)
{
    HttpTestServer plain;
    HttpTestServer secure(true);
    ASSERT_TRUE(plain.start());
    ASSERT_TRUE(secure.start());
    qputenv("SSL_CERT_FILE", QFile::encodeName(secure.caFile()));
    HttpRoute basic{200, "in"};
    basic.basicAuth = QStringLiteral("ann:s3cret");
    plain.route(QStringLiteral("/p"), basic);
    secure.route(QStringLiteral("/p"), basic);

    // The password is held back, not the request: it goes out without credentials and the caller
    // sees the server's 401.
    EXPECT_EQ(Get(plain.url(QStringLiteral("/p")), QStringLiteral("ann"), QStringLiteral("s3cret")).status, 401);
    // All recorded requests are checked, since a 401 may lead to a second attempt.
    for (const siptest::HttpSeen& seen : plain.requests())
        EXPECT_FALSE(seen.headers.contains(QStringLiteral("Authorization"))) << "Basic over plain http";

    EXPECT_EQ(Get(secure.url(QStringLiteral("/p")), QStringLiteral("ann"), QStringLiteral("s3cret")).status, 200);
    // The URL's own user and password win over the record's.
    QString inUrl = secure.url(QStringLiteral("/p"));
    // The route accepts only ann's password, so the 200 below shows that bob's was not used.
    inUrl.replace(QLatin1String("https://"), QLatin1String("https://ann:s3cret@"));
    EXPECT_EQ(Get(inUrl, QStringLiteral("bob"), QStringLiteral("wrong")).status, 200);
}

TEST_F(HttpWorker, PostWithoutBodySendsTheQueryAsAForm)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/api"), {200, "ok"});
    HttpRequest r;
    r.url = server.url(QStringLiteral("/api?a=1&b=2"));
    // No body is set. The query then moves out of the URL: "/api?a=1&b=2" is sent as target "/api"
    // with body "a=1&b=2".
    r.post = true;
    PerformHttpRequest(r);
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(server.requests().size(), 1u);
    const siptest::HttpSeen seen = server.requests()[0];
    EXPECT_EQ(seen.method, QLatin1String("POST"));
    EXPECT_EQ(seen.target, QLatin1String("/api"));
    EXPECT_EQ(seen.body, QLatin1String("a=1&b=2"));
    EXPECT_EQ(seen.headers[QStringLiteral("Content-Type")].toString(), QLatin1String("application/x-www-form-urlencoded"));
}

TEST_F(HttpWorker, TheFinishedRecordReachesItsWindowOrIsFreed)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/x"), {200, "body"});
    const QEvent::Type done = QEvent::Type(QEvent::User + 278);
    Receiver receiver;
    // The call returns before the reply is there; the record comes later as an event. The 7 is
    // handed back untouched as the tag, so a window can tell its requests apart.
    StartHttpRequest(&receiver, done, server.url(QStringLiteral("/x")), false, {}, {}, {}, 7);
    ASSERT_TRUE(e2e::waitUntil([&] { return receiver.request != nullptr; }, 10000));
    EXPECT_EQ(receiver.type, done);
    EXPECT_EQ(receiver.request->status, 200);
    EXPECT_EQ(receiver.request->reply, QByteArray("body"));
    EXPECT_EQ(receiver.request->tag, 7);

    // Fire and forget: the request goes out, nothing is posted.
    StartHttpRequest(nullptr, QEvent::None, server.url(QStringLiteral("/x")), false, {}, {}, {}, 0);
    // The server's list still holds the first request, so the second one makes 2.
    ASSERT_TRUE(e2e::waitUntil([&] { return server.requests().size() == 2; }, 10000));

    // A window gone before the reply gets nothing (and nothing crashes).
    auto gone = std::make_unique<Receiver>();
    StartHttpRequest(gone.get(), done, server.url(QStringLiteral("/x")), false, {}, {}, {}, 0);
    // The receiver is destroyed right after the start, without waiting, so that the reply finds it
    // gone.
    gone.reset();
    ASSERT_TRUE(e2e::waitUntil([&] { return server.requests().size() == 3; }, 10000));
    // Gives an event posted by mistake the chance to be delivered while the test is still running.
    QCoreApplication::processEvents();
}
