// Settings: every setting of the program, the paths of its files, the loading and saving of
// the section "Settings" and of the account sections. One global instance, appSettings.
#pragma once

#include "settings/SipAccount.h"

#include <QString>
#include <QStringView>
#include <array>

class Settings
{
public:
    Settings() = default;

    /// Finds the program's files, creates or converts the settings file, reads every key
    /// and loads the current and the local account. Called once at start-up.
    /// @param modulePathOverride  program file to act for (tests); empty: the running one
    void Init(const QString& modulePathOverride = {});

    /// Writes all keys of the section "Settings", accountId first, in one file write.
    /// @return false when the file could not be written
    bool Save();

    /// Fills out from the section of index (0: local account, -2: the old single account in
    /// "Settings", migrated to account 1). @return whether the account exists.
    bool LoadAccount(int index, SipAccount& out);
    /// Writes the record into the section of index. @return false when the write failed.
    bool SaveAccount(int index, const SipAccount& account);
    /// Deletes the whole section of index.
    bool DeleteAccount(int index);
    /// The first number from 1 upward that holds no account.
    int FirstFreeAccountIndex();
    /// Removes account index by copying every following account one number down and
    /// deleting the section of the last number copied from. @return that last number.
    int RemoveAccount(int index);

    /// Section name of an account number ("Settings" for -2).
    static QString AccountSection(int index);
    /// What keeps the settings file at path from being read or saved, a text with "%1" for
    /// the path; empty when nothing does.
    static QString IniProblem(const QString& path);

    int accountId = 0;
    SipAccount currentAccount;
    SipAccount localAccount;

    bool singleMode = false;
    QString ringingSound;
    QString audioRingDevice;
    QString audioOutputDevice;
    QString audioInputDevice;
    bool micAmplification = false;
    bool swLevelAdjustment = false;
    QString audioCodecs;
    bool VAD = false;
    bool EC = false;
    bool forceCodec = false;
    bool opusStereo = false;
    QString recordingPath;
    QString recordingFormat;
    bool autoRecording = false;
    bool recordingButton = false;
    bool disableMessaging = false;
    bool disableVideo = false;
    QString videoCaptureDevice;
    QString videoCodec;
    bool videoH264 = false;
    bool videoH263 = false;
    bool videoVP8 = false;
    int videoBitrate = 0;
    bool rport = false;
    int sourcePort = 0;
    int rtpPortMin = 0;
    int rtpPortMax = 0;
    bool dnsSrv = false;
    QString dnsSrvNs;
    QString STUN;
    bool enableSTUN = false;
    int DTMFMethod = 0;
    bool AA = false;
    bool AC = false;
    bool DND = false;
    QString autoAnswer;
    int autoAnswerDelay = 0;
    QString autoAnswerNumber;
    QString forwarding;
    QString forwardingNumber;
    int forwardingDelay = 0;
    bool FWD = false;
    QString denyIncoming;
    QString usersDirectory;
    QString defaultAction;
    bool enableMediaButtons = false;
    bool headsetSupport = false;
    bool localDTMF = false;
    bool enableLocalAccount = false;
    bool enableLog = false;
    bool bringToFrontOnIncoming = false;
    bool randomAnswerBox = false;
    QString userAgent;
    QString portKnockerHost;
    QString portKnockerPorts;
    QString lastCallNumber;
    bool lastCallHasVideo = false;
    QString updatesInterval;
    int activeTab = 0;
    bool alwaysOnTop = false;
    int mainX = 0;
    int mainY = 0;
    int mainW = 0;
    int mainH = 0;
    bool noResize = false;
    int messagesX = 0;
    int messagesY = 0;
    int messagesW = 0;
    int messagesH = 0;
    int ringinX = 0;
    int ringinY = 0;
    int callsWidth0 = 0;
    int callsWidth1 = 0;
    int callsWidth2 = 0;
    int callsWidth3 = 0;
    int callsWidth4 = 0;
    int callsWidth5 = 0;
    int contactsWidth0 = 0;
    int contactsWidth1 = 0;
    int contactsWidth2 = 0;
    int volumeRing = 0;
    int volumeOutput = 0;
    int volumeInput = 0;

    // Paths, computed by Init and never stored. Folders end in "/" except programDir.
    QString iniFile;
    QString logFile;
    QString modulePath;
    QString dataDir;
    QString localDataDir;
    QString programDir;
    QString appDataDir;
    QString localAppDataDir;
    /// IniProblem of the settings file, found by Init.
    QString iniProblem;

    int checkUpdatesTime = 0;
    bool minimized = false;
    bool hiddenMode = false; // never stored; "/hidden" sets it

    bool silent = false;
    int autoHangUpTime = 0;
    int maxConcurrentCalls = 0;
    bool callWaiting = false;
    bool noIgnoreCall = false;
    QString cmdOutgoingCall;
    QString cmdIncomingCall;
    QString cmdCallRing;
    QString cmdCallAnswer;
    QString cmdCallBusy;
    QString cmdCallStart;
    QString cmdCallEnd;
    bool enableShortcuts = false;
    bool shortcutsBottom = false;

    /// True when this run found the program installed (settings in the user's folders).
    bool installed = false;

private:
    void ReadKeys();
};

extern Settings appSettings;

/// Seconds since 1970 at which Settings::Init began.
extern qint64 startTime;
/// True when this run found no settings file (or an empty one) and created it.
extern bool iniCreated;

/// The program's own file `name` (a sound, "ringtone.wav"): beside the program
/// (appSettings.programDir), else in the installed program's data folder. The path beside
/// the program when neither holds it.
QString ProgramFilePath(const QString& name);

/// Values of defaultAction and their labels, in the settings window's order.
inline constexpr std::array<QStringView, 4> listActionKeys{u"", u"call", u"video", u"message"};
inline constexpr std::array<QStringView, 4> listActionLabels{u"Default", u"Call", u"Video Call",
                                                             u"Message"};
