// Port knocking: the datagrams a server on loopback receives, their order and spacing.
#include "settings/Settings.h"
#include "settings/SystemHelpers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <vector>

namespace {

// A UDP socket on a free loopback port that records each datagram with the kernel's arrival time.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return m_port; }

    struct Datagram {
        uint16_t port;
        QByteArray bytes;
        int64_t arrivalNs;
    };

    // Every datagram queued now.
    void drain(std::vector<Datagram>& into) const
    {
        for (;;) {
            char buffer[64];
            char control[CMSG_SPACE(sizeof(timespec))];
            iovec iov{buffer, sizeof buffer};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &msg, 0);
            if (n < 0)
                return;
            int64_t arrival = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrival = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                }
            }
            into.push_back({m_port, QByteArray(buffer, int(n)), arrival});
        }
    }

    // The kernel turns arrival stamps on a little after the first socket asks for them; until
    // then datagrams are stamped when read. Waits until a datagram read 50 ms after it was sent
    // carries its arrival time.
    bool waitForArrivalStamps() const
    {
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        self.sin_port = htons(m_port);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            ::sendto(m_fd, "warm", 4, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
            QThread::msleep(50);
            std::vector<Datagram> got;
            drain(got);
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
            if (!got.empty() && nowNs - got.back().arrivalNs >= 40'000'000)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(PortKnock, DatagramsInListOrderAtLeast200msApart)
{
    Listener a;
    Listener b;
    const QString ports = QStringLiteral("%1, ,%2,, 70000, word, 0, -5 ,%1xyz").arg(b.port()).arg(a.port());
    const std::vector<uint16_t> expectedOrder{b.port(), a.port(), b.port()};
    ASSERT_TRUE(a.waitForArrivalStamps());

    QElapsedTimer clock;
    clock.start();
    PortKnock(QStringLiteral("127.0.0.1"), ports);
    // The pause follows every datagram, the last one included.
    EXPECT_GE(clock.elapsed(), 3 * 200);

    std::vector<Listener::Datagram> received;
    QDeadlineTimer deadline(5000);
    while (received.size() < expectedOrder.size() && !deadline.hasExpired()) {
        a.drain(received);
        b.drain(received);
        QThread::msleep(5);
    }
    a.drain(received); // nothing more may have come
    b.drain(received);
    ASSERT_EQ(received.size(), expectedOrder.size());
    std::sort(received.begin(), received.end(),
              [](const auto& x, const auto& y) { return x.arrivalNs < y.arrivalNs; });
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].port, expectedOrder[i]) << i;
        EXPECT_EQ(received[i].bytes, QByteArray("knock\0", 6)) << i;
        if (i > 0) { // the sender sleeps 200 ms between sends; allow for delivery jitter only
            EXPECT_GE(received[i].arrivalNs - received[i - 1].arrivalNs, 190'000'000) << i;
        }
    }
}

TEST(PortKnock, TargetFromTheSettings)
{
    Listener a;
    std::vector<Listener::Datagram> received;
    auto knockAndCount = [&](const QString& host, const QString& server) {
        appSettings.portKnockerHost = host;
        appSettings.currentAccount.server = server;
        appSettings.portKnockerPorts = QString::number(a.port());
        PortKnock();
        QDeadlineTimer deadline(5000);
        const size_t before = received.size();
        while (received.size() == before && !deadline.hasExpired()) {
            a.drain(received);
            QThread::msleep(5);
        }
        return received.size() - before;
    };
    EXPECT_EQ(knockAndCount(QString(), QStringLiteral("127.0.0.1:5080")), 1u); // the server, its port removed
    EXPECT_EQ(knockAndCount(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")), 1u); // the knocker host wins
}

} // namespace
