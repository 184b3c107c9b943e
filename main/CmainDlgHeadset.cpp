// CmainDlg: what the headset asks of the windows, and the hooks through which the calls,
// the incoming-call windows and the dialer's mute reach the headset's lights.
#include "main/CmainDlg.h"

#include "engine/Headset.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/WindowHooks.h"

#include <QPointer>

// Fills the hook tables so that the headset code can poll, place, answer and decline calls and
// work the dialer, while ring and mute changes flow back the other way to the headset.
void CmainDlg::SetUpHeadset()
{
    // The hooks can be called after the window is gone: QPointer then reads as null, so the timer
    // hooks do nothing and the call hooks return false.
    QPointer<CmainDlg> self(this);
    HeadsetHooks& hooks = headsetHooks();
    hooks.startPoll = [self](int periodMs) {
        if (!self)
            return;
        self->SetTimer(IDT_HEADSET_POLL, periodMs, false);
        TestTrace::note(QStringLiteral("headset-poll on"));
    };
    hooks.stopPoll = [self] {
        if (!self)
            return;
        self->KillTimer(IDT_HEADSET_POLL);
        TestTrace::note(QStringLiteral("headset-poll off"));
    };
    hooks.makeCall = [self](const QString& number, bool video, bool rawNumber) {
        return self && self->MakeCall(number, video, rawNumber);
    };
    hooks.answerFirstRinging = [self] { return self && self->AnswerFirstRinging(); };
    hooks.declineLastRinging = [self] { return self && self->DeclineLastRinging(); };
    hooks.dial = [](int action) {
        // The dialer's table is looked up at each call, so the dialer may fill it in after this
        // set-up.
        if (dialerHooks().dial)
            dialerHooks().dial(action);
    };
    hooks.muteMicrophone = [](bool muted) {
        if (dialerHooks().setMicrophoneMute)
            dialerHooks().setMicrophoneMute(muted);
    };
    ringHooks().headsetLights = [](bool callsUp, bool ringing) { HidSetOffHookRing(callsUp, ringing); };
    ringHooks().headsetSetMute = [](bool muted) { HidSetMute(muted); };
}
