// Call recording: file names, the recorders shared by conference members, and the MP3
// encoding of a finished WAV.
#include "engine/Recording.h"

#include "engine/CallControl.h"
#include "engine/CallControlShared.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <lame/lame.h>

#include <map>
#include <memory>
#include <mutex>

using callcontrol::IsMember;
using callcontrol::RecorderOf;

namespace {

constexpr int kNameMaxBytes = 255;  // NAME_MAX of the usual Linux file systems

struct Recorder {
    QString finalPath;   // the file the user gets
    QString wavPath;     // what the stack writes
    bool mp3 = false;
    bool conference = false;
    // The record of the call recorded, for a recorder of one call: the stack records that
    // call alone, so the recording ends with it, whoever else shares it.
    CallData* owner = nullptr;
};

std::map<int, Recorder>& recorders()
{
    static std::map<int, Recorder> table;
    return table;
}

int nextRecorderId = 0;

std::function<void(const QString&)>& statusHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

void SetRecorder(CallData* data, int id)
{
    std::scoped_lock lock(*data);
    data->recorderId = id;
}

QString CleanName(QString text)
{
    static const QString replaced = QStringLiteral("/\\?%*:|\"<>. ");
    for (QChar& c : text)
        if (replaced.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'_';
    return text;
}

QString UserOf(const QString& address)
{
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    return parts.user;
}

bool PathTaken(const QString& path)
{
    if (QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".wav")))
        return true;
    for (const auto& [id, rec] : recorders())
        if (rec.finalPath == path)
            return true;
    return false;
}

// folder + name + extension, with "-2", "-3"... before the extension when the name is taken
// (two recordings started within the same second).
QString DistinctPath(const QString& folder, const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = fileName.left(dot);
    const QString ext = fileName.mid(dot);
    QString path = folder + fileName;
    for (int n = 2; PathTaken(path) && n < 10000; ++n)
        path = folder + stem + u'-' + QString::number(n) + ext;
    return path;
}

void ReportStartFailure(const QString& path, const QString& reason)
{
    Log::write(1, "global", QStringLiteral("Recording cannot start (%1): %2").arg(path, reason));
    if (statusHandler())
        statusHandler()(Translate(QStringLiteral("Recording failed")) + QStringLiteral(": ") + reason);
}

void Finish(const Recorder& rec)
{
    if (!rec.mp3)
        return;
    QString error;
    if (!EncodeWavToMp3(rec.wavPath, rec.finalPath, &error)) {
        // The WAV stays: the recording is not lost.
        Log::write(1, "global", QStringLiteral("MP3 encoding of %1 failed: %2; the WAV is kept").arg(rec.wavPath, error));
        return;
    }
    QFile::remove(rec.wavPath);
}

} // namespace

QString RecordingFileName(const QDateTime& start, const sip::CallInfo& info, int accountId, const QString& label,
                          const QString& format, int extraBytes)
{
    const QString last = accountId != 0 && !label.isEmpty() ? label : UserOf(info.localInfo);
    QString name = CleanName(QStringLiteral("%1-%2-%3-%4").arg(start.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                                               UserOf(info.remoteInfo),
                                                               info.role == sip::CallRole::Uac ? QStringLiteral("outgoing")
                                                                                               : QStringLiteral("incoming"),
                                                               last));
    const QString ext = format == u"wav" ? QStringLiteral(".wav") : QStringLiteral(".mp3");
    // Room for the extension, a distinguishing suffix and the ".wav" of an MP3 in progress.
    const int room = kNameMaxBytes - int(ext.toUtf8().size()) - extraBytes - 4;
    while (name.toUtf8().size() > room) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name + ext;
}

