// sip::Stack media: codecs, sound devices and the sound-file fallback, levels, players,
// local tones and the local conference.
#include "platform/Log.h"
#include "sip/StackImpl.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <ortp/payloadtype.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace sip {

namespace {

// "name/rate/channels" for audio, "name/rate" for video. G722 samples at 16 kHz though
// its RTP clock says 8000: it goes by its sampling rate, as the program's settings do.
QString payloadId(const LinphonePayloadType* pt)
{
    const QString name = fromUtf8(linphone_payload_type_get_mime_type(pt));
    int rate = linphone_payload_type_get_clock_rate(pt);
    // G722 with one channel and a clock of 8000 thus becomes "G722/16000/1", while PCMU with the
    // same clock stays "PCMU/8000/1".
    if (name.compare(QLatin1String("G722"), Qt::CaseInsensitive) == 0 && rate == 8000)
        rate = 16000;
    if (linphone_payload_type_get_type(pt) == PAYLOAD_VIDEO)
        return QStringLiteral("%1/%2").arg(name).arg(rate);
    return QStringLiteral("%1/%2/%3").arg(name).arg(rate).arg(linphone_payload_type_get_channels(pt));
}

// The whole id takes part, not just the name: "opus/48000/1" does not match a payload that
// payloadId renders as "opus/48000/2".
bool sameCodec(const LinphonePayloadType* pt, const QString& id)
{
    // Ids compare without case on the name, as SDP does.
    return payloadId(pt).compare(id, Qt::CaseInsensitive) == 0;
}

// The caller owns the returned list cells and gives them back with freePayloads. The payload types
// in them are borrowed: one that must outlive the list needs a reference of its own, as
// findPayload takes.
bctbx_list_t* payloads(LinphoneCore* core, bool video)
{
    return video ? linphone_core_get_video_payload_types(core) : linphone_core_get_audio_payload_types(core);
}

// The list is ours, its payload types are not.
void freePayloads(bctbx_list_t* list)
{
    bctbx_list_free(list);
}

// The payload with that id in the list (as the list holds it: no reference of its own), or
// null. A reference taken and dropped would destroy it while the list still names it.
LinphonePayloadType* findPayloadIn(bctbx_list_t* list, const QString& id)
{
    // An empty list is a null pointer, so the loop is skipped and the result is null. If two
    // payloads render to the same id, the first in the list wins.
    for (bctbx_list_t* it = list; it; it = it->next)
        if (sameCodec(static_cast<LinphonePayloadType*>(it->data), id))
            return static_cast<LinphonePayloadType*>(it->data);
    return nullptr;
}

// The payload with that id (a new reference), or null.
LinphonePayloadType* findPayload(LinphoneCore* core, const QString& id, bool video)
{
    bctbx_list_t* list = payloads(core, video);
    LinphonePayloadType* found = findPayloadIn(list, id);
    // The reference has to be taken while the list still exists; the caller drops it with
    // linphone_payload_type_unref.
    if (found)
        linphone_payload_type_ref(found);
    freePayloads(list);
    return found;
}

// The library measures in dBm0; levels go out on the companded scale of a mu-law byte
// (16 steps for every 6 dB, 127 near full scale), so quiet speech still moves a meter.
unsigned levelFromDb(float db)
{
    // A NaN would pass through std::clamp unchanged, and converting it to unsigned is undefined;
    // minus infinity, a plausible reading for silence, comes out as 0 as well.
    if (!std::isfinite(db))
        return 0;
    // 0 dB gives 117 and -6.02 dB gives 101. The result reaches 0 at about -44 dB and is cut at
    // 127 from about +3.8 dB upwards.
    const double level = 117.0 + db * 16.0 / 6.02;
    return static_cast<unsigned>(std::clamp(level, 0.0, 127.0));
}

} // namespace

// ---- codecs ---------------------------------------------------------------------------

