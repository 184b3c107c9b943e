// CmainDlg: the status display (status bar, Logs tab picture, tray icon) and the publishing
// of the own presence.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "contacts/Calls.h"
#include "contacts/Contacts.h"
#include "engine/EngineState.h"
#include "main/Icons.h"
#include "main/StatusBar.h"
#include "main/TestTrace.h"
#include "main/TrayIcon.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTabBar>

#include <utility>

namespace {

// Tab images of the Logs tab: normal and with a missed call.
constexpr int LogsTab = 1;

} // namespace

int CmainDlg::CallsCount() const
{
    // The messages window's count leaves out incoming calls that still ring; without the
    // window the stack's count stands in.
    if (const MessagesWindowHooks& tabs = messagesWindowHooks(); tabs.getCallsCount)
        return tabs.getCallsCount();
    // Without the hook and with the stack down the count is 0, and Stack() is not asked.
    return StackRunning() ? Stack().callCount() : 0;
}

// An accountId of 0 counts as local use even when enableLocalAccount is off. A valid stack account
// rules it out in either case.
bool CmainDlg::LocalAccountInUse() const
{
    return StackRunning() && !Stack().isAccountValid(pjAccountId)
        && (appSettings.enableLocalAccount || appSettings.accountId == 0);
}

// An empty text or "-" asks for a status worked out from the account; other text is shown as
// given. An icon of -1 keeps the present one unless a branch below picks its own. With notify set,
// account trouble may also open the account editor or a tray balloon.
void CmainDlg::UpdateStatus(const QString& text, int icon, bool notify)
{
    const bool running = StackRunning();
    // During a call an empty text must not overwrite the call's own status. "-" is not empty, so
    // it gets past this test and forces the account's status.
    if (text.isEmpty() && running && CallsCount() > 0)
        return;

    QString status;
    bool promptAccount = false;
    bool idle = false;
    bool dialPending = false;  // a number kept until the account registered
    // A stopped stack comes before everything else: even a text from the caller gives way to
    // "Offline".
    if (!running) {
        status = Translate(QStringLiteral("Offline"));
        icon = 173;
    } else if (!text.isEmpty() && text != QLatin1String("-")) {
        status = text;
    } else if (!Stack().isAccountValid(pjAccountId)) {
        status = appSettings.enableLocalAccount || appSettings.accountId == 0
            ? QStringLiteral(VESKARA_PRODUCT_NAME)
            : Translate(QStringLiteral("Offline"));
        icon = 160;
        promptAccount = notify;
    } else {
        sip::AccountInfo info;
        Stack().accountInfo(pjAccountId, &info);
        if (!info.hasRegistration) {
            status = Translate(QStringLiteral("Idle"));
            icon = 160;
            // Icon 160 also stands for a missing account. This flag lets the tray and tab step
            // below tell the two apart.
            idle = true;
        } else if (info.registered) {
            // The tls icon needs both: the account set to tls and a TLS transport that exists.
            const bool tls = appSettings.currentAccount.transport == QLatin1String("tls") && tlsTransportId >= 0;
            if (presenceStatus == 3) {
                status = Translate(QStringLiteral("Do Not Disturb"));
                icon = 154;
            } else {
                if (presenceStatus == 2) {
                    status = Translate(QStringLiteral("Away"));
                    icon = 152;
                } else {
                    status = Translate(QStringLiteral("Online"));
                    icon = tls ? 184 : 174;
                }
                // At most one of the three applies. Forwarding replaces text and icon, the others
                // only add to the text. Away with both AC and AA on, outside single mode, gives
                // "Away (Auto Conference)" and keeps icon 152.
                if (appSettings.forwarding == QLatin1String("button") && appSettings.FWD) {
                    status = Translate(QStringLiteral("Call Forwarding"));
                    icon = 224;
                } else if (!appSettings.singleMode && appSettings.AC) {
                    status += QStringLiteral(" (%1)").arg(Translate(QStringLiteral("Auto Conference")));
                } else if (appSettings.autoAnswer == QLatin1String("button") && appSettings.AA) {
                    status += QStringLiteral(" (%1)").arg(Translate(QStringLiteral("Auto Answer")));
                }
            }
            if (pageContacts)
                pageContacts->SubscribeAll();
            // Only noted here and dialled at the very end. The number is cleared as it is handed
            // to DialOrMessage, so a status update during dialling does not dial it again.
            dialPending = !pendingNumber.isEmpty();
        } else if (info.inProgress) {
            // No icon is chosen here, so the caller's stands.
            status = Translate(QStringLiteral("Connecting")) + QStringLiteral("...");
        } else if (info.statusCode == 401 || info.statusCode == 403) {
            status = Translate(QStringLiteral("Incorrect Password"));
            icon = 173;
            if (notify) {
                // The account editor is asked for only when the window is on screen; hidden or
                // minimised, a tray balloon reports the failure.
                if (isVisible() && !isMinimized())
                    promptAccount = true;
                else
                    ShowTrayBalloon(QString(), status, QSystemTrayIcon::Warning);
            }
        } else if (info.statusCode == 0) {
            // Not tried yet, or unregistered.
            status = Translate(QStringLiteral("Offline"));
        } else if (info.statusText.isEmpty() || info.statusText == QLatin1String("Default status message")) {
            // A code 503 without a useful text reads "Response Code: 503" when untranslated.
            status = QStringLiteral("%1: %2").arg(Translate(QStringLiteral("Response Code"))).arg(info.statusCode);
        } else {
            status = Translate(info.statusText);
        }
    }

    // The text reaches OnStatusText through the event loop, after this method has returned, while
    // the icon below changes at once.
    QCoreApplication::postEvent(this, new TextEvent(UM_STATUS_TEXT, status));
    if (icon != -1) {
        statusBar->SetIcon(icon);
        statusIcon = icon;
    }

    // With no usable account the tab and tray pictures stay as they were. Icon 173 fails this
    // test, and 160 passes only for an idle account or local use.
    if (LocalAccountInUse() || (icon != 173 && (icon != 160 || idle))) {
        if (missedCallNotice) {
            // The missed-call picture is set only while another page is open, and the normal one
            // comes back only while the calls page is open. So the tab keeps its mark after the
            // notice is cleared until a status update finds that page current.
            if (CurrentPage() != pageCalls)
                tabs->setTabIcon(LogsTab, AppIcon(221));
            trayIcon->SetIcon(AppIcon(211), 211);
        } else {
            if (CurrentPage() == pageCalls)
                tabs->setTabIcon(LogsTab, AppIcon(198));
            trayIcon->SetIcon(AppIcon(127), 127);
        }
    }
    if (promptAccount)
        QCoreApplication::postEvent(this, new EditAccountEvent(true));
    // Dialled last, so that the call's own status text follows the account's.
    if (dialPending)
        DialOrMessage(std::exchange(pendingNumber, QString()));
}

