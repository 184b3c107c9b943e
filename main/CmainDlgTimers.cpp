// CmainDlg: the main window's timers and its answers to the world outside the SIP stack:
// user absence, network address changes, suspend and resume, device and session changes.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "engine/Headset.h"
#include "engine/SoundDevices.h"
#include "main/TimerIds.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "platform/BackgroundTask.h"
#include "platform/IdleTime.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This limit holds for each address tried, so a host with three silent addresses can take 15
// seconds, plus the name lookup.
constexpr int ConnectionCheckTimeoutMs = 5000;

// Opens (and closes) a TCP connection to the host and port of an http address.
// @return 0 when it connected, else the error number
int CheckConnection(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return EINVAL;
    const QByteArray host = url.host().toUtf8();
    const QByteArray port = QByteArray::number(url.port(80));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo has error codes of its own that are not errno values, so one errno value stands
    // for them all.
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
        return EHOSTUNREACH;
    // Holds the outcome of the latest attempt. The first 0 ends the loop; if every address fails,
    // the last one's error is returned.
    int error = ECONNREFUSED;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait.
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            error = 0;
        } else if (errno != EINPROGRESS) {
            error = errno;
        } else {
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, ConnectionCheckTimeoutMs);
            if (ready <= 0) {
                error = ready == 0 ? ETIMEDOUT : errno;
            } else {
                socklen_t len = sizeof error;
                // A writable socket only means that the attempt is over. SO_ERROR tells how it
                // ended, and 0 means connected.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
        // Closed before the loop can break, so a successful connection is not left open either.
        close(fd);
        if (error == 0)
            break;
    }
    freeaddrinfo(found);
    return error;
}

} // namespace

// The environment variable counts only as a whole number above zero; "0" or "abc" falls back to
// IdlePeriodMs.
int IdlePeriod()
{
    bool ok = false;
    const int period = qEnvironmentVariableIntValue("VESKARA_TEST_IDLE_PERIOD_MS", &ok);
    return ok && period > 0 ? period : IdlePeriodMs;
}

// One QTimer is made for each id at its first use and then kept. Calling this for a running timer
// starts its period afresh with the new settings.
void CmainDlg::SetTimer(int id, int periodMs, bool singleShot)
{
    // A reference into the map: an id not seen before gets a null entry, which the assignment
    // below fills.
    QTimer*& timer = timers[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("timer%1").arg(id));
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->setSingleShot(singleShot);
    timer->start(periodMs);
}

// Stops the timer but leaves it in the map for the next SetTimer. An unknown id is ignored.
void CmainDlg::KillTimer(int id)
{
    if (auto it = timers.find(id); it != timers.end())
        it->second->stop();
}

// Null also for a timer that exists but is stopped, or a single shot that has fired, so a result
// means it is running.
QTimer* CmainDlg::Timer(int id) const
{
    auto it = timers.find(id);
    return it != timers.end() && it->second->isActive() ? it->second : nullptr;
}

void CmainDlg::OnTimer(int id)
{
    switch (id) {
    case IDT_IDLE: {
        // Busy is not touched by absence: neither input nor idle ticks are looked at while it
        // lasts.
        if (!StackRunning() || presenceStatus == 3)
            break;
        const std::optional<qint64> input = idleTime->lastInputTime();
        if (!input)
            break;
        // Any change of the time counts as new input. It restarts the count and brings an away
        // user back to available.
        if (*input != lastInputTime) {
            lastInputTime = *input;
            idleTicks = 0;
            if (presenceStatus == 2)
                PublishPresence(true, false);
        } else if (++idleTicks == IdleTicksToAway) {
            // The test is for equality, so away is published once per absence, although the count
            // goes on rising.
            PublishPresence(false, false);
        }
        break;
    }
    case IDT_SAVE_SETTINGS:
        KillTimer(id);
        if (!appSettings.Save())
            Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
        break;
    case IDT_REFRESH_DEVICES: {
        KillTimer(id);
        if (!StackRunning())
            break;
        Log::write(3, "mainDlg", QStringLiteral("Execute refresh devices"));
        int capture = -1, playback = -2;
        // Read before the reload, while the stack's indices and audioRingDeviceId still belong to
        // the same list. If ringing played on 3 and the ring device is 2 afterwards, 2 is opened
        // rather than the normal output.
        const bool wasOpen = Stack().soundDevices(&capture, &playback) == 0;
        const bool ringing = wasOpen && playback == audioRingDeviceId;
        Stack().reloadSoundDevices();
        // A device that came or went shifts the indices: find the configured ones again.
        SelectSoundDevices();
        // Devices that were closed before the refresh stay closed.
        if (wasOpen && StackRunning())
            Stack().setSoundDevices(audioInputDeviceId, ringing ? audioRingDeviceId : audioOutputDeviceId);
        if (appSettings.headsetSupport)
            HidOpenHeadset();
        break;
    }
    case IDT_HEADSET_POLL:
        HeadsetPoll();
        break;
    case IDT_RINGBACK:
        OnRingbackTimer();
        break;
    case IDT_CALL_CLOCK:
        UpdateCallClock();
        break;
    case IDT_AUTO_ANSWER:
        OnAutoAnswerTimer();
        break;
    case IDT_FORWARD:
        OnForwardTimer();
        break;
    case IDT_BUDDY_BLINK:
        BlinkRingingContacts();
        break;
    case IDT_DIRECTORY_RELOAD:
        LoadUsersDirectory();
        break;
    default:
        break;
    }
}

