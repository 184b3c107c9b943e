// Ids and periods of the main window's timers.
#pragma once

enum : int {
    IDT_IDLE = 1308,              ///< 5000 ms, periodic: idle detection
    IDT_RINGBACK = 1309,          ///< 4500 ms, periodic: ring-back sound again
    IDT_CALL_CLOCK = 1312,        ///< 1000 ms, periodic: the call clock
    IDT_BUDDY_BLINK = 1313,       ///< 500 ms, periodic: ringing contacts blink
    IDT_DIRECTORY_RELOAD = 1314,  ///< the directory's refresh time
    IDT_CALLS_DATE = 1316,        ///< 300000 ms, the call-log page's own timer
    IDT_SAVE_SETTINGS = 1317,     ///< 5000 ms, one-shot: Settings::Save
    IDT_REFRESH_DEVICES = 1318,   ///< 1500 ms, one-shot: sound and video device refresh
    IDT_HEADSET_POLL = 1319,      ///< 200 ms, periodic: headset polling
    IDT_LEVELS = 1320,            ///< 100 ms, the dialer page's own timer
    IDT_AUTO_ANSWER = 1321,       ///< autoAnswerDelay s, one-shot
    IDT_FORWARD = 1322,           ///< forwardingDelay s, one-shot
};

inline constexpr int IdlePeriodMs = 5000;
inline constexpr int RingbackPeriodMs = 4500;
inline constexpr int CallClockPeriodMs = 1000;
inline constexpr int BuddyBlinkPeriodMs = 500;
inline constexpr int SaveSettingsDelayMs = 5000;
inline constexpr int RefreshDevicesDelayMs = 1500;
inline constexpr int HeadsetPollPeriodMs = 200;
/// IdlePeriodMs, or for tests the period in VESKARA_TEST_IDLE_PERIOD_MS (so that the
/// 120-period rule is met in seconds).
int IdlePeriod();
/// Idle periods without input before the presence turns away (ten minutes).
inline constexpr int IdleTicksToAway = 120;
