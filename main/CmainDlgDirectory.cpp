// CmainDlg: the users directory's download and merge, and the update check.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "contacts/Contacts.h"
#include "contacts/DirectoryReply.h"
#include "engine/HttpRequest.h"
#include "engine/UpdateCheck.h"
#include "engine/UrlTemplates.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/UserMessages.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/SystemHelpers.h"

#include <QDateTime>

// Starts one round of the reload cycle: this request, OnDirectoryLoaded with its reply, then the
// timer that it sets. Stopping the timer first keeps a manual load from running beside a scheduled
// one, and with an empty setting the cycle ends here.
void CmainDlg::LoadUsersDirectory()
{
    KillTimer(IDT_DIRECTORY_RELOAD);
    if (appSettings.usersDirectory.isEmpty())
        return;
    // The expanded URL may hold account data: it is never logged.
    StartHttpRequest(this, UM_DIRECTORY_LOADED, UsersDirectoryURL(appSettings.usersDirectory), false, QString(),
                     QString(), QString(), 0);
}

// Runs for failed downloads too, because the next reload is scheduled here. A good reply that
// arrives without a contacts page is not merged, yet the timer is still set.
void CmainDlg::OnDirectoryLoaded(const HttpRequest& request)
{
    DirectoryReply reply = ParseDirectoryReply(request.status, request.headers, request.reply);
    if (reply.ok && pageContacts)
        pageContacts->MergeDirectory(reply.entries);
    else if (!reply.ok)
        Log::write(3, "mainDlg", QStringLiteral("Users directory not loaded (status %1)").arg(request.status));
    const int seconds = DirectoryReloadSeconds(reply, request.status, request.reply, request.headers);
    // The timer takes milliseconds: 3600 seconds become 3600000. The product is an int, so the
    // period must stay at or below 2147483 seconds.
    SetTimer(IDT_DIRECTORY_RELOAD, seconds * 1000, false);
    TestTrace::note(QStringLiteral("directory-loaded %1 %2 %3").arg(reply.ok ? 1 : 0).arg(reply.entries.size()).arg(seconds));
}

// Sends the request without looking at the schedule or storing the time; RunUpdateSchedule does
// both around this call.
void CmainDlg::CheckForUpdates()
{
    const QString url = UpdateCheckURL(UpdateServerAddress());
    if (url.isEmpty())
        return;
    StartHttpRequest(this, UM_UPDATE_CHECK_DONE, url, false, QString(), QString(), QString(), 0);
}

void CmainDlg::OnUpdateCheckDone(const HttpRequest& request)
{
    const std::optional<UpdateOffer> offer = ParseUpdateReply(request.status, request.reply, QStringLiteral(VESKARA_VERSION));
    // A reply that yields no offer ends silently, so the user sees a box only when there is
    // something to decide.
    if (!offer)
        return;
    const QString title = QStringLiteral("%1 %2").arg(QStringLiteral(VESKARA_PRODUCT_NAME), Translate(QStringLiteral("Update Available")));
    QString text = Translate(QStringLiteral("Do you want to update now?"));
    if (!offer->notes.isEmpty())
        text += QStringLiteral("\r\n\r\n%1").arg(offer->notes);
    TestTrace::note(QStringLiteral("update-offer ") + title);
    // Yes opens the offered address and nothing more; any other answer leaves no trace, so the
    // offer can return with the next check.
    if (MessageBox::showTitled(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
                               QMessageBox::NoButton, this)
        == QMessageBox::Yes)
        OpenURL(offer->url);
}

void CmainDlg::RunUpdateSchedule()
{
    // No update server (the default build): nothing is asked and nothing is stored.
    if (UpdateCheckURL(UpdateServerAddress()).isEmpty())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Asks whether the configured interval has passed since the stored time; InitSipEngine calls
    // this on every start attempt, so this test limits the requests.
    if (!UpdateCheckDue(appSettings.updatesInterval, appSettings.checkUpdatesTime, now))
        return;
    CheckForUpdates();
    // The time is stored as soon as the request is started, not when the reply comes. A failed
    // check therefore also waits for the next due time instead of repeating at each engine start.
    appSettings.checkUpdatesTime = int(now);
    appSettings.Save();
}
