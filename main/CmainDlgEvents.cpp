// CmainDlg: the engine's registration, presence, instant-message and message-waiting events,
// and the blinking of ringing contacts.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/WindowHooks.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <vector>

namespace {

// Addresses the test hook watches. Their buddies carry ids above every contact's.
constexpr std::uint64_t kWatchedIdBase = std::uint64_t(1) << 62;

std::vector<QString>& WatchedForTest()
{
    static std::vector<QString> watched;
    return watched;
}

const QString* WatchedEntry(std::uint64_t id)
{
    if (id < kWatchedIdBase || id - kWatchedIdBase >= WatchedForTest().size())
        return nullptr;
    return &WatchedForTest()[size_t(id - kWatchedIdBase)];
}

} // namespace

void CmainDlg::OnRegStarted()
{
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    if (tabs.getCallsCount && tabs.getCallsCount() > 0)
        return;
    UpdateStatus(Translate(QStringLiteral("Connecting")) + QStringLiteral("..."), 160, false);
}

void CmainDlg::OnRegState(int code, const QString& registrarError)
{
    TestTrace::note(QStringLiteral("reg-state %1").arg(code));
    if (code == 200 && (appSettings.usersDirectory.contains(QLatin1String("%s"))
                        || appSettings.usersDirectory.contains(QLatin1Char('{'))))
        LoadUsersDirectory();
    UpdateStatus(registrarError, 160, true);
    if (code == 200)
        RunTestWatchHook();
}

void CmainDlg::OnMessageWaiting(bool waiting)
{
    TestTrace::note(QStringLiteral("mwi %1").arg(waiting ? 1 : 0));
    voicemailWaiting = waiting;
    if (dialerHooks().setVoicemailIndicator)
        dialerHooks().setVoicemailIndicator(waiting);
}

// ---- presence --------------------------------------------------------------------------------

void CmainDlg::OnBuddyState(std::uint64_t contactId, int presenceState, bool ringing, const QString& info)
{
    if (const QString* watched = WatchedEntry(contactId)) {
        TestTrace::note(QStringLiteral("buddy-state %1 %2 %3").arg(*watched).arg(presenceState).arg(info));
        return;
    }
    const ContactsHooks& contacts = contactsHooks();
    if (!contacts.setPresence || !contacts.setPresence(contactId, presenceState, ringing, info))
        return;
    if (ringing) {
        BlinkRingingContacts();
        SetTimer(IDT_BUDDY_BLINK, BuddyBlinkPeriodMs, false);
    }
}

void CmainDlg::BlinkRingingContacts()
{
    const ContactsHooks& contacts = contactsHooks();
    const bool anyRinging = contacts.blinkRinging && contacts.blinkRinging(blinkPhase);
    if (anyRinging) {
        blinkPhase = !blinkPhase;
    } else {
        KillTimer(IDT_BUDDY_BLINK);
        blinkPhase = false;
    }
}

void CmainDlg::RunTestWatchHook()
{
    const QString addresses = qEnvironmentVariable("VESKARA_TEST_WATCH");
    if (addresses.isEmpty() || testWatchStarted || !StackRunning())
        return;
    testWatchStarted = true;
    for (const QString& uri : addresses.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        WatchedForTest().push_back(uri);
        void* id = reinterpret_cast<void*>(static_cast<quintptr>(kWatchedIdBase + WatchedForTest().size() - 1));
        int buddyId = -1;
        const int status = Stack().addBuddy(uri, true, id, &buddyId);
        TestTrace::note(QStringLiteral("watch %1 %2").arg(uri).arg(status));
    }
}

// ---- instant messages ------------------------------------------------------------------------

namespace {

// A message or a delivery failure for a window that stays hidden is left for the tray.
bool InBackground(const CmainDlg& window)
{
    return (appSettings.silent || appSettings.hiddenMode) && !window.isVisible();
}

} // namespace

namespace {

// The tab of a message's peer (opened when needed, left in the background when the main
// window is); a message then leaves the tray a notice of it.
CallTabHandle MessageTab(CmainDlg& window, const QString& address)
{
    const bool background = InBackground(window);
    if (background)
        window.unseenMessage = true;
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    if (!tabs.addTab || !tabs.addMessage)
        return nullptr;
    return tabs.addTab(address, false, nullptr, nullptr, background, false, QString());
}

} // namespace

void CmainDlg::OnPager(const QString& sender, const QString& message)
{
    TestTrace::note(QStringLiteral("pager %1 %2").arg(sender, message));
    // A window already shown is not pulled to the front for every line of a flood.
    const bool wasShown = messagesDlg && messagesDlg->isVisible();
    if (CallTabHandle tab = MessageTab(*this, sender)) {
        messagesWindowHooks().addMessage(tab, message, 1, wasShown);
        if (ringHooks().playEventSound)
            ringHooks().playEventSound(2);
    }
}

void CmainDlg::OnPagerStatus(const QString& recipient, const QString& reason)
{
    TestTrace::note(QStringLiteral("pager-status %1 %2").arg(recipient, reason));
    if (CallTabHandle tab = MessageTab(*this, recipient))
        messagesWindowHooks().addMessage(tab, reason, 2, false);
}
