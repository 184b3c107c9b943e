// Start-up switches with no running instance: "/reset" deletes the user's files of the program
// and nothing beyond them; "/exit", "/answer" and "/hangupall" end without a window.
#include "e2e/fixture/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

bool Gone(const QString& path)
{
    return !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

} // namespace

TEST(Reset, DeletesSettingsAndProductFoldersButNoLinkTarget)
{
    Sandbox box;
    const QString roaming = box.configHome() + "/Veskara phone";
    const QString local = box.stateHome() + "/Veskara phone";
    const QString outside = box.root() + "/outside";
    Touch(box.iniPath());
    Touch(roaming + "/Contacts.xml");
    Touch(roaming + "/deeper/more/file.txt");
    Touch(outside + "/keep.txt");
    Touch(outside + "/second/keep.txt");
    Touch(box.configHome() + "/neighbour/keep.txt");
    ASSERT_TRUE(QFile::link(outside, roaming + "/link"));
    // The local product folder is itself a link: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(outside + "/second", local));

    const RunResult result = run(box, {QStringLiteral("/reset")});
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);

    EXPECT_TRUE(Gone(box.iniPath()));
    EXPECT_TRUE(Gone(roaming));
    EXPECT_TRUE(Gone(local));
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFile::exists(outside + "/second/keep.txt"));
    EXPECT_TRUE(QFile::exists(box.configHome() + "/neighbour/keep.txt"));
    EXPECT_TRUE(QFile::exists(box.programPath()));
    EXPECT_EQ(box.traceCount(QStringLiteral("started")), 0) << "no window for /reset";
}

TEST(Reset, SwitchesThatEndAtOnceWithoutAnInstance)
{
    for (const char* sw : {"/exit", "/answer", "/hangupall"}) {
        SCOPED_TRACE(sw);
        Sandbox box;
        const RunResult result = run(box, {QString::fromLatin1(sw)});
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(box.trace().isEmpty()) << box.trace().join(',').toStdString();
    }
}

TEST(Reset, RefusedWhenTheUsersFoldersCannotBeFound)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user without a home";
    // A user id without a passwd entry, no HOME and no XDG folders: the product folders
    // would be "/Veskara phone/", which a reset must not touch.
    Sandbox box;
    for (const QString& folder : {box.root(), box.programDir()})
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QProcess p;
    QProcessEnvironment env = box.environment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "VESKARA_TEST_TRACE"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"), {"--reuid=54321", "--regid=54321", "--clear-groups", box.programPath(), "/reset"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAll().contains("Reset refused"));
}