std::vector<CodecInfo> listCodecs(Stack::Impl* d, bool video)
{
    // Shared by the audio and video listings. The entries come in the stack's current order, which
    // is the order applyCodecOrder last set, and a stopped stack gives an empty vector.
    std::vector<CodecInfo> result;
    if (!d->running)
        return result;
    const auto& priorities = video ? d->videoPriorities : d->audioPriorities;
    bctbx_list_t* list = payloads(d->core, video);
    int position = 0;
    for (bctbx_list_t* it = list; it; it = it->next, ++position) {
        auto* pt = static_cast<LinphonePayloadType*>(it->data);
        CodecInfo info;
        info.id = payloadId(pt);
        // The maps are keyed by the lower-case id, as storePriority writes them, so the lookup has
        // to fold case too.
        auto p = priorities.find(info.id.toLower());
        // A priority the program set is reported as stored. For other codecs one is made up from
        // the position in the list: an enabled codec in first place reports 128, in fifth place
        // 124, and from position 127 on it stays at 1, because 0 means disabled. Disabled codecs
        // still count as a position.
        if (p != priorities.end())
            info.priority = p->second;
        else
            info.priority = linphone_payload_type_enabled(pt) ? std::max(1, 128 - position) : 0;
        // The description is a string the caller must free, so it is copied into a QString before
        // bctbx_free.
        char* description = linphone_payload_type_get_description(pt);
        info.description = fromUtf8(description);
        bctbx_free(description);
        result.push_back(info);
    }
    freePayloads(list);
    return result;
}

std::vector<CodecInfo> Stack::enumCodecs() const
{
    return listCodecs(d.get(), false);
}

std::vector<CodecInfo> Stack::enumVideoCodecs() const
{
    return listCodecs(d.get(), true);
}

// Turns the stored priorities into what the core understands: an ordered payload list plus an
// enabled flag per codec. It reads the current list, gives each payload a sort key, sorts, and
// hands the new list back. It does not check running itself; the callers in this file do that
// before they call it.
void Stack::Impl::applyCodecOrder(bool video)
{
    const auto& priorities = video ? videoPriorities : audioPriorities;
    bctbx_list_t* list = payloads(core, video);
    std::vector<std::pair<int, LinphonePayloadType*>> order;
    int position = 0;
    for (bctbx_list_t* it = list; it; it = it->next, ++position) {
        auto* pt = static_cast<LinphonePayloadType*>(it->data);
        auto p = priorities.find(payloadId(pt).toLower());
        // Codecs the program never named keep their place behind the ones it did.
        int prio = p != priorities.end() ? p->second * 1000 : (linphone_payload_type_enabled(pt) ? 1000 - position : -position);
        // A codec set to priority 5 sorts at 5000. One without a stored priority at position 3
        // sorts at 997 when enabled and at -3 when disabled, and one set to 0 sorts at 0. The
        // factor 1000 leaves room for positions between two neighbouring priorities.
        order.emplace_back(prio, pt);
        // The flag changes just for codecs with a stored priority; the others keep the state the
        // library gave them.
        if (p != priorities.end())
            linphone_payload_type_enable(pt, p->second > 0 ? TRUE : FALSE);
    }
    // Highest key first. The sort must be stable so that codecs of equal priority keep their
    // present order: two codecs both set to 128 get 128000 each and are not swapped by a later,
    // unrelated change.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    bctbx_list_t* sorted = nullptr;
    for (const auto& entry : order)
        sorted = bctbx_list_append(sorted, entry.second);
    if (video)
        linphone_core_set_video_payload_types(core, sorted);
    else
        linphone_core_set_audio_payload_types(core, sorted);
    // Both calls free list cells, not payload types. The list read at the start goes last, since
    // the sorted one was built from the payload pointers borrowed from it.
    bctbx_list_free(sorted);
    freePayloads(list);
}

// Stores a priority without applying the order (the callers apply it once). The codec is
// looked up in list, the stack's current payloads.
static int storePriority(Stack::Impl* d, bctbx_list_t* list, const QString& id, int priority, bool video)
{
    // Looking the id up first keeps unknown codecs out of the priority maps: an id the stack does
    // not list is refused and nothing is stored.
    const LinphonePayloadType* pt = findPayloadIn(list, id);
    if (!pt)
        return ErrNotFound;
    // L16 crashes the media thread of this stack: never offer it.
    const bool forbidden = QString::fromUtf8(linphone_payload_type_get_mime_type(pt)).compare(QLatin1String("L16"), Qt::CaseInsensitive) == 0;
    // Priority 0 still passes for L16, so it can be switched off. What passes is stored under the
    // lower-case id that listCodecs and applyCodecOrder search for, with negative values raised to
    // 0.
    if (forbidden && priority > 0)
        return ErrNotSupported;
    (video ? d->videoPriorities : d->audioPriorities)[id.toLower()] = std::max(0, priority);
    return Success;
}

