// "Cannot get IP address of the called host." only when the host's name did not resolve: a
// refused connection to a name that resolves ends with its own text. The phone runs in a
// network namespace of the test's own whose resolver points at loopback and whose hosts file
// names the peer, so no lookup leaves the machine (root only).
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/NamespaceRun.h"
#include "e2e/fixture/PhoneRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace e2e;

namespace {

const QString kNoAddress = QStringLiteral("Cannot get IP address of the called host.");

// The "Calls" entries of the settings file after the run.
QString CallsOf(const Sandbox& box)
{
    const QString ini = readUtf16(box.iniPath());
    const qsizetype at = ini.indexOf(QStringLiteral("[Calls]"));
    return at < 0 ? QString() : ini.mid(at);
}

} // namespace

TEST(Resolve, DISABLED_OnlyANameThatDoesNotResolveSaysSoInner)
{
    struct Case {
        const char* name;
        QString uri;
        bool noAddress;
    } cases[] = {
        {"a name that does not resolve", QStringLiteral("sip:bob@nohost.invalid"), true},
        {"a refused connection to a name that resolves",
         QStringLiteral("sip:bob@peer.veskara.test:%1;transport=tcp").arg(freeLoopbackPort()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        WriteSettings(box);
        Phone phone(box);
        StartPhone(phone, box, {c.uri});
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD"), 1, 20000)) << box.trace().join('\n').toStdString();
        ExitPhone(phone, box);
        const QString calls = CallsOf(box);
        ASSERT_FALSE(calls.isEmpty()) << readUtf16(box.iniPath()).toStdString();
        EXPECT_EQ(calls.contains(kNoAddress), c.noAddress) << calls.toStdString();
    }
}

TEST(Resolve, OnlyANameThatDoesNotResolveSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    // The namespace's own hosts file names the peer.
    const NamespaceRun run = runInNamespace(QStringLiteral("Resolve.DISABLED_OnlyANameThatDoesNotResolveSaysSoInner"),
                                            "127.0.0.1 localhost peer.veskara.test\n::1 localhost\n");
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.passed) << run.output.constData();
}
