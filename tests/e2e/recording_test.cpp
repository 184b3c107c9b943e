// Call recording as the user finds it on disk: a second instance plays a tone into a call
// that the program records automatically into a folder made as deep as needed.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "e2e/fixture/Tone.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <memory>
#include <vector>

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

// The left (or only) channel of an MP3 file as 16-bit PCM, and its sample rate; empty when
// the file does not decode.
QByteArray DecodeMp3(const QByteArray& mp3, int* rate)
{
    std::unique_ptr<hip_global_flags, int (*)(hip_t)> hip(hip_decode_init(), hip_decode_exit);
    QByteArray pcm;
    std::vector<short> left(1152 * 2), right(1152 * 2);  // one frame at a time
    mp3data_struct info{};
    constexpr int kStep = 1024;
    for (qsizetype at = 0; hip && at < mp3.size(); at += kStep) {
        auto* in = reinterpret_cast<unsigned char*>(const_cast<char*>(mp3.constData() + at));
        int n = hip_decode1_headers(hip.get(), in, size_t(qMin<qsizetype>(kStep, mp3.size() - at)), left.data(),
                                   right.data(), &info);
        // Frames already buffered come out with empty input.
        while (n > 0) {
            pcm.append(reinterpret_cast<const char*>(left.data()), n * 2);
            n = hip_decode1_headers(hip.get(), in, 0, left.data(), right.data(), &info);
        }
        if (n < 0)
            return {};
    }
    *rate = info.samplerate;
    return pcm;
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
            // The MP3 decodes to what was recorded: the peer's tone.
            int rate = 0;
            const QByteArray pcm = DecodeMp3(bytes, &rate);
            ASSERT_GT(rate, 0) << bytes.size() << " bytes do not decode";
            EXPECT_GT(pcm.size(), rate) << "at least half a second";
            EXPECT_GT(TonePower(pcm, rate, 1000), 0.3) << "rate " << rate;
        }
    }
}

// A call that nothing records still has its plain file recorder ready (a recording can start at
// any time), but nothing encodes the call's sound for a recorder: the stack's own log of the
// call's media graph names no Opus encoder and no Matroska recorder, while the call itself
// speaks G.711.
TEST(Recording, ACallNobodyRecordsEncodesNothingForARecorder)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("enableLog=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:204@127.0.0.1:%1").arg(peer.port())});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("status Connected 0:02"), 1, 15000)) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD")));
    ExitPhone(phone, box);
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();

    const QString log = QString::fromUtf8(readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt")));
    ASSERT_TRUE(log.contains(QStringLiteral("MSFileRec"))) << "the call's graph was not logged";
    EXPECT_FALSE(log.contains(QStringLiteral("MSOpusEnc")));
    EXPECT_FALSE(log.contains(QStringLiteral("MKVRecorder")));
}