// Common path for one codec, audio or video. The list is released before applyCodecOrder runs, as
// that reads a list of its own, and a refused id or priority leaves the order untouched.
static int setPriority(Stack::Impl* d, const QString& id, int priority, bool video)
{
    if (!d->running)
        return ErrNotInitialized;
    bctbx_list_t* list = payloads(d->core, video);
    const int status = storePriority(d, list, id, priority, video);
    freePayloads(list);
    if (status == Success)
        d->applyCodecOrder(video);
    return status;
}

// Sets several audio priorities with a single reordering at the end. A bad entry does not stop the
// rest: with an unknown id followed by a good one, the good one takes effect and the result is
// still ErrNotFound. When several entries fail, the status of the last failure is returned.
int Stack::setCodecPriorities(const std::vector<std::pair<QString, int>>& priorities)
{
    if (!d->running)
        return ErrNotInitialized;
    int status = Success;
    bool stored = false;
    bctbx_list_t* list = payloads(d->core, false);
    for (const auto& [id, priority] : priorities) {
        const int one = storePriority(d.get(), list, id, priority, false);
        stored = stored || one == Success;
        if (one != Success)
            status = one;
    }
    freePayloads(list);
    // Tests stored rather than status, so that the good entries of a partly failed batch are
    // applied too.
    if (stored)
        d->applyCodecOrder(false);
    return status;
}

int Stack::setCodecPriority(const QString& codecId, int priority)
{
    return setPriority(d.get(), codecId, priority, false);
}

int Stack::setVideoCodecPriority(const QString& codecId, int priority)
{
    return setPriority(d.get(), codecId, priority, true);
}

// Tells whether the stack lists the audio codec, not whether it is enabled: a codec at priority 0
// still gives true.
bool Stack::hasCodec(const QString& codecId) const
{
    if (!d->running)
        return false;
    LinphonePayloadType* pt = findPayload(d->core, codecId, false);
    if (!pt)
        return false;
    linphone_payload_type_unref(pt);
    return true;
}

// The bitrate is set on the payload type itself, not in the priority maps, so no reordering
// follows. The reference from findPayload is dropped once the value is set.
static int setBitrate(Stack::Impl* d, const QString& id, int kbps, bool video)
{
    if (!d->running)
        return ErrNotInitialized;
    LinphonePayloadType* pt = findPayload(d->core, id, video);
    if (!pt)
        return ErrNotFound;
    linphone_payload_type_set_normal_bitrate(pt, kbps);
    linphone_payload_type_unref(pt);
    return Success;
}

int Stack::setCodecBitrate(const QString& codecId, int kbps)
{
    return setBitrate(d.get(), codecId, kbps, false);
}

int Stack::setCodecFmtp(const QString& codecId, const QString& fmtp)
{
    if (!d->running)
        return ErrNotInitialized;
    LinphonePayloadType* pt = findPayload(d->core, codecId, false);
    if (!pt)
        return ErrNotFound;
    // The temporary UTF-8 array lives until the end of this statement, which covers the library
    // call but nothing after it.
    linphone_payload_type_set_recv_fmtp(pt, fmtp.toUtf8().constData());
    linphone_payload_type_unref(pt);
    return Success;
}

QString Stack::codecFmtp(const QString& codecId) const
{
    if (!d->running)
        return {};
    LinphonePayloadType* pt = findPayload(d->core, codecId, false);
    if (!pt)
        return {};
    // The text is copied into a QString before the reference is dropped, because the returned
    // pointer belongs to the payload type.
    const QString fmtp = fromUtf8(linphone_payload_type_get_recv_fmtp(pt));
    linphone_payload_type_unref(pt);
    return fmtp;
}

