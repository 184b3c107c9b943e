// Recording file names and the MP3 encoding of a finished WAV.
#include "engine/Recording.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "1000"}), 0);
    const QString mp3 = dir.filePath("tone.mp3");
    QString error;
    ASSERT_TRUE(EncodeWavToMp3(wav, mp3, &error)) << error.toStdString();
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 500);
    EXPECT_TRUE(uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xE0) == 0xE0) << "an MPEG frame sync";

    // Not a WAV: refused with a reason, nothing written.
    QFile bad(dir.filePath("bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a wave file");
    bad.close();
    EXPECT_FALSE(EncodeWavToMp3(bad.fileName(), dir.filePath("bad.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.mp3")));
}
