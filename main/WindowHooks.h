// What the main window's call handling and command language ask of the other windows: the
// messages window (its call tabs), the dialer and the incoming-call windows. Each window
// installs its hooks when it is created; an empty hook is logged and skipped, and the few
// that dialling cannot do without fall back to the stack directly (see CmainDlgCalls.cpp).
#pragma once

#include "sip/SipTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CallData;

/// A call tab as the hooks pass it around; owned by the messages window.
using CallTabHandle = void*;

struct MessagesWindowHooks {
    /// Finds or opens the tab of an address. findOnly: never opens one. Null when none.
    std::function<CallTabHandle(const QString& address, bool activate, const sip::CallInfo* info, CallData* data,
                                bool keepInBackground, bool findOnly, const QString& enteredText)>
        addTab;
    /// Adds a line to a tab's conversation; kind 2 is a call status line.
    std::function<void(CallTabHandle tab, const QString& text, int kind, bool quiet)> addMessage;
    /// The media status last stored in a tab (4: the call is gone), and storing it.
    std::function<int(CallTabHandle tab)> tabMediaStatus;
    std::function<void(CallTabHandle tab, int status)> setTabMediaStatus;
    /// The call-log key of a tab: number with address parameters and post-dial text, and name.
    std::function<void(CallTabHandle tab, QString* number, QString* name)> tabCallLogEntry;
    /// Stores the post-dial text of a tab.
    std::function<void(CallTabHandle tab, const QString& postDial)> setTabPostDial;
    /// Places the call of a tab just opened. True when the stack accepted it.
    std::function<bool(CallTabHandle tab, bool video)> startCall;
    /// The end of a call: its tab's buttons, the call log's duration.
    std::function<void(const sip::CallInfo& info, CallData* data)> onCallEnded;
    std::function<void(const sip::CallInfo& info, CallData* data)> updateCallButtons;
    std::function<void(const sip::CallInfo& info)> updateHoldButton;
    /// Automatic conference: merges every connected call.
    std::function<void()> onMergeAll;
    /// Number of tabs with a call.
    std::function<int()> getCallsCount;
    /// Call id of the selected tab, -1 when none or it has no call.
    std::function<int()> currentCallId;
    /// Sends a text to a number's conversation.
    std::function<void(const QString& number, const QString& message)> sendInstantMessage;
    /// 0 blind transfer, 1 attended transfer, 2 conference invite of number (on the selected
    /// call), 3 redirect of the ringing call callId. True when the action was started.
    std::function<bool(int action, const QString& number, int callId)> callAction;
    /// Holds or resumes the active call.
    std::function<void()> onHold;
    /// The transfer menu (false) or the conference menu (true) at the mouse position.
    std::function<void(bool conference)> showCallMenu;
    /// Sets the dialer's REC check from the selected call's recorder (data: its record, or
    /// null to look it up).
    std::function<void(CallData* data)> updateRecordButton;
};

/// What the other windows ask of the main window.
struct MainWindowHooks {
    /// Opens (or finds) the tab of a number, ready for a call. False when it is refused.
    std::function<bool(const QString& number, bool forCall, bool rawNumber)> openMessagesTab;
};

/// The dialer's entry points.
struct DialerHooks {
    std::function<void(const QString& digits, bool local)> sendDTMF;
    std::function<void(const QString& number)> addToHistory;
    std::function<void()> onMuteMicrophone, onMuteSpeaker, onMicrophoneUp, onMicrophoneDown, onSpeakerUp,
        onSpeakerDown;
    /// Re-applies the volume levels (after media became active).
    std::function<void()> applyLevels;
    /// Starts the level meters (a call's media became active); they stop by themselves.
    std::function<void()> startLevelMeters;
    /// Enables the call-recording button when calls are up.
    std::function<void(bool enable)> enableRecordButton;
    /// Checks the call-recording button while the active call records.
    std::function<void(bool recording)> setRecordChecked;
    /// Lights (or darkens) the voicemail button. The dialer reads the current state from
    /// CmainDlg::voicemailWaiting when it installs this.
    std::function<void(bool waiting)> setVoicemailIndicator;
    /// The selected call's state on the dialer's call row and CONF button.
    std::function<void(bool live, bool confirmed, bool held)> showCallState;
    /// Rebuilds the feature buttons after the current account changed.
    std::function<void()> rebuildButtonBar;
    /// Puts a number into the number box (unless it already begins it) and sets the call
    /// row; calls -1: counted.
    std::function<void(const QString& text, int calls)> setNumberText;
    /// Empties the number box (no selection) and sets the call row; calls -1: counted.
    std::function<void(int calls)> clearNumber;
    /// Calls the number box when the Call button is shown and enabled. @return whether it did
    std::function<bool()> dialFromCallButton;
    /// Dialer::Dial: 0 call, 1 video call, 2 message, with the number in the box.
    std::function<void(int action)> dial;
    /// Sets the microphone box to the opposite of muted and runs its handler (the headset's
    /// mute button).
    std::function<void(bool muted)> setMicrophoneMute;
};

/// The incoming-call windows, the sounds and the headset.
struct RingHooks {
    /// An incoming call stopped ringing: closes its window and stops the ring sound.
    /// wasConnected: the call had been connected (a hang-up sound may be playing).
    std::function<void(int callId, bool disconnected, bool wasConnected)> callStoppedRinging;
    /// True while an incoming-call window is open.
    std::function<bool()> anyRinging;
    std::function<void(bool callsUp, bool ringing)> headsetLights;
    /// Shows the microphone's mute state on the headset (its mute light and button state).
    std::function<void(bool muted)> headsetSetMute;
    /// Kills the auto-answer and forwarding timers of the call waiting for them, -1: of
    /// whichever call waits (a call connected), and clears the waiting call ids.
    std::function<void(int callId)> cancelAutoAnswerAndForward;
    /// Plays "ringing.wav" once (the local ring-back).
    std::function<void()> playRingback;
    /// Plays an event sound: 2 "msgin.wav", 3 "msgout.wav".
    std::function<void(int sound)> playEventSound;
};

class ContactEntry;

/// The contacts list's part in presence.
struct ContactsHooks {
    /// Stores a contact's presence (the contact named by its list identity) and shows it;
    /// false when the contact is gone, no longer asks for presence or is not subscribed.
    std::function<bool(std::uint64_t contactId, int presenceState, bool ringing, const QString& info)> setPresence;
    /// The name of the contact a caller's user part (or host) stands for, empty when none.
    std::function<QString(const QString& userOrHost)> findNameByNumber;
    /// One blink step: ringing contacts show the blank image while blankPhase is set, the
    /// others their own. Returns true while any listed contact rings.
    std::function<bool(bool blankPhase)> blinkRinging;
    /// A contact as the list shows it.
    struct Listed {
        ContactEntry* contact;
        QString name;
        QString number;
        bool starred;
    };
    /// The listed contacts in list order; clearFilter: empty the filter box first.
    std::function<std::vector<Listed>(bool clearFilter)> listedContacts;
};

/// The contact name for a caller's user part (or host), empty without a contacts list.
QString FindContactName(const QString& userOrHost);

MessagesWindowHooks& messagesWindowHooks();
MainWindowHooks& mainWindowHooks();
DialerHooks& dialerHooks();
RingHooks& ringHooks();
ContactsHooks& contactsHooks();
