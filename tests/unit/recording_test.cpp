// Recording file names and the MP3 encoding of a finished WAV.
#include "engine/Recording.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

sip::CallInfo Call(const QString& remote, const QString& local, sip::CallRole role)
{
    sip::CallInfo info;
    info.remoteInfo = remote;
    info.localInfo = local;
    info.role = role;
    return info;
}

// A WAV of a 1000 Hz tone made by sox.
bool WriteSine(const QString& path, int rate, int channels, int seconds)
{
    return QProcess::execute("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16",
                                     path, "synth", QString::number(seconds), "sine", "1000"}) == 0;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(Recording, FileNames)
{
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        sip::CallInfo info;
        int accountId;
        QString label, format, expected;
    } cases[] = {
        {Call("<sip:+1 (555)@pbx>", "<sip:me@pbx>", sip::CallRole::Uac), 1, "Office", "mp3",
         "20260304-050607-+1_(555)-outgoing-Office.mp3"},
        {Call("<sip:a.b:c@pbx>", "<sip:me@pbx>", sip::CallRole::Uas), 1, "Office", "wav",
         "20260304-050607-a_b_c-incoming-Office.wav"},
        // No account chosen: the local user part; "WAV" is not "wav".
        {Call("<sip:100@pbx>", "<sip:me@host>", sip::CallRole::Uac), 0, "Office", "WAV",
         "20260304-050607-100-outgoing-me.mp3"},
        // Caller text cannot reach another folder or carry control characters.
        {Call("\"x\" <sip:..%2F..@pbx>", "<sip:me@pbx>", sip::CallRole::Uas), 0, "", "wav",
         "20260304-050607-___2F__-incoming-me.wav"},
        {Call(QStringLiteral("<sip:a\u0001/b\\c@pbx>"), "<sip:me@pbx>", sip::CallRole::Uas), 0, "", "wav",
         "20260304-050607-a__b_c-incoming-me.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingFileName(start, c.info, c.accountId, c.label, c.format), c.expected);

    // A long caller name stays under the file system's limit of 255 bytes.
    const QString longUser = QString(400, u'\u00e9');
    const QString name = RecordingFileName(start, Call("<sip:" + longUser + "@pbx>", "<sip:me@pbx>", sip::CallRole::Uas),
                                           0, "", "mp3");
    EXPECT_LE(name.toUtf8().size(), 255 - 8 - 4);
    EXPECT_TRUE(name.endsWith(".mp3"));
}

TEST(Recording, EncodesAWavIntoMpegAudio)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(WriteSine(wav, 8000, 1, 1));
    const QString mp3 = dir.filePath("tone.mp3");
    QString error;
    ASSERT_TRUE(EncodeWavToMp3(wav, mp3, &error)) << error.toStdString();
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 500);
    EXPECT_TRUE(uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xE0) == 0xE0) << "an MPEG frame sync";

    // Not a WAV: refused with a reason, nothing written.
    ASSERT_TRUE(WriteBytes(dir.filePath("bad.wav"), "not a wave file"));
    EXPECT_FALSE(EncodeWavToMp3(dir.filePath("bad.wav"), dir.filePath("bad.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.mp3")));
}

TEST(Recording, LongRecordingIsEncodedWhileTheEventLoopRuns)
{
    QTemporaryDir dir;
    // Five minutes of a call.
    const QString wav = dir.filePath("call.mp3.wav");
    ASSERT_TRUE(WriteSine(wav, 48000, 2, 300));
    const QString mp3 = dir.filePath("call.mp3");

    // A window's timer: its ticks keep coming while the MP3 is made.
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    auto spin = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    clock.start();
    tick.start(10);
    spin(100);  // the timer ticks
    EncodeRecordingInBackground(wav, mp3);
    while (!WaitForRecordingEncodes(0))
        spin(20);
    spin(100);  // a tick held up by the encoding comes late
    EXPECT_LT(longestGap, 500) << "the window's timer waited";
    EXPECT_TRUE(QFile::exists(mp3));
    EXPECT_GT(QFile(mp3).size(), 100000);
    EXPECT_FALSE(QFile::exists(wav)) << "the WAV goes once the MP3 is complete";

    // A WAV that cannot be encoded stays, and no MP3 is left.
    const QString bad = dir.filePath("bad.mp3.wav");
    ASSERT_TRUE(WriteBytes(bad, QByteArray("RIFF\0\0\0\0WAVEjunk", 16)));
    EncodeRecordingInBackground(bad, dir.filePath("bad.mp3"));
    EXPECT_TRUE(WaitForRecordingEncodes(10000));
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.mp3")));
}