int Stack::setVideoCodecBitrate(const QString& codecId, int kbps)
{
    return setBitrate(d.get(), codecId, kbps, true);
}

// A stopped stack and an unknown codec both give 0, so a caller cannot tell them apart by the
// result.
int Stack::videoCodecBitrate(const QString& codecId) const
{
    if (!d->running)
        return 0;
    LinphonePayloadType* pt = findPayload(d->core, codecId, true);
    if (!pt)
        return 0;
    const int rate = linphone_payload_type_get_normal_bitrate(pt);
    linphone_payload_type_unref(pt);
    return rate;
}

// ---- sound devices --------------------------------------------------------------------

namespace {

// Defines the device indexes used throughout this section: an index is a position in this vector
// at the time of the call. A number from enumSoundDevices therefore fits the later setters as long
// as the library's device list has not changed in between. The caller must pass the vector to
// release.
std::vector<LinphoneAudioDevice*> devices(LinphoneCore* core)
{
    std::vector<LinphoneAudioDevice*> result;
    bctbx_list_t* list = linphone_core_get_extended_audio_devices(core);
    // Each device gets a reference of its own here, since freeing the list with its data drops the
    // one the list held.
    for (bctbx_list_t* it = list; it; it = it->next)
        result.push_back(linphone_audio_device_ref(static_cast<LinphoneAudioDevice*>(it->data)));
    bctbx_list_free_with_data(list, reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return result;
}

void release(std::vector<LinphoneAudioDevice*>& list)
{
    for (LinphoneAudioDevice* device : list)
        linphone_audio_device_unref(device);
    list.clear();
}

// The stack lists ALSA's "default" device with both capabilities even where nothing is
// behind it: a card in /proc/asound, or a sound server's socket, says there is sound.
bool hasSoundCard()
{
    // Looks for signs of sound without opening a device. The kernel's list decides first; a file
    // that is empty or says "no soundcards" falls through to the sound servers' sockets.
    QFile cards(QStringLiteral("/proc/asound/cards"));
    if (cards.open(QIODevice::ReadOnly)) {
        const QByteArray text = cards.readAll();
        if (!text.trimmed().isEmpty() && !text.contains("no soundcards"))
            return true;
    }
    // The sockets are tested for existence, not for a server that answers. Without XDG_RUNTIME_DIR
    // the kernel's card list alone decides.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty()
           && (QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
               || QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")));
}

} // namespace

// Chooses between real devices and sound files. The result in soundFiles steers the rest of this
// file: while it is set, the device setters return Success without doing anything, and players on
// a device are refused.
void Stack::Impl::setupSound()
{
    QString play = config.soundPlayFile;
    QString record = config.soundRecordFile;
    // The environment counts when the configuration names neither file. If it names just a record
    // file, VESKARA_SOUND_PLAY is ignored and the play side is silent.
    if (play.isEmpty() && record.isEmpty()) {
        play = qEnvironmentVariable("VESKARA_SOUND_PLAY");
        record = qEnvironmentVariable("VESKARA_SOUND_RECORD");
    }
    // One file is enough to switch both directions over: with a record file alone, playback no
    // longer goes to the sound card either.
    soundFiles = !hasSoundCard() || !play.isEmpty() || !record.isEmpty();
    linphone_core_set_use_files(core, soundFiles ? TRUE : FALSE);
    // With files for sound nothing hears the library's own tones (call end, busy, errors):
    // their stream would only hold up the next call while it is torn down.
    linphone_config_set_int(linphone_core_get_config(core), "sound", "tone_indications", soundFiles ? 0 : 1);
    // A missing play file means silence; never a device file the stack would read without end.
    linphone_core_set_play_file(core, play.isEmpty() || !QFileInfo(play).isFile() ? nullptr : play.toUtf8().constData());
    // Unlike the play file, the record path is passed on without an existence check, since a file
    // to be written need not exist beforehand.
    linphone_core_set_record_file(core, record.isEmpty() ? nullptr : record.toUtf8().constData());
}

// While the factory knows a Matroska recorder, every call's audio stream builds one behind a
// resampler and an Opus encoder, and its mixer feeds them silence for the whole call even when
// nothing records: a few percent of a core per call. Calls record into WAV files only (the
// stream's plain file recorder, which stays), so the Matroska recorder leaves the factory.
void Stack::Impl::dropSilentCallRecorder()
{
    // Streams are built from what the factory lists, so this has to run before the first call's
    // audio stream is created. The descriptor is unlinked from the list and not freed; if the
    // factory or the recorder is absent, nothing changes.
    MSFactory* factory = linphone_core_get_ms_factory(core);
    MSFilterDesc* desc = factory ? ms_factory_lookup_filter_by_id(factory, MS_MKV_RECORDER_ID) : nullptr;
    if (desc)
        factory->desc_list = bctbx_list_remove(factory->desc_list, desc);
}

std::vector<SoundDevice> Stack::enumSoundDevices() const
{
    std::vector<SoundDevice> result;
    if (!d->running)
        return result;
    auto list = devices(d->core);
    for (size_t i = 0; i < list.size(); ++i) {
        SoundDevice dev;
        dev.index = static_cast<int>(i);
        dev.name = fromUtf8(linphone_audio_device_get_device_name(list[i]));
        // The channel counts are capability marks: 1 means the device can record (or play), 0 that
        // it cannot. They say nothing about mono or stereo.
        dev.inputChannels = linphone_audio_device_has_capability(list[i], LinphoneAudioDeviceCapabilityRecord) ? 1 : 0;
        dev.outputChannels = linphone_audio_device_has_capability(list[i], LinphoneAudioDeviceCapabilityPlay) ? 1 : 0;
        result.push_back(dev);
    }
    release(list);
    return result;
}

// A negative index leaves that direction as it is. The two directions are handled independently:
// with capture index 99 on a machine with three devices and playback index 0, playback is switched
// and the result is ErrNotFound.
int Stack::setSoundDevices(int captureIndex, int playbackIndex)
{
    if (!d->running)
        return ErrNotInitialized;
    if (d->soundFiles)
        return Success;
    auto list = devices(d->core);
    int rc = Success;
    auto idOf = [&](int index) -> QByteArray {
        if (index < 0 || index >= static_cast<int>(list.size()))
            return {};
        return QByteArray(linphone_audio_device_get_id(list[index]));
    };
    // Both ids are copied into byte arrays before either device is changed, so an empty array can
    // stand for "no such index" from here on.
    const QByteArray capture = idOf(captureIndex);
    const QByteArray playback = idOf(playbackIndex);
    if ((captureIndex >= 0 && capture.isEmpty()) || (playbackIndex >= 0 && playback.isEmpty()))
        rc = ErrNotFound;
    if (!capture.isEmpty())
        linphone_core_set_capture_device(d->core, capture.constData());
    if (!playback.isEmpty())
        linphone_core_set_playback_device(d->core, playback.constData());
    release(list);
    return rc;
}

int Stack::soundDevices(int* captureIndex, int* playbackIndex) const
{
    if (!d->running)
        return ErrNotInitialized;
    *captureIndex = -1;
    *playbackIndex = -2;
    // With sound files in use the outputs keep their starting values of -1 for capture and -2 for
    // playback. The same happens further down when the library's current device is not in the
    // list.
    if (d->soundFiles)
        return Success;
    const QByteArray capture = QByteArray(linphone_core_get_capture_device(d->core));
    const QByteArray playback = QByteArray(linphone_core_get_playback_device(d->core));
    auto list = devices(d->core);
    // Capture and playback are compared separately because one device can serve both; then both
    // outputs get the same index.
    for (size_t i = 0; i < list.size(); ++i) {
        const QByteArray id(linphone_audio_device_get_id(list[i]));
        if (id == capture)
            *captureIndex = static_cast<int>(i);
        if (id == playback)
            *playbackIndex = static_cast<int>(i);
    }
    release(list);
    return Success;
}

// Here a negative index is an error, unlike in setSoundDevices: the status starts as ErrNotFound
// and changes just for an index in range. ErrInvalidArg means the library refused a device that
// does exist.
int Stack::setRingDevice(int playbackIndex)
{
    if (!d->running)
        return ErrNotInitialized;
    if (d->soundFiles)
        return Success;
    auto list = devices(d->core);
    int rc = ErrNotFound;
    if (playbackIndex >= 0 && playbackIndex < static_cast<int>(list.size()))
        rc = linphone_core_set_ringer_device(d->core, linphone_audio_device_get_id(list[playbackIndex])) == 0
                 ? Success
                 : ErrInvalidArg;
    release(list);
    return rc;
}

// A reload can reorder the devices, so indexes obtained earlier should be read again with
// enumSoundDevices.
void Stack::reloadSoundDevices()
{
    if (d->running)
        linphone_core_reload_sound_devices(d->core);
}

bool Stack::usingSoundFiles() const
{
    return d->soundFiles;
}

// ---- levels -----------------------------------------------------------------------------

int Stack::setCaptureLevel(float factor)
{
    if (!d->running)
        return ErrNotInitialized;
    d->captureLevel = factor;
    // A factor of 0 has no value in decibels (its logarithm is minus infinity), so it mutes the
    // microphone and leaves the gain alone. Otherwise 0.5 becomes about -6 dB, 1 becomes 0 dB and
    // 2 about +6 dB.
    linphone_core_enable_mic(d->core, factor > 0.0f ? TRUE : FALSE);
    if (factor > 0.0f)
        linphone_core_set_mic_gain_db(d->core, 20.0f * std::log10(factor));
    return Success;
}

int Stack::setCallPlaybackLevel(int callId, float factor)
{
    CallSlot* s = nullptr;
    // This form relies on Success being 0: a nonzero status leaves the function before the slot
    // pointer is used.
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // As with the microphone, a factor of 0 or less mutes and a positive one unmutes, but here the
    // gain is passed as the plain factor, not in decibels.
    linphone_call_set_speaker_muted(s->call, factor <= 0.0f ? TRUE : FALSE);
    if (factor > 0.0f)
        linphone_call_set_speaker_volume_gain(s->call, factor);
    // Kept in the slot because callPlaybackLevel answers from there and does not ask the library.
    s->playbackLevel = factor;
    return Success;
}

float Stack::captureLevel() const
{
    return d->running ? d->captureLevel : 0.0f;
}

int Stack::callPlaybackLevel(int callId, float* factor) const
{
    // On either error the caller's factor is left as it was.
    if (!d->running)
        return ErrNotInitialized;
    const CallSlot* s = d->slot(callId);
    if (!s)
        return ErrNotFound;
    *factor = s->playbackLevel;
    return Success;
}

int Stack::setCaptureDeviceVolume(int)
{
    return d->running ? ErrNotSupported : ErrNotInitialized;
}

int Stack::callSignalLevels(int callId, SignalLevels* levels) const
{
    if (!d->running)
        return ErrNotInitialized;
    const CallSlot* s = d->slot(callId);
    if (!s)
        return ErrNotFound;
    // Without media there is no stream to measure, so the volumes are not asked for and levels
    // stays unwritten.
    if (d->mediaStatusOf(callId) == MediaStatus::None)
        return ErrInvalidOp;
    // The volume of what is played out is the received side, the volume of what is recorded is the
    // sent side; levelFromDb brings both to 0..127.
    levels->rx = levelFromDb(linphone_call_get_play_volume(s->call));
    levels->tx = levelFromDb(linphone_call_get_record_volume(s->call));
    return Success;
}

// ---- players and tones --------------------------------------------------------------------

namespace {

void playerEof(LinphonePlayer* player)
{
    // The user data is the Impl that playerCreate stored in these callbacks.
    auto* d = static_cast<Stack::Impl*>(linphone_player_cbs_get_user_data(linphone_player_get_current_callbacks(player)));
    // The end may be signalled from a media thread: hand it to the stack's thread.
    QMetaObject::invokeMethod(&d->context, [d, player] { d->onPlayerEof(player); }, Qt::QueuedConnection);
}

} // namespace

// Runs on the stack's thread, queued by playerEof. The player is searched for by its address, so
// an end that arrives after playerDestroy has removed the slot finds nothing and is ignored.
void Stack::Impl::onPlayerEof(LinphonePlayer* player)
{
    for (auto& [id, p] : players) {
        if (p.player != player)
            continue;
        if (p.once) {
            // id refers into the map, and the program may call playerDestroy from its callback,
            // which erases that entry. The copy outlives this, and the return after the callback
            // keeps the loop from stepping on from an erased entry.
            const int playerId = id;
            if (config.callbacks.onPlayerEof)
                config.callbacks.onPlayerEof(playerId);
        } else {
            // A repeating player is rewound and started again without telling the program; it goes
            // on until playerDestroy.
            linphone_player_seek(player, 0);
            linphone_player_start(player);
        }
        return;
    }
}

// Gets a player from the call or creates one on a device, hooks up the end-of-file callback, opens
// the file, starts it and files it under a new id. level has an effect on device players alone.
// The player stays in the table after its file has ended, until playerDestroy removes it.
int Stack::playerCreate(const QString& wavPath, PlayTarget target, int callId, bool once, float level,
                        int* playerId)
{
    // Set before the first check, so that the caller reads -1 on each failure below. A null
    // playerId is allowed.
    if (playerId)
        *playerId = -1;
    if (!d->running)
        return ErrNotInitialized;
    if (!QFileInfo(wavPath).isFile())
        return ErrFile;
    LinphonePlayer* player = nullptr;
    if (target == PlayTarget::Call) {
        CallSlot* s = d->slot(callId);
        if (!s)
            return ErrNotFound;
        player = linphone_call_get_player(s->call);
        if (!player)
            return ErrInvalidOp;
        // The call's player belongs to the call, whereas the local player created below comes with
        // a reference for us. Taking one here lets the error path and playerDestroy drop exactly
        // one in both cases.
        linphone_player_ref(player);
    } else {
        if (d->soundFiles)
            return ErrNotSupported;     // no sound card to play on
        const char* device = target == PlayTarget::RingDevice ? linphone_core_get_ringer_device(d->core)
                                                              : linphone_core_get_playback_device(d->core);
        player = linphone_core_create_local_player(d->core, device, nullptr, nullptr);
        if (!player)
            return ErrInvalidOp;
    }
    LinphonePlayerCbs* cbs = linphone_factory_create_player_cbs(linphone_factory_get());
    linphone_player_cbs_set_eof_reached(cbs, playerEof);
    linphone_player_cbs_set_user_data(cbs, d.get());
    linphone_player_add_callbacks(player, cbs);
    if (linphone_player_open(player, wavPath.toUtf8().constData()) != 0) {
        // Undoes the steps above, so a file that cannot be opened leaves neither callbacks nor
        // references behind.
        linphone_player_remove_callbacks(player, cbs);
        linphone_player_cbs_unref(cbs);
        linphone_player_unref(player);
        return ErrFile;
    }
    // A call's player has no gain of its own (the library leaves that function empty).
    if (target != PlayTarget::Call)
        linphone_player_set_volume_gain(player, level);
    // Starting before the slot is stored loses nothing: playerEof queues the end to the stack's
    // thread, where it is handled after this function has returned and the slot is in place.
    linphone_player_start(player);
    const int id = d->nextPlayerId++;
    d->players[id] = PlayerSlot{player, cbs, once};
    if (playerId)
        *playerId = id;
    return Success;
}

int Stack::playerDestroy(int playerId)
{
    auto it = d->players.find(playerId);
    if (it == d->players.end())
        return ErrNotFound;
    // The slot is copied because erasing destroys the map's own. The entry goes first, so an end
    // still queued for this player no longer finds it.
    PlayerSlot p = it->second;
    d->players.erase(it);
    // Without a core the player is not closed or unhooked, but our two references are dropped all
    // the same. There is deliberately no test of running here, so players can also be destroyed
    // while the stack is not running.
    if (d->core) {
        linphone_player_close(p.player);
        linphone_player_remove_callbacks(p.player, p.cbs);
    }
    linphone_player_cbs_unref(p.cbs);
    linphone_player_unref(p.player);
    return Success;
}

void Stack::Impl::stopPlayers()
{
    // playerDestroy erases the entry it is given, so the loop takes the first one anew each time;
    // an iterator kept across the call would be invalid.
    while (!players.empty())
        owner->playerDestroy(players.begin()->first);
}

int Stack::playLocalDtmf(char digit, int durationMs)
{
    if (!d->running)
        return ErrNotInitialized;
    Log::write(3, "global", QStringLiteral("Local key tone %1").arg(QLatin1Char(digit)));
    linphone_core_play_dtmf(d->core, digit, durationMs);
    return Success;
}

void Stack::stopLocalTones()
{
    if (d->running)
        linphone_core_stop_dtmf(d->core);
}

// ---- local conference ---------------------------------------------------------------------

int Stack::conferenceAdd(int callId)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // The library crashes whenever a call leaves the conference (taken out, hung up, the
    // conference ended) unless the call's account has a contact the registrar confirmed:
    // calls of a serverless account, and calls of no account, stay out of it.
    LinphoneAccount* account = s->accountId >= 0 ? d->accounts[s->accountId].account : nullptr;
    // This is tested before a conference is created, so a refused call does not leave an empty one
    // behind.
    if (!account || !linphone_account_get_contact_address(account))
        return ErrNotSupported;
    // The first call added creates the conference, later ones join it. It carries audio only, with
    // the local user as a participant.
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    if (!conference) {
        LinphoneConferenceParams* params = linphone_core_create_conference_params(d->core);
        linphone_conference_params_enable_video(params, FALSE);
        linphone_conference_params_enable_local_participant(params, TRUE);
        conference = linphone_core_create_conference_with_params(d->core, params);
        linphone_conference_params_unref(params);
        if (!conference)
            return ErrInvalidOp;
        linphone_conference_unref(conference);   // the core keeps it
    }
    // Adding a call twice is harmless: one already in a conference reports Success and is not
    // added again.
    if (linphone_call_get_conference(s->call))
        return Success;
    if (linphone_conference_add_participant(conference, s->call) < 0)
        return ErrInvalidOp;
    // A held call joins the mix: take it off hold.
    const LinphoneCallState state = linphone_call_get_state(s->call);
    // Paused is a hold made on our side. A call held by the remote party is in a different state
    // and is left alone, as resuming is not ours to do there.
    if (state == LinphoneCallStatePaused)
        linphone_call_resume(s->call);
    return Success;
}

int Stack::conferenceRemove(int callId)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // A call outside a conference counts as already removed, so repeating the request gives
    // Success.
    if (!linphone_call_get_conference(s->call))
        return Success;
    return linphone_core_remove_from_conference(d->core, s->call) == 0 ? Success : ErrInvalidOp;
}