void StartRecording(CallData* data, const sip::CallInfo* given)
{
    if (!data || !Stack().isRunning() || RecorderOf(data) != -1)
        return;
    sip::CallInfo info;
    const int callId = [&] {
        std::scoped_lock lock(*data);
        return data->callId;
    }();
    if (given)
        info = *given;
    else if (Stack().callInfo(callId, &info) != sip::Success)
        return;
    // No media yet: the media change starts it once there is sound to record.
    if (!info.hasMedia || info.mediaStatus == sip::MediaStatus::None) {
        Log::write(3, "global", QStringLiteral("Recording of call %1 waits for its media").arg(info.id));
        return;
    }
    const bool member = IsMember(data);

    // A conference has one recorder: join the one a member already has.
    if (member) {
        for (int other : Stack().enumCalls()) {
            CallData* otherData = other == info.id ? nullptr : GetCallData(other);
            if (otherData && IsMember(otherData)) {
                const int id = RecorderOf(otherData);
                if (id != -1 && recorders().count(id)) {
                    SetRecorder(data, id);
                    return;
                }
            }
        }
    }

    QString folder = appSettings.recordingPath.trimmed();
    if (!folder.isEmpty()) {
        if (!folder.endsWith(u'/'))
            folder += u'/';
        if (!QDir().mkpath(folder)) {
            ReportStartFailure(folder, Translate(QStringLiteral("the folder cannot be created")));
            return;
        }
    }
    Recorder rec;
    rec.mp3 = appSettings.recordingFormat != u"wav";
    rec.finalPath = DistinctPath(folder, RecordingFileName(QDateTime::currentDateTime(), info, appSettings.accountId,
                                                           appSettings.currentAccount.label,
                                                           appSettings.recordingFormat));
    rec.wavPath = rec.mp3 ? rec.finalPath + QStringLiteral(".wav") : rec.finalPath;
    rec.conference = member && Stack().conferenceSize() > 0;
    rec.owner = rec.conference ? nullptr : data;
    const int rc = rec.conference ? Stack().conferenceStartRecording(rec.wavPath)
                                  : Stack().startCallRecording(info.id, rec.wavPath);
    if (rc != sip::Success) {
        ReportStartFailure(rec.finalPath, sip::errorText(rc));
        return;
    }
    const int id = nextRecorderId++;
    Log::write(3, "global", QStringLiteral("Recording call %1 to %2").arg(info.id).arg(rec.finalPath));
    recorders()[id] = rec;
    SetRecorder(data, id);
    if (!rec.conference)
        return;
    for (int other : Stack().enumCalls()) {
        CallData* otherData = other == info.id ? nullptr : GetCallData(other);
        if (otherData && IsMember(otherData) && RecorderOf(otherData) == -1)
            SetRecorder(otherData, id);
    }
}

void StopRecording(CallData* data, bool alsoSharing)
{
    if (!data)
        return;
    const int id = RecorderOf(data);
    if (id == -1)
        return;
    const auto found = recorders().find(id);
    // The recorded call itself leaving ends its recording for every call that shares it.
    if (found != recorders().end() && found->second.owner == data)
        alsoSharing = true;
    bool inUse = false;
    if (Stack().isRunning()) {
        for (int other : Stack().enumCalls()) {
            CallData* otherData = GetCallData(other);
            if (!otherData || otherData == data || RecorderOf(otherData) != id)
                continue;
            if (!alsoSharing) {
                inUse = true;
                break;
            }
            SetRecorder(otherData, -1);
        }
    }
    SetRecorder(data, -1);
    if (inUse)
        return;
    const auto it = recorders().find(id);
    if (it == recorders().end())
        return;
    const Recorder rec = it->second;
    recorders().erase(it);
    if (Stack().isRunning()) {
        if (rec.conference) {
            Stack().conferenceStopRecording();
        } else {
            const int callId = [&] {
                std::scoped_lock lock(*rec.owner);
                return rec.owner->callId;
            }();
            // An ended call's recording was finished by the stack; its id may be another
            // call's by now.
            if (GetCallData(callId) == rec.owner)
                Stack().stopCallRecording(callId);
        }
    }
    Log::write(3, "global", QStringLiteral("Recording %1 stopped").arg(rec.finalPath));
    Finish(rec);
}

