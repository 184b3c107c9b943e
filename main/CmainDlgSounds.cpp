// CmainDlg: the event sounds (one at a time, each end report tied to its own sound) and the
// DTMF entry for digits from outside.
#include "main/CmainDlg.h"

#include "engine/Dtmf.h"
#include "engine/EngineState.h"
#include "engine/EventSounds.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace {

struct EventSound {
    const char* file;  ///< one of the program's files (ProgramFilePath); null: the caller's
    bool once;
    bool inCall;       ///< the call device at kInCallLevel, else the ring device at volumeRing
};

// Indexed by the sound's id; id 1 is unused.
constexpr EventSound kSounds[] = {
    {nullptr, false, false},         // 0 custom ring tone
    {nullptr, true, false},          // 1 (none)
    {"msgin.wav", true, false},      // 2 message received
    {"msgout.wav", true, false},     // 3 message sent
    {"hangup.wav", true, true},      // 4 call ended
    {"ringtone.wav", false, false},  // 5 default ring tone
    {"ringing2.wav", true, true},    // 6 call waiting, auto-answer tone
    {"ringing.wav", true, true},     // 7 local ring-back
};
constexpr int kSoundCount = int(sizeof kSounds / sizeof kSounds[0]);
constexpr float kInCallLevel = 0.4f;

} // namespace

void CmainDlg::PlayEventSound(int id, const QString* file, std::function<void()> onEnd)
{
    if (id < 0 || id >= kSoundCount || id == 1)
        return;
    const EventSound& sound = kSounds[id];
    QString path;
    if (sound.file)
        path = ProgramFilePath(QString::fromLatin1(sound.file));
    else if (file)
        path = *file;
    PlayWavFile(path, sound.once, sound.inCall, std::move(onEnd));
    soundId = id;
}

void CmainDlg::PlayWavFile(const QString& path, bool once, bool inCall, std::function<void()> onEnd)
{
    if (!soundPlayer)
        soundPlayer = std::make_unique<EventSoundPlayer>(Stack());
    soundId = -1;
    if (!engineStarted) {
        soundPlayer->stop();
        if (once && onEnd)
            onEnd();
        return;
    }
    const float level = inCall ? kInCallLevel : RingLevel(appSettings.volumeRing);
    // While a call is up its device plays every sound (a ring or message sound too).
    const sip::PlayTarget target =
        inCall || CallsCount() > 0 ? sip::PlayTarget::Speaker : sip::PlayTarget::RingDevice;
    const quint64 generation = soundPlayer->play(path, target, once, level, std::move(onEnd));
    const QString outcome = generation ? QStringLiteral("playing")
                            : QFileInfo::exists(path) ? QStringLiteral("not-played")
                                                      : QStringLiteral("missing");
    TestTrace::note(QStringLiteral("sound %1 %2 %3 %4")
                        .arg(QFileInfo(path).fileName(), once ? QStringLiteral("once") : QStringLiteral("loop"),
                             inCall ? QStringLiteral("call") : QStringLiteral("ring"), outcome));
}

void CmainDlg::UseSoundPlayer(std::unique_ptr<EventSoundPlayer> player)
{
    soundPlayer = std::move(player);
}

void CmainDlg::StopSound()
{
    soundId = -1;
    if (soundPlayer)
        soundPlayer->stop();
}

void CmainDlg::StopEventSound(int id)
{
    if (soundId == id)
        StopSound();
}

void CmainDlg::OnPlayerStop(quint64 generation)
{
    if (!soundPlayer)
        return;
    if (soundPlayer->ended(generation))
        soundId = -1;
}

void CmainDlg::PostPlayerStop(int playerId)
{
    if (!soundPlayer)
        return;
    // The generation is read now: by the time the event arrives, another sound may play.
    if (const quint64 generation = soundPlayer->generationOf(playerId))
        QCoreApplication::postEvent(this, new PlayerStopEvent(generation));
}

void CmainDlg::SendDTMF(const QString& digits)
{
    // Only the selected tab's call: without one the digits are only played here.
    const int callId = GetCurrentCallId();
    TestTrace::note(QStringLiteral("dtmf %1 %2").arg(callId).arg(FilterDtmfDigits(digits)));
    DialDTMF(callId, digits);
}