int Stack::conferenceEnter()
{
    if (!d->running)
        return ErrNotInitialized;
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    // A missing conference and a refusal by the library both give ErrInvalidOp here and in
    // conferenceLeave; the recording functions below report a missing one as ErrNotFound instead.
    return conference && linphone_conference_enter(conference) == 0 ? Success : ErrInvalidOp;
}

int Stack::conferenceLeave()
{
    if (!d->running)
        return ErrNotInitialized;
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    return conference && linphone_conference_leave(conference) == 0 ? Success : ErrInvalidOp;
}

int Stack::conferenceSize() const
{
    if (!d->running)
        return 0;
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    return conference ? linphone_conference_get_participant_count(conference) : 0;
}

int Stack::conferenceStartRecording(const QString& wavPath)
{
    if (!d->running)
        return ErrNotInitialized;
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    if (!conference)
        return ErrNotFound;
    // A refusal by the library is reported as ErrFile whatever its cause, since it returns no more
    // than a failure code.
    return linphone_conference_start_recording(conference, wavPath.toUtf8().constData()) == 0 ? Success : ErrFile;
}

int Stack::conferenceStopRecording()
{
    if (!d->running)
        return ErrNotInitialized;
    LinphoneConference* conference = linphone_core_get_conference(d->core);
    if (!conference)
        return ErrNotFound;
    return linphone_conference_stop_recording(conference) == 0 ? Success : ErrInvalidOp;
}

} // namespace sip