void CmainDlg::OnNetworkChange()
{
    // Changes that arrive during a check or an IP change share one flag, so five of them lead to
    // one further look.
    if (ipChangeInProgress || networkCheckRunning) {
        ipChangePending = true;
        return;
    }
    if (!StackRunning())
        return;
    // Without a valid account there is no domain to test against, so the change is applied
    // unchecked.
    if (!Stack().isAccountValid(pjAccountId)) {
        ApplyNetworkChange();
        return;
    }
    sip::AccountInfo info;
    Stack().accountInfo(pjAccountId, &info);
    SipAddressParts parts;
    ParseSipAddress(info.uri, parts);
    const QString address = QStringLiteral("http://%1").arg(parts.domain);
    // The check may look a name up and wait for a connection: off the thread that iterates
    // the stack, so that signalling goes on meanwhile.
    networkCheckRunning = true;
    // The address is captured by value because the check can outlive this call. A connection is
    // tried only when IsInternetConnected says no.
    RunInBackground(
        this, [address] { return IsInternetConnected() ? 0 : CheckConnection(address); },
        [this](int error) { OnNetworkChecked(error); });
}

// The running flag is cleared first; otherwise the event posted below would only be marked as
// pending again. The stack may have stopped during the check, so it is asked once more before the
// change is applied.
void CmainDlg::OnNetworkChecked(int error)
{
    networkCheckRunning = false;
    if (error != 0)
        Log::write(3, "mainDlg", QStringLiteral("NETWORK CHANGED, not confirmed %1").arg(error));
    else if (StackRunning())
        ApplyNetworkChange();
    // A change that arrived during the check is looked at now, unless the stack's IP change
    // that started takes it when it completes.
    if (ipChangePending && !ipChangeInProgress) {
        ipChangePending = false;
        QCoreApplication::postEvent(this, new SignalEvent(UM_NETWORK_CHANGE));
    }
}

void CmainDlg::ApplyNetworkChange()
{
    Log::write(3, "mainDlg", QStringLiteral("NETWORK CHANGED, update transports, accounts and calls"));
    PortKnock();
    // Taken back if the call fails. Left set, it would make OnNetworkChange put off every later
    // change.
    ipChangeInProgress = true;
    // The stack re-binds its transports and refreshes every account's contact and
    // registration, and updates the calls.
    if (Stack().handleIpChange() != 0)
        ipChangeInProgress = false;
}

void CmainDlg::OnSuspend()
{
    Log::write(3, "mainDlg", QStringLiteral("Suspend: stopping the SIP engine"));
    StopSipEngine();
}

// The engine has to run before the account can register on it, and the status is shown last.
void CmainDlg::OnResume()
{
    Log::write(3, "mainDlg", QStringLiteral("Resume: starting the SIP engine"));
    StartSipEngine();
    RegisterAccount();
    ShowLocalAccountStatus();
}

// Each report restarts the single-shot timer, so a burst of them ends in one refresh after the
// last. The timer handler asks again whether the stack still runs.
void CmainDlg::OnDeviceChange(const char* reason)
{
    if (!StackRunning())
        return;
    Log::write(3, "mainDlg", QStringLiteral("Device change (%1), schedule refresh devices").arg(QLatin1String(reason)));
    SetTimer(IDT_REFRESH_DEVICES, RefreshDevicesDelayMs, true);
}

void CmainDlg::OnLevelsRefresh()
{
    // The hook may be unset; the refresh then does nothing.
    if (dialerHooks().applyLevels)
        dialerHooks().applyLevels();
}
