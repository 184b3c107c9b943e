// The presence and instant-message callbacks: each copies what the main window needs into
// an event and posts it; the rules for presence codes and message senders.
#include "engine/PagerCallbacks.h"

#include "engine/EngineEvents.h"
#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace engine {

// Turns presence changes, incoming messages and failed deliveries into events for the main window.
// AddPagerCallbacks installs the three handlers, which drop what the window does not need and post
// the rest as values. PresenceOf reduces a contact's state to a code; for an unknown or offline
// contact it returns before activity and text are read, so those can never show as ringing.
// IsAccountServer and MessagePeer work together to decide under which address a message peer is
// shown.
BuddyPresence PresenceOf(const sip::BuddyInfo& info)
{
    BuddyPresence p;
    switch (info.status) {
    case sip::BuddyStatus::Unknown: p.code = 1; return p;
    case sip::BuddyStatus::Offline: p.code = 2; return p;
    case sip::BuddyStatus::Online: break;
    }
    // An activity of "away" gives 3 at first, but with the text "On the phone" the result is 5. An
    // activity not listed here counts as 4.
    const QString activity = info.activity.toLower();
    if (activity == QLatin1String("away"))
        p.code = 3;
    else if (activity == QLatin1String("on-the-phone"))
        p.code = 5;
    else if (activity == QLatin1String("busy"))
        p.code = 6;
    else
        p.code = 4;
    // The status text is looked at last and wins.
    if (info.statusText == QLatin1String("On the phone")) {
        p.code = 5;
    } else if (info.statusText.startsWith(QLatin1String("Ring"))) {
        p.code = 5;
        p.ringing = true;
    }
    return p;
}

namespace {

// "host:port" with the port 5060 filled in.
QString HostAndPort(const QString& address)
{
    const QString host = RemovePort(address);
    QString port = address.mid(host.size());
    if (port.startsWith(QLatin1Char(':')))
        port = port.mid(1);
    return host.toLower() + QLatin1Char(':') + (port.isEmpty() ? QStringLiteral("5060") : port);
}

} // namespace

// Compares texts only and looks up no names: a server configured by name does not match a numeric
// source.
bool IsAccountServer(const SipAccount& account, const QString& source)
{
    if (source.isEmpty())
        return false;
    const QString from = HostAndPort(source);
    // Both settings may hold several entries, separated by commas or blanks.
    const QStringList servers = (account.server + QLatin1Char(',') + account.proxy)
                                    .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString server : servers) {
        if (server.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
            server = server.mid(4);
        else if (server.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
            server = server.mid(5);
        if (HostAndPort(server.section(QLatin1Char(';'), 0, 0)) == from)
            return true;
    }
    return false;
}

QString MessagePeer(const QString& address, const SipAccount* account, bool viaRegistrar)
{
    if (!account)
        return address;
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    QString host = parts.domain;
    if (viaRegistrar && IsIPAddress(RemovePort(host)))
        host = account->domain;
    return parts.user.isEmpty() ? host : parts.user + QLatin1Char('@') + host;
}

namespace {

// Null stands for the local account. The pointer leads into appSettings and is not owned by the
// caller.
const SipAccount* CurrentAccount()
{
    return appSettings.accountId != 0 ? &appSettings.currentAccount : nullptr;
}

// Parameters are ignored, so "text/plain; charset=utf-8" passes.
bool IsPlainText(const QString& contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed() == QLatin1String("text/plain");
}

} // namespace

void AddPagerCallbacks(sip::Callbacks& callbacks, const TargetWindow& target)
{
    callbacks.onBuddyState = [target](int buddyId) {
        if (!target())
            return;
        sip::BuddyInfo info;
        // userData identifies the contact in the event, so a buddy without it has nothing to
        // update.
        if (Stack().buddyInfo(buddyId, &info) != sip::Success || !info.userData)
            return;
        const BuddyPresence presence = PresenceOf(info);
        // The values travel in the event; the contact is written on the window's side.
        PostToWindow(target, new BuddyStateEvent(reinterpret_cast<quintptr>(info.userData), presence.code,
                                         presence.ringing, info.statusText));
    };
    callbacks.onPager = [target](const sip::PagerMessage& message) {
        if (!IsPlainText(message.contentType) || appSettings.disableMessaging || !target())
            return;
        const SipAccount* account = CurrentAccount();
        // Judged by where the message came from on the network, not by the sender's address.
        const bool viaRegistrar = account && IsAccountServer(*account, message.source);
        PostToWindow(target, new PagerEvent(UM_PAGER, MessagePeer(message.from, account, viaRegistrar),
                                    message.body.trimmed()));
    };
    callbacks.onPagerStatus = [target](const sip::PagerStatus& status) {
        // 200 means the message was accepted; the window is told only of other results.
        if (status.code == 200 || !target())
            return;
        const SipAccount* account = CurrentAccount();
        // A numeric recipient host is the domain only when it is the account's own server.
        SipAddressParts parts;
        ParseSipAddress(status.to, parts);
        const bool viaRegistrar = account && IsAccountServer(*account, parts.domain);
        // The recipient is named by the same rule as a sender in onPager, so both events address a
        // peer alike.
        PostToWindow(target, new PagerEvent(UM_PAGER_STATUS, MessagePeer(status.to, account, viaRegistrar),
                                    status.reason.trimmed()));
    };
}

} // namespace engine
