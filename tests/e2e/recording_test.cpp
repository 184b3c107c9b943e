// Call recording as the user finds it on disk: a second instance plays a tone into a call
// that the program records automatically into a folder made as deep as needed.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Tone.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>


using namespace e2e;

namespace {

// The program on its local account, with its SIP and RTP ports and the settings given.
struct TestPhone {
    TestPhone(const QString& settings, const Environment& env) : phone(box)
    {
        const quint16 rtp = freeLoopbackUdpPair();
        EXPECT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n")
                                                  .arg(port).arg(rtp).arg(rtp + 3)
                                                  + QString(settings).replace(u'\n', QLatin1String("\r\n"))));
        StartPhone(phone, box, {}, env);
    }
    ~TestPhone() { ExitPhone(phone, box); }
    Sandbox box;
    Phone phone;
    quint16 port = freeLoopbackPort();
};

QString Tree(const QString& root)
{
    QString out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out += it.next() + u'\n';
    return out;
}

} // namespace

TEST(Recording, AutomaticRecordingHoldsThePeersTone)
{
    QTemporaryDir work;
    const QString tone = work.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                        QStringLiteral("16"), tone, QStringLiteral("synth"),
                                                        QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("1000")}),
              0);
    const QString silence = work.filePath(QStringLiteral("silence.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                        QStringLiteral("16"), silence, QStringLiteral("trim"),
                                                        QStringLiteral("0"), QStringLiteral("30")}),
              0);
    TestPhone callee(QStringLiteral("autoAnswer=all\nautoAnswerDelay=0\ndenyIncoming=\n"),
                     {{QStringLiteral("VESKARA_SOUND_PLAY"), tone}});

    for (const QString& format : {QStringLiteral("wav"), QStringLiteral("mp3")}) {
        SCOPED_TRACE(format.toStdString());
        const QString folder = work.filePath(format + QStringLiteral("/deep/er"));
        TestPhone caller(QStringLiteral("autoRecording=1\nrecordingFormat=%1\nrecordingPath=%2\n").arg(format, folder),
                         {{QStringLiteral("VESKARA_SOUND_PLAY"), silence}});
        EXPECT_EQ(run(caller.box, {QStringLiteral("sip:2+4:x@127.0.0.1:%1").arg(callee.port)}).exitCode, 0);
        ASSERT_TRUE(caller.box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000))
            << caller.box.trace().join('\n').toStdString();
        // Two seconds of sound, then the end of the call finishes the file.
        ASSERT_TRUE(caller.box.waitForTrace(QStringLiteral("status Connected 0:02"), 1, 10000));
        EXPECT_EQ(run(caller.box, {QStringLiteral("/hangupall")}).exitCode, 0);
        ASSERT_TRUE(caller.box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD")));
        const QRegularExpression name(QStringLiteral("^\\d{8}-\\d{6}-2\\+4_x-outgoing-[^/]+\\.") + format + u'$');
        QStringList files;
        ASSERT_TRUE(waitUntil([&] {
            files = QDir(folder).entryList(QDir::Files);
            return files.size() == 1 && name.match(files.front()).hasMatch();
        }, 10000)) << files.join(u' ').toStdString() << Tree(work.path()).toStdString();
        const QByteArray bytes = readBytes(QDir(folder).filePath(files.front()));
        if (format == u"wav") {
            ASSERT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
            const qsizetype data = bytes.indexOf("data");
            ASSERT_GT(data, 0);
            // The header says the rate and channels; the tone is at 1000 Hz.
            const int channels = uchar(bytes[22]);
            const int rate = uchar(bytes[24]) | uchar(bytes[25]) << 8 | uchar(bytes[26]) << 16;
            QByteArray pcm = bytes.mid(data + 8);
            if (channels == 2) {
                QByteArray left;
                for (qsizetype i = 0; i + 3 < pcm.size(); i += 4)
                    left.append(pcm.mid(i, 2));
                pcm = left;
            }
            EXPECT_GT(pcm.size(), rate);  // at least half a second
            EXPECT_GT(TonePower(pcm, rate, 1000), 0.3) << "rate " << rate << " channels " << channels;
        } else {
            // MPEG audio: an ID3 tag or a frame sync at the start.
            const bool sync = bytes.size() > 2 && uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xE0) == 0xE0;
            EXPECT_TRUE(bytes.startsWith("ID3") || sync);
            EXPECT_GT(bytes.size(), 2000);
        }
    }
}
