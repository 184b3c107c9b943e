// The incoming-call handler, its steps in their fixed order.
#include "engine/IncomingCall.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineEvents.h"
#include "engine/EngineState.h"
#include "engine/IncomingRules.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"

#include <QObject>

#include <mutex>

namespace engine {

namespace {

// Decides what happens to a new incoming call before the window hears of it. on_incoming_call
// attaches the call's record, starts the user's command and then applies the refusals in turn:
// call limit, repeated INVITE, deny rules. A call that passes has its headers read, its
// auto-answer and forwarding settled and the results stored in the record, and is then posted to
// the window. Header returns a null string for an absent header and an empty, non-null one for a
// header without a value; the steps that choose between headers rely on that difference.
QString Header(int callId, const QString& name)
{
    const std::optional<QString> value = Stack().callHeader(callId, name);
    return value ? (value->isNull() ? QStringLiteral("") : *value) : QString();
}

// The key by which LimitReason compares callers. The comparison is exact, so upper and lower case
// differ.
QString UserAtHost(const SipAddressParts& parts)
{
    return parts.user + QLatin1Char('@') + parts.domain;
}

// Steps 6 and 7: the duplicate caller and the call limit. Empty when the call may go on.
QString LimitReason(int callId, const SipAddressParts& caller)
{
    // With call waiting off, one other live call makes the count 2 and refuses this one. With
    // maxConcurrentCalls at 2, two others make it 3, which is also refused; 0 sets no maximum.
    int count = 1;  // the new call itself
    const QString callerKey = UserAtHost(caller);
    sip::Stack& stack = Stack();
    for (int other : stack.enumCalls()) {
        if (other == callId)
            continue;
        sip::CallInfo info;
        // A call that has gone since the list was made is passed over.
        if (stack.callInfo(other, &info) != sip::Success)
            continue;
        SipAddressParts parts;
        ParseSipAddress(info.remoteInfo, parts);
        if (UserAtHost(parts) == callerKey)
            return QStringLiteral("Call already exists");
        if (info.state != sip::CallState::Disconnected)
            ++count;
    }
    if ((!appSettings.callWaiting && count > 1)
        || (appSettings.maxConcurrentCalls > 0 && count > appSettings.maxConcurrentCalls))
        return QStringLiteral("Active calls limit");
    return {};
}

// Without a number nothing is forwarded, whatever the mode; "button" also needs the FWD toggle.
bool ForwardingOn()
{
    if (appSettings.forwardingNumber.isEmpty())
        return false;
    return appSettings.forwarding == QLatin1String("all")
        || (appSettings.forwarding == QLatin1String("button") && appSettings.FWD);
}

// delay comes in as the configured value, and only the "header" mode can replace it. The number
// patterns apply on top of every mode, so even "all" answers only matching callers.
bool AutoAnswerWanted(int callId, const SipAddressParts& caller, int& delay)
{
    bool yes = false;
    const QString& mode = appSettings.autoAnswer;
    if (mode == QLatin1String("all"))
        yes = true;
    else if (mode == QLatin1String("button"))
        yes = appSettings.AA;
    else if (mode == QLatin1String("header"))
        yes = CallerAsksAutoAnswer([callId](const QString& name) { return Header(callId, name); }, delay);
    return yes && CallerMatchesAutoAnswer(appSettings.autoAnswerNumber, caller.user);
}

} // namespace

void on_incoming_call(const TargetWindow& target, int accountId, int callId, const sip::CallInfo& callInfo)
{
    Q_UNUSED(accountId);
    auto info = std::make_unique<sip::CallInfo>(callInfo);
    CallData* data = GetOrAttachCallData(callId);
    if (!data) {
        Log::write(1, "mainDlg", QStringLiteral("Incoming call %1 has no call data").arg(callId));
        return;
    }
    // The record's lock is taken only to store what was decided: the steps before read the
    // stack (calls, headers) and run a command, which must not happen under a call's lock.
    SipAddressParts caller;
    ParseSipAddress(info->remoteInfo, caller);

    // The command must not hold up the call: it runs on its own.
    if (!appSettings.cmdIncomingCall.isEmpty())
        RunCommand(appSettings.cmdIncomingCall, caller.user, true);

    // The command has been started by now, so it also runs for calls that are refused below.
    const QString limit = LimitReason(callId, caller);
    if (!limit.isEmpty()) {
        RejectCall(limit, callId);
        return;
    }

    // May be null; then the check for a repeated INVITE is skipped and no timer is started.
    auto* window = dynamic_cast<IncomingCallWindow*>(target());
    const QString lastAnswered = window ? window->LastAnsweredCallId() : QString();
    // The same SIP Call-ID means the user has already dealt with this call, so the repeat ends
    // with 487, Request Terminated. The test for empty keeps two missing IDs from matching.
    if (!lastAnswered.isEmpty() && lastAnswered == info->callId) {
        Stack().answer(callId, 487);
        return;
    }

    SipAddressParts called;
    ParseSipAddress(info->localInfo, called);
    DenyContext deny;
    deny.rule = appSettings.denyIncoming;
    deny.dnd = appSettings.DND;
    deny.accountId = appSettings.accountId;
    deny.username = appSettings.currentAccount.username;
    deny.domain = appSettings.currentAccount.domain;
    deny.calledUser = called.user;
    deny.calledHost = called.domain;
    deny.callerHost = caller.domain;
    const QString denied = DenyReason(deny);
    if (!denied.isEmpty()) {
        RejectCall(denied, callId);
        return;
    }

    QString diversionUser;
    const QString diversion = Header(callId, QStringLiteral("Diversion"));
    if (!diversion.isEmpty()) {
        SipAddressParts parts;
        ParseSipAddress(diversion, parts);
        diversionUser = parts.user.isEmpty() ? parts.domain : parts.user;
    }
    QString asserted = Header(callId, QStringLiteral("P-Asserted-Identity"));
    // Only an absent header falls back to Remote-Party-Id; one that is present but empty is kept.
    if (asserted.isNull())
        asserted = Header(callId, QStringLiteral("Remote-Party-Id"));
    const QString userAgent = Header(callId, QStringLiteral("User-Agent"));

    int delay = appSettings.autoAnswerDelay;
    const bool autoAnswer = AutoAnswerWanted(callId, caller, delay);

    // With a forwarding delay of 10 s and an auto-answer delay of 5 s only the answer timer
    // starts; with 15 s for the answer both do, and forwarding is due first. Each timer serves one
    // call, so if another call already holds the answer timer, this one falls through to the
    // forwarding timer.
    bool forwardNow = false;
    if (ForwardingOn()) {
        if (appSettings.forwardingDelay <= 0)
            forwardNow = true;
        else if (autoAnswer && delay > 0 && window && window->AutoAnswerCallId() == -1
                 && delay < appSettings.forwardingDelay) {
            // The answer comes first.
        } else if (window && window->ForwardCallId() == -1)
            window->StartForwardTimer(callId, appSettings.forwardingDelay * 1000);
    }

    const bool answerNow = autoAnswer && delay <= 0;
    if (autoAnswer && !answerNow && window && window->AutoAnswerCallId() == -1)
        window->StartAutoAnswerTimer(callId, delay * 1000);

    {
        std::scoped_lock lock(*data);
        if (!diversion.isEmpty())
            data->diversionHeader = diversionUser;
        data->assertedIdentity = asserted;
        data->remoteUserAgent = userAgent;
        data->forwardNow = forwardNow;
        data->autoAnswering = answerNow;
    }
    // Posted last and outside the lock, so the record is complete when the window handles the
    // event.
    PostToWindow(target, new CallEvent(UM_INCOMING_CALL, std::move(info), data));
}

} // namespace engine
