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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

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
    if (rec.mp3)
        EncodeRecordingInBackground(rec.wavPath, rec.finalPath);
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
    if (!data || !StackRunning() || RecorderOf(data) != -1)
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
    if (StackRunning()) {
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
    if (StackRunning()) {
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

struct WavFormat {
    int channels = 0;
    int rate = 0;
    qint64 dataStart = 0;  // file offset of the samples (16-bit little-endian PCM, interleaved)
    qint64 dataSize = 0;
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

// Reads the chunk headers only; the samples stay in the file.
bool ReadWavFormat(QFile& file, WavFormat* wav, QString* error)
{
    const qint64 fileSize = file.size();
    QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("not a RIFF/WAVE file");
        return false;
    }
    int bits = 0;
    bool haveData = false;
    for (qint64 at = 12; at + 8 <= fileSize && !haveData;) {
        if (!file.seek(at))
            break;
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const qint64 size = Le32(chunk.constData() + 4);
        const qint64 body = at + 8;
        if (chunk.startsWith("fmt ") && size >= 16) {
            const QByteArray fmt = file.read(16);
            if (fmt.size() < 16)
                break;
            const quint16 tag = Le16(fmt.constData());
            wav->channels = Le16(fmt.constData() + 2);
            wav->rate = int(Le32(fmt.constData() + 4));
            bits = Le16(fmt.constData() + 14);
            if (tag != 1 && tag != 0xFFFE) {
                *error = QStringLiteral("not PCM");
                return false;
            }
        } else if (chunk.startsWith("data")) {
            // A recording cut short may leave the size unset: take what is there.
            wav->dataStart = body;
            wav->dataSize = size == 0 || size == 0xFFFFFFFF ? fileSize - body : qMin(size, fileSize - body);
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveData || bits != 16 || wav->channels < 1 || wav->channels > 2 || wav->rate <= 0) {
        *error = QStringLiteral("unsupported WAV format");
        return false;
    }
    return file.seek(wav->dataStart);
}

// One worker: recordings are encoded one after the other, away from the window's thread.
QThreadPool& EncodePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// A log line from the worker, written on the thread that owns the log.
void LogFromWorker(int level, const QString& text)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [level, text] { Log::write(level, "global", text); }, Qt::QueuedConnection);
}

} // namespace

bool EncodeWavToMp3(const QString& wavPath, const QString& mp3Path, QString* error)
{
    QFile in(wavPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    WavFormat wav;
    if (!ReadWavFormat(in, &wav, error))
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
    QSaveFile out(mp3Path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    // The samples are read and encoded a chunk at a time: a long call never sits in memory.
    constexpr int kChunk = 8192;  // frames
    const int frameBytes = 2 * wav.channels;
    std::vector<short> pcm(size_t(kChunk) * wav.channels);
    std::vector<unsigned char> buffer(size_t(1.25 * kChunk + 7200));
    auto put = [&](int written) {
        if (written < 0) {
            *error = QStringLiteral("encoding failed (%1)").arg(written);
            return false;
        }
        if (out.write(reinterpret_cast<const char*>(buffer.data()), written) != written) {
            *error = out.errorString();
            return false;
        }
        return true;
    };
    for (qint64 left = wav.dataSize; left >= frameBytes;) {
        const QByteArray bytes = in.read(qMin<qint64>(left, qint64(kChunk) * frameBytes));
        const int n = int(bytes.size() / frameBytes);
        if (n == 0)
            break;  // the file ended early: keep what was read
        left -= bytes.size();
        for (size_t i = 0; i < size_t(n) * wav.channels; ++i)
            pcm[i] = short(Le16(bytes.constData() + 2 * i));
        const int written = wav.channels == 1
                                ? lame_encode_buffer(lame.get(), pcm.data(), nullptr, n, buffer.data(), int(buffer.size()))
                                : lame_encode_buffer_interleaved(lame.get(), pcm.data(), n, buffer.data(),
                                                                 int(buffer.size()));
        if (!put(written))
            return false;
    }
    if (!put(lame_encode_flush(lame.get(), buffer.data(), int(buffer.size()))))
        return false;
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

void EncodeRecordingInBackground(const QString& wavPath, const QString& mp3Path)
{
    EncodePool().start([wavPath, mp3Path] {
        QString error;
        if (!EncodeWavToMp3(wavPath, mp3Path, &error)) {
            // The WAV stays: the recording is not lost.
            LogFromWorker(1, QStringLiteral("MP3 encoding of %1 failed: %2; the WAV is kept").arg(wavPath, error));
            return;
        }
        // Only a complete MP3 replaces the WAV.
        QFile::remove(wavPath);
        LogFromWorker(3, QStringLiteral("Recording %1 encoded").arg(mp3Path));
    });
}

bool WaitForRecordingEncodes(int timeoutMs)
{
    return EncodePool().waitForDone(timeoutMs);
}
