// SingleInstance between two endpoints in this process: requests and answers, a socket file
// left by a crashed instance, and peers that stall or send too much.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Request = SingleInstance::Request;
using Message = SingleInstance::Message;

// Spins the event loop until the future is ready or the deadline passes.
template <typename T>
T Await(std::future<T>& f, int ms = 5000)
{
    // The blocking call runs on another thread while this one keeps the event loop turning.
    // Waiting directly on the future would leave the primary unable to answer, and both sides
    // would hang.
    const QDeadlineTimer deadline(ms);
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // ASSERT can't be used here because it returns without a value, and this function has to
    // return a T.
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    return f.get();
}

// A raw client that sends bytes and reports what comes back before the server closes.
int RawConnect(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address supplies the terminator that the copied path lacks.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // The descriptor now belongs to the caller, who passes it to ReadToEnd to have it closed.
    return fd;
}

// Blocks until the server closes the connection or the read fails, so it must run off the thread
// that drives the event loop.
QByteArray ReadToEnd(int fd)
{
    QByteArray all;
    char buf[64];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        all.append(buf, n);
    close(fd);
    return all;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/phone.sock"; }
};

} // namespace

TEST_F(SingleInstanceTest, CarriesRequestsAndAnswers)
{
    SingleInstance primary(path());
    ASSERT_EQ(primary.acquire(), SingleInstance::Role::Primary);
    std::vector<Request> seen;
    // The answer mixes kind and length so that a lost or damaged field changes it: kind 1 with
    // "123" gives 13, and kind 7 with 30000 digits gives 30070. Length counts UTF-16 units, so the
    // emoji adds two.
    primary.setHandler([&](const Request& r) {
        seen.push_back(r);
        return r.message == Message::CopyData ? int(r.kind) * 10 + int(r.text.size()) : 0;
    });

    const Request cases[] = {
        {Message::CopyData, 1, true, QStringLiteral("123")},
        {Message::CopyData, 2, true, QStringLiteral("sip:\u00e9l\u00e8ve@example.org \U0001F600")},
        {Message::CopyData, 1, false, QString()},
        {Message::CopyData, 7, true, QString(30000, QLatin1Char('9'))},
        {Message::Close, 0, false, QString()},
    };
    SingleInstance second(path());
    ASSERT_EQ(second.acquire(), SingleInstance::Role::Secondary);
    for (const Request& c : cases) {
        // Capturing c by reference works because Await collects the answer before the loop moves
        // on.
        auto answer = std::async(std::launch::async, [&] { return second.send(c); });
        const std::optional<int> got = Await(answer);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.message == Message::CopyData ? int(c.kind) * 10 + int(c.text.size()) : 0);
        // Stops the test before back() is called on an empty vector.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().message, c.message);
        EXPECT_EQ(seen.back().kind, c.kind);
        EXPECT_EQ(seen.back().hasData, c.hasData);
        EXPECT_EQ(seen.back().text, c.text);
    }
}

TEST_F(SingleInstanceTest, SocketOfACrashedInstanceIsTakenOver)
{
    // A bound socket whose owner is gone: the file stays, nobody listens.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path().toLocal8Bit().constData());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing does not remove the file that bind created. Connecting to it is refused, and a plain
    // bind to the same path would fail because the name is taken, so acquire has to clear it away
    // first.
    close(fd);

    SingleInstance first(path());
    EXPECT_EQ(first.acquire(), SingleInstance::Role::Primary);
    struct stat st;
    ASSERT_EQ(stat(path().toLocal8Bit().constData(), &st), 0);
    // The mask picks the permission bits of group and others; a mode such as 0600 passes.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is for this user only";
}

TEST_F(SingleInstanceTest, StalledOrOversizedPeersAreDroppedWithoutBlocking)
{
    SingleInstance primary(path());
    ASSERT_EQ(primary.acquire(), SingleInstance::Role::Primary);
    int handled = 0;
    primary.setHandler([&](const Request&) { return ++handled; });

    // Half a header, then silence.
    const int stalled = RawConnect(path());
    ASSERT_GE(stalled, 0);
    // The length is given explicitly because the bytes contain zeros. Three of the twelve header
    // bytes arrive, so the server can't yet know what is being asked.
    ASSERT_EQ(write(stalled, "\x01\x00\x00", 3), 3);
    // A header that announces more than the limit.
    const int oversized = RawConnect(path());
    ASSERT_GE(oversized, 0);
    char header[12] = {};
    qToLittleEndian<quint32>(1, header);
    qToLittleEndian<quint32>(1, header + 4);
    // The last of the three little-endian words is the announced length. No text follows, so the
    // server has to drop this peer on the header alone.
    qToLittleEndian<quint32>(quint32(SingleInstance::kMaxText + 2), header + 8);
    ASSERT_EQ(write(oversized, header, 12), 12);

    // A well-behaved peer is served meanwhile, long before the stalled one times out.
    SingleInstance second(path());
    // Half the peer timeout is the proof: a server that waited for the stalled peer first could
    // not answer before this expires. The second instance sends without calling acquire, which
    // send does not need here.
    const QDeadlineTimer quick(SingleInstance::kPeerTimeoutMs / 2);
    auto answer = std::async(std::launch::async, [&] {
        return second.send({Message::CopyData, 1, true, QStringLiteral("1")});
    });
    EXPECT_EQ(Await(answer), std::optional<int>(1));
    EXPECT_FALSE(quick.hasExpired());

    // Both reads end only when the server closes the sockets, and for the stalled peer that takes
    // the full timeout. Hence the longer limit on the next line.
    auto drained = std::async(std::launch::async, [&] { return ReadToEnd(oversized) + ReadToEnd(stalled); });
    EXPECT_EQ(Await(drained, SingleInstance::kPeerTimeoutMs * 3), QByteArray()) << "no answer for bad peers";
    // The handler ran for the good request alone; neither bad peer got that far.
    EXPECT_EQ(handled, 1);
}

TEST_F(SingleInstanceTest, RequestsWaitForAHandler)
{
    SingleInstance primary(path());
    ASSERT_EQ(primary.acquire(), SingleInstance::Role::Primary);
    SingleInstance second(path());
    ASSERT_EQ(second.acquire(), SingleInstance::Role::Secondary);
    auto answer = std::async(std::launch::async, [&] { return second.send({Message::CopyData, 1, true, QStringLiteral("123")}); });
    // The running instance is still starting: the request is neither answered nor refused.
    const QDeadlineTimer starting(300);
    // Events are processed all this time, so the primary has every chance to pick up the request
    // and must hold it back by itself.
    while (!starting.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A refusal would also make the future ready, so the timeout status rules out both outcomes.
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    QStringList seen;
    // Setting the handler releases the waiting request, and the sender gets its answer without
    // sending again.
    primary.setHandler([&](const Request& r) {
        seen << r.text;
        return 0;
    });
    EXPECT_EQ(Await(answer), std::optional<int>(0));
    EXPECT_EQ(seen, QStringList{QStringLiteral("123")});
}
