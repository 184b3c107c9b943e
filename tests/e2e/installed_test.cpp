// The program installed with "cmake --install" into a prefix of its own and run from the
// prefix's bin folder: its sounds and a language pack are found in the prefix's data folder.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace e2e;
using namespace std::chrono_literals;

// Installs the built program under the sandbox with cmake, then adds a small language pack to the
// installed data folder. The installed binary starts with settings written to the user's
// configuration folder, and a sipp caller makes it ring. The sandbox trace then shows whether the
// ring tone was found and the status text translated. A second run with /exit, in the same
// environment, ends the first.
TEST(Installed, FindsItsSoundsAndLanguagePackInTheDataFolder)
{
    Sandbox box;
    const QString prefix = box.root() + QStringLiteral("/prefix");
    // cmake --install needs the top of a configured build tree, so the program must have been
    // built directly in that folder.
    const QString buildDir = QFileInfo(QStringLiteral(VESKARA_PROGRAM)).absolutePath();
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
    const QString program = prefix + QStringLiteral("/bin/veskara-phone");
    const QString data = prefix + QStringLiteral("/share/veskara-phone");
    ASSERT_TRUE(QFile::exists(program));
    ASSERT_TRUE(QFile::exists(data + QStringLiteral("/ringtone.wav"))) << "the install ships the sounds";
    {
        // The inner scope closes the file, which writes out its buffer before the program starts.
        // Opening creates the file but no folder, so the install must have made the data folder
        // first.
        QFile pack(data + QStringLiteral("/langpack_test.txt"));
        ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
        // The bracketed line is the source text and the next line its translation: "Ringing"
        // becomes "Klingelt", the status awaited below.
        pack.write("Language Pack\n[Ringing]\nKlingelt\n");
    }

    // Installed: the settings live in the user's folder.
    const quint16 port = freeLoopbackPort();
    // The range written below runs from rtp to rtp + 3, so 40000 would give the four ports 40000
    // to 40003.
    const quint16 rtp = freeLoopbackUdpPair();
    const QString settingsDir = box.configHome() + QStringLiteral("/Veskara phone");
    ASSERT_TRUE(QDir().mkpath(settingsDir));
    ASSERT_TRUE(writeUtf16(settingsDir + QStringLiteral("/veskara-phone.ini"),
                           QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\ndenyIncoming=\r\n")
                               .arg(port)
                               .arg(rtp)
                               .arg(rtp + 3)));
    const QProcessEnvironment env = box.environment({{QStringLiteral("VESKARA_INSTALL_DIR"), prefix + QStringLiteral("/bin")}});
    // If an assertion leaves the test early, the QProcess destructor kills a phone that is still
    // running.
    QProcess phone;
    phone.setProcessEnvironment(env);
    phone.setProcessChannelMode(QProcess::MergedChannels);
    phone.setWorkingDirectory(box.home());
    phone.start(program, {});
    ASSERT_TRUE(phone.waitForStarted(5000));
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"), 1, 15000)) << phone.readAll().constData();

    Sipp caller(QStringLiteral("uac_incoming.xml"));
    caller.setRemote(QStringLiteral("127.0.0.1"), port);
    caller.setService(QStringLiteral("100"));
    caller.setFields({{QStringLiteral("alice"), QStringLiteral("127.0.0.1")}});
    caller.setKey(QStringLiteral("header"), QStringLiteral("X-Test: none"));
    caller.setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(caller.startBackground()) << qPrintable(caller.errorString());
    ASSERT_TRUE(caller.waitForMessage(QStringLiteral("SIP/2.0 180 Ringing"))) << qPrintable(caller.messages());
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("sound ringtone.wav loop ring"))) << box.trace().join('\n').toStdString();
    // The wait above shows that the ring tone was requested; this count tells a file that was
    // found from one traced as missing.
    EXPECT_EQ(box.traceCount(QStringLiteral("sound ringtone.wav loop ring missing")), 0)
        << "the ring tone is found in the data folder";
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("status Klingelt"))) << box.trace().join('\n').toStdString();
    caller.stop();

    QProcess exit;
    exit.setProcessEnvironment(env);
    exit.start(program, {QStringLiteral("/exit")});
    EXPECT_TRUE(exit.waitForFinished(10000));
    // The /exit run ending by itself proves little, so the first process must be seen to finish
    // too.
    EXPECT_TRUE(phone.waitForFinished(15000));
}