void CmainDlg::OnStatusText(const QString& text)
{
    statusBar->SetText(text);
    TestTrace::note(QStringLiteral("status ") + text);
}

// The new state is 1 for available, 2 for away or 3 for busy. It is published, then kept in
// presenceStatus; quiet leaves the status display alone.
void CmainDlg::PublishPresence(bool available, bool quiet)
{
    if (!StackRunning())
        return;
    const bool doNotDisturb = appSettings.denyIncoming == QLatin1String("button") && appSettings.DND;
    int state;
    if (presenceStatus == 3) {
        // Busy holds for as long as the DND button is on. Once it is off, the state becomes 1
        // whatever available says: from 3, a call with available false still gives 1, not 2.
        if (doNotDisturb)
            return;
        state = 1;
    } else {
        state = doNotDisturb ? 3 : available ? 1 : 2;
    }
    sip::PresenceStatus presence;
    // Away and busy are published as online too; only activity and note differ.
    presence.online = true;
    switch (state) {
    case 2:
        presence.activity = QStringLiteral("away");
        presence.note = QStringLiteral("Away");
        break;
    case 3:
        presence.activity = QStringLiteral("busy");
        presence.note = QStringLiteral("Busy");
        break;
    default:
        presence.note = QStringLiteral("Idle");
        break;
    }
    // Publishing errors are not reported: the next change publishes again.
    Stack().publishPresence(presence);
    // Stored before UpdateStatus runs, since that reads it to choose between online, away and do
    // not disturb.
    presenceStatus = state;
    if (!quiet)
        UpdateStatus(QString(), 160, false);
}
