// Headset: one USB telephony headset or handset driven through the HID layer. Its hook switch,
// mute and redial buttons answer, place, end and decline calls, mute the microphone and
// redial; its LEDs show on-line, off-hook, ring and mute. Everything runs on the
// user-interface thread; only the LED reports go to a writer thread, because a write to a
// device can block.
#pragma once

#include <QString>

#include <functional>

/// What the headset asks of the windows; the main window installs them. An empty hook is skipped.
struct HeadsetHooks {
    /// Starts (periodMs) or stops the main window's poll timer, which calls HeadsetPoll.
    std::function<void(int periodMs)> startPoll;
    std::function<void()> stopPoll;
    /// CmainDlg::MakeCall.
    std::function<bool(const QString& number, bool video, bool rawNumber)> makeCall;
    /// CmainDlg::AnswerFirstRinging and CmainDlg::DeclineLastRinging.
    std::function<bool()> answerFirstRinging;
    std::function<bool()> declineLastRinging;
    /// Dialer::Dial with action 0: calls the number in the dialer.
    std::function<void(int action)> dial;
    /// Sets the dialer's microphone box to the opposite of muted and runs its handler
    /// (which mutes or unmutes and calls HidSetMute).
    std::function<void(bool muted)> muteMicrophone;
};

HeadsetHooks& headsetHooks();

/// Selects and opens the telephony device and starts the poll.
void HidOpenHeadset();
/// Stops the poll and closes the headset; resetLights switches the call lights off first.
void HidCloseHeadset(bool resetLights);
/// The call-state handling: calls are up, an incoming call rings.
void HidSetOffHookRing(bool offHook, bool ring);
/// The incoming-call handling.
void HidSetRing(bool ring);
/// The dialer's microphone mute.
void HidSetMute(bool mute);
/// Writes the LED reports; usages 0 and 0 write every LED.
void HidUpdateLeds(unsigned short first, unsigned short second);
/// One poll step (every 200 ms while the headset is open).
void HeadsetPoll();
/// True while a headset is open.
bool HeadsetOpen();
