// CmainDlg: the status display (the account's state as a text) and the own presence.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "engine/EngineState.h"
#include "main/UserMessages.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QCoreApplication>

void CmainDlg::UpdateStatus(const QString& text, int icon, bool notify)
{
    Q_UNUSED(icon);
    const sip::Stack& stack = Stack();
    QString status;
    bool askForAccount = false;
    if (!stack.isRunning()) {
        status = Translate(QStringLiteral("Offline"));
    } else if (!text.isEmpty() && text != QLatin1String("-")) {
        status = text;
    } else if (!stack.isAccountValid(pjAccountId)) {
        status = appSettings.enableLocalAccount || appSettings.accountId == 0
                     ? QStringLiteral(VESKARA_PRODUCT_NAME)
                     : Translate(QStringLiteral("Offline"));
        askForAccount = notify;
    } else {
        sip::AccountInfo info;
        stack.accountInfo(pjAccountId, &info);
        if (!info.hasRegistration)
            status = Translate(QStringLiteral("Idle"));
        else if (info.registered)
            status = Translate(presenceStatus == 3 ? QStringLiteral("Do Not Disturb")
                               : presenceStatus == 2 ? QStringLiteral("Away")
                                                     : QStringLiteral("Online"));
        else if (info.inProgress)
            status = Translate(QStringLiteral("Connecting")) + QStringLiteral("...");
        else if (info.statusCode == 401 || info.statusCode == 403)
            status = Translate(QStringLiteral("Incorrect Password"));
        else if (info.statusCode == 0)
            status = Translate(QStringLiteral("Offline"));
        else
            status = Translate(info.statusText);
    }
    QCoreApplication::postEvent(this, new TextEvent(UM_STATUS_TEXT, status));
    if (askForAccount)
        QCoreApplication::postEvent(this, new EditAccountEvent(true));
}

void CmainDlg::PublishPresence(bool available, bool quiet)
{
    if (!Stack().isRunning())
        return;
    const bool doNotDisturb = appSettings.denyIncoming == QLatin1String("button") && appSettings.DND;
    int state = doNotDisturb ? 3 : available ? 1 : 2;
    if (presenceStatus == 3 && doNotDisturb)
        state = 3;
    sip::PresenceStatus presence;
    presence.activity = state == 3 ? QStringLiteral("busy") : state == 2 ? QStringLiteral("away") : QString();
    presence.note = state == 3 ? QStringLiteral("Busy") : state == 2 ? QStringLiteral("Away") : QStringLiteral("Idle");
    Stack().publishPresence(presence);
    presenceStatus = state;
    if (!quiet)
        UpdateStatus(QString(), 160, false);
}