void SetRecordingStatusHandler(std::function<void(const QString& text)> handler)
{
    statusHandler() = std::move(handler);
}

void InstallRecordingHooks()
{
    callControlHooks().startRecording = [](CallData* data, const sip::CallInfo* info) { StartRecording(data, info); };
    callControlHooks().stopRecording = [](CallData* data, bool alsoSharing) { StopRecording(data, alsoSharing); };
}

// ---- MP3 --------------------------------------------------------------------------------

namespace {

struct WavData {
    int channels = 0;
    int rate = 0;
    QByteArray samples;  // 16-bit little-endian PCM, interleaved
};

quint32 Le32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 Le16(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint16(u[0] | u[1] << 8);
}

bool ReadWav(const QString& path, WavData* wav, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("not a RIFF/WAVE file");
        return false;
    }
    int bits = 0;
    bool haveData = false;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = Le32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = qMin<qsizetype>(size, bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            const quint16 tag = Le16(bytes.constData() + body);
            wav->channels = Le16(bytes.constData() + body + 2);
            wav->rate = int(Le32(bytes.constData() + body + 4));
            bits = Le16(bytes.constData() + body + 14);
            if (tag != 1 && tag != 0xFFFE) {
                *error = QStringLiteral("not PCM");
                return false;
            }
        } else if (id == "data") {
            // A recording cut short may leave the size unset: take what is there.
            wav->samples = bytes.mid(body, size == 0 || size == 0xFFFFFFFF ? bytes.size() - body : available);
            haveData = true;
        }
        at = body + size + (size & 1);
        if (size < 0 || at <= body - 8)
            break;
    }
    if (!haveData || bits != 16 || wav->channels < 1 || wav->channels > 2 || wav->rate <= 0) {
        *error = QStringLiteral("unsupported WAV format");
        return false;
    }
    return true;
}

} // namespace

bool EncodeWavToMp3(const QString& wavPath, const QString& mp3Path, QString* error)
{
    WavData wav;
    if (!ReadWav(wavPath, &wav, error))
        return false;
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame) {
        *error = QStringLiteral("the encoder cannot start");
        return false;
    }
    lame_set_in_samplerate(lame.get(), wav.rate);
    lame_set_num_channels(lame.get(), wav.channels);
    lame_set_mode(lame.get(), wav.channels == 1 ? MONO : STEREO);
    lame_set_quality(lame.get(), 5);
    if (lame_init_params(lame.get()) < 0) {
        *error = QStringLiteral("the encoder refused the format");
        return false;
    }
    const int frames = int(wav.samples.size() / (2 * wav.channels));
    std::vector<short> pcm(size_t(frames) * wav.channels);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = short(Le16(wav.samples.constData() + 2 * i));
    QByteArray out;
    constexpr int kChunk = 8192;
    std::vector<unsigned char> buffer(size_t(1.25 * kChunk + 7200));
    for (int done = 0; done < frames; done += kChunk) {
        const int n = qMin(kChunk, frames - done);
        const short* chunk = pcm.data() + size_t(done) * wav.channels;
        const int written = wav.channels == 1
                                ? lame_encode_buffer(lame.get(), chunk, nullptr, n, buffer.data(), int(buffer.size()))
                                : lame_encode_buffer_interleaved(lame.get(), const_cast<short*>(chunk), n, buffer.data(),
                                                                 int(buffer.size()));
        if (written < 0) {
            *error = QStringLiteral("encoding failed (%1)").arg(written);
            return false;
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), written);
    }
    const int tail = lame_encode_flush(lame.get(), buffer.data(), int(buffer.size()));
    if (tail > 0)
        out.append(reinterpret_cast<const char*>(buffer.data()), tail);
    QSaveFile file(mp3Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
