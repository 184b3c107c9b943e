// sip::Stack messages (MESSAGE), presence (PUBLISH, buddies), message waiting (NOTIFY
// message-summary) and address changes.
#include "sip/StackImpl.h"

#include <linphone/api/c-chat-message-cbs.h>

#include <QStringList>

namespace sip {

// Finds the library's older proxy config object for an account slot by comparing identity
// addresses, since subscribeMwi needs one and the slot holds only the account. The result is
// borrowed from the core's list, so callers must not unref it. It is null for an index out of
// range, an empty slot or no match.
LinphoneProxyConfig* proxyConfigOf(Stack::Impl* d, int accountId)
{
    // The range test has to come first: the short circuit keeps a bad index from reaching the
    // array.
    if (accountId < 0 || accountId >= kMaxAccounts || !d->accounts[accountId].account)
        return nullptr;
    const LinphoneAccountParams* ap = linphone_account_get_params(d->accounts[accountId].account);
    for (const bctbx_list_t* it = linphone_core_get_proxy_config_list(d->core); it; it = it->next) {
        auto* pc = static_cast<LinphoneProxyConfig*>(it->data);
        if (linphone_address_weak_equal(linphone_proxy_config_get_identity_address(pc),
                                        linphone_account_params_get_identity_address(ap)))
            return pc;
    }
    return nullptr;
}

namespace {

// The account a request to local is for: same identity, else same user and host, else
// the serverless account, else the default one.
int accountOfLocal(const Stack::Impl* d, const LinphoneAddress* local)
{
    // Null and empty count as equal, so an address without a user part matches an identity without
    // one.
    auto same = [](const char* a, const char* b) { return QByteArray(a ? a : "") == QByteArray(b ? b : ""); };
    int loose = -1, serverless = -1;
    // A null local skips the whole loop, the serverless search included, and goes straight to the
    // default account.
    for (int i = 0; local && i < kMaxAccounts; ++i) {
        if (!d->accounts[i].account)
            continue;
        const LinphoneAddress* id = linphone_account_params_get_identity_address(
            linphone_account_get_params(d->accounts[i].account));
        // This comparison includes the port, so it is the strictest match and ends the search at
        // once. The weaker candidates are only remembered, because a later slot may still match
        // exactly.
        if (linphone_address_weak_equal(local, id))
            return i;
        // Catches an address that differs only in port: a request to user 100 at host:5062 still
        // finds the account whose identity is 100 at host. The first such slot wins.
        if (loose < 0 && same(linphone_address_get_username(local), linphone_address_get_username(id))
            && same(linphone_address_get_domain(local), linphone_address_get_domain(id)))
            loose = i;
        if (serverless < 0 && d->accounts[i].config.registrar.isEmpty())
            serverless = i;
    }
    if (loose >= 0)
        return loose;
    if (serverless >= 0)
        return serverless;
    LinphoneAccount* def = linphone_core_get_default_account(d->core);
    return def ? d->findAccount(def) : -1;
}

// Plain C entry point for the library. The Impl travels as user data of the callbacks object, not
// of the message, so it is read from the callbacks being run now; sendMessage put it there.
void messageStateChanged(LinphoneChatMessage* message, LinphoneChatMessageState state)
{
    auto* d = static_cast<Stack::Impl*>(
        linphone_chat_message_cbs_get_user_data(linphone_chat_message_get_current_callbacks(message)));
    CallbackScope scope(d);
    d->onMessageState(message, state);
}

// Where a request came from, "host:port", by its top Via value ("SIP/2.0/UDP host:port;
// received=addr;rport=port"): the received address and rport the stack wrote from the
// packet's source, else the sent-by host and port (5060 when it names none).
QString viaSource(const QString& via)
{
    // Only the part before the first comma is used, as one header can list several hops with the
    // topmost first. For "SIP/2.0/UDP pc:5062;received=gw;rport=40312" the pieces are the sent-by
    // and two parameters, and the result is "gw:40312".
    const QStringList parts = via.section(QLatin1Char(','), 0, 0).split(QLatin1Char(';'));
    // Taking the last word drops the protocol and transport in front of the host.
    QString sentBy = parts.value(0).trimmed().section(QLatin1Char(' '), -1);
    QString host, port;
    // An IPv6 host contains colons itself, so it is cut at the bracket instead. In "[::1]:5070"
    // the bracket is at 4, the host is the first 5 characters and the port starts at 6; without a
    // port, mid() runs past the end and gives an empty string.
    if (sentBy.startsWith(QLatin1Char('['))) {
        const qsizetype close = sentBy.indexOf(QLatin1Char(']'));
        host = sentBy.left(close + 1);
        port = sentBy.mid(close + 2);
    } else {
        host = sentBy.section(QLatin1Char(':'), 0, 0);
        port = sentBy.section(QLatin1Char(':'), 1, 1);
    }
    // Starts at 1 because piece 0 is the sent-by. The parameters override it one at a time, so a
    // Via with only rport keeps the sent-by host. A bare "rport" or an empty "rport=" leaves the
    // port as it was.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString param = parts[i].trimmed();
        if (param.startsWith(QLatin1String("received="), Qt::CaseInsensitive))
            host = param.mid(9).trimmed();
        else if (param.startsWith(QLatin1String("rport="), Qt::CaseInsensitive) && param.size() > 6)
            port = param.mid(6).trimmed();
    }
    // An empty or missing Via ends here, so the caller gets an empty source and not just ":5060".
    if (host.isEmpty())
        return {};
    return host + QLatin1Char(':') + (port.isEmpty() ? QStringLiteral("5060") : port);
}

struct ActivityName {
    LinphonePresenceActivityType type;
    const char* name;
};

// Read in both directions: publishPresence turns a name into a type, and buddyInfo turns a type
// into a name. LinphonePresenceActivityOther is not listed, which is what sends both of them to
// the free-text description.
const ActivityName kActivities[] = {
    {LinphonePresenceActivityAway, "away"},
    {LinphonePresenceActivityBusy, "busy"},
    {LinphonePresenceActivityOnThePhone, "on-the-phone"},
    {LinphonePresenceActivityAppointment, "appointment"},
    {LinphonePresenceActivityBreakfast, "breakfast"},
    {LinphonePresenceActivityDinner, "dinner"},
    {LinphonePresenceActivityHoliday, "holiday"},
    {LinphonePresenceActivityInTransit, "in-transit"},
    {LinphonePresenceActivityLunch, "lunch"},
    {LinphonePresenceActivityMeal, "meal"},
    {LinphonePresenceActivityMeeting, "meeting"},
    {LinphonePresenceActivityPermanentAbsence, "permanent-absence"},
    {LinphonePresenceActivitySleeping, "sleeping"},
    {LinphonePresenceActivityTravel, "travel"},
    {LinphonePresenceActivityVacation, "vacation"},
    {LinphonePresenceActivityWorking, "working"},
};

} // namespace

// ---- MESSAGE ------------------------------------------------------------------------------

int Stack::sendMessage(int accountId, const QString& to, const QString& body, const QString& contentType,
                       void* userData, int* messageId)
{
    d->noteTraffic();
    // Set before any check, so a caller that gets an error also sees -1 as the id.
    if (messageId)
        *messageId = -1;
    if (!d->running)
        return ErrNotInitialized;
    if (!isAccountValid(accountId))
        return ErrAccountNotFound;
    if (!isSipUri(to))
        return ErrInvalidUri;
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAddress* peer = linphone_factory_create_address(factory, to.toUtf8().constData());
    if (!peer)
        return ErrInvalidUri;
    const LinphoneAccountParams* ap = linphone_account_get_params(d->accounts[accountId].account);
    const LinphoneAddress* local = linphone_account_params_get_identity_address(ap);

    // The parameters ask for a basic, unencrypted one-to-one room, and the same set serves the
    // search and the creation, so a second message to the same peer from the same identity can
    // reuse the first room.
    LinphoneChatRoomParams* params = linphone_core_create_default_chat_room_params(d->core);
    linphone_chat_room_params_set_backend(params, LinphoneChatRoomBackendBasic);
    linphone_chat_room_params_enable_group(params, FALSE);
    linphone_chat_room_params_enable_encryption(params, FALSE);
    bctbx_list_t* participants = bctbx_list_append(nullptr, peer);
    // The search returns a borrowed room while creation returns an owned one. Taking a reference
    // on the found room makes both cases end with one reference to release.
    LinphoneChatRoom* room = linphone_core_search_chat_room(d->core, params, local, nullptr, participants);
    if (room)
        linphone_chat_room_ref(room);
    else
        room = linphone_core_create_chat_room_6(d->core, params, local, participants);
    // Freeing the list frees only its nodes, so the address in it needs its own unref.
    bctbx_list_free(participants);
    linphone_chat_room_params_unref(params);
    linphone_address_unref(peer);
    if (!room)
        return ErrInvalidOp;

    LinphoneChatMessage* message = linphone_chat_room_create_empty_message(room);
    const QString type = contentType.isEmpty() ? QStringLiteral("text/plain") : contentType;
    if (type.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
        linphone_chat_message_add_utf8_text_content(message, body.toUtf8().constData());
    } else {
        // Splits the type at the slash: "application/json" gives type "application" and subtype
        // "json".
        const int slash = type.indexOf(QLatin1Char('/'));
        LinphoneContent* content = linphone_factory_create_content(factory);
        linphone_content_set_type(content, type.left(slash).toUtf8().constData());
        linphone_content_set_subtype(content, type.mid(slash + 1).toUtf8().constData());
        linphone_content_set_utf8_text(content, body.toUtf8().constData());
        linphone_chat_message_add_content(message, content);
        linphone_content_unref(content);
    }
    LinphoneChatMessageCbs* cbs = linphone_factory_create_chat_message_cbs(factory);
    linphone_chat_message_cbs_set_msg_state_changed(cbs, messageStateChanged);
    linphone_chat_message_cbs_set_user_data(cbs, d.get());
    linphone_chat_message_add_callbacks(message, cbs);
    // The slot takes over the references to the message and its callbacks; onMessageState or
    // clearMessaging releases them. It is stored before the send because a state change is matched
    // against this map, and one that found no slot would be dropped.
    const int id = d->nextMessageId++;
    d->messages[id] = MessageSlot{message, cbs, to, body, userData};
    linphone_chat_room_unref(room);
    // The chat room keeps only user and host of the peer. A direct message to a port of its
    // own goes there through the account's route, set for just this send.
    LinphoneAccount* account = d->accounts[accountId].account;
    // The address is parsed again because peer was already released above.
    LinphoneAddress* asked = linphone_factory_create_address(factory, to.toUtf8().constData());
    // A port of 0 means the URI names none. An account with an outbound proxy or configured
    // proxies keeps its own route, so the port then does not change where the message is sent
    // first.
    const bool direct = asked && linphone_address_get_port(asked) > 0
                        && !linphone_account_params_get_outbound_proxy_enabled(ap)
                        && d->accounts[accountId].config.proxies.isEmpty();
    LinphoneAccountParams* saved = nullptr;
    if (direct) {
        // Both copies are made while ap is still current: one to restore later, one to modify.
        // Once the account gets new parameters, ap must not be read again.
        saved = linphone_account_params_clone(ap);
        LinphoneAccountParams* routed = linphone_account_params_clone(ap);
        LinphoneAddress* hop = linphone_address_clone(asked);
        // The route names only where to send, so user and display name are removed: a message to
        // bob at host:5070 gets a hop of just host:5070.
        linphone_address_set_username(hop, nullptr);
        linphone_address_set_display_name(hop, nullptr);
        bctbx_list_t* routes = bctbx_list_append(nullptr, hop);
        linphone_account_params_set_routes_addresses(routed, routes);
        bctbx_list_free(routes);
        linphone_address_unref(hop);
        linphone_account_set_params(account, routed);
        linphone_account_params_unref(routed);
    }
    linphone_chat_message_send(message);
    // Restored right after the send, or later requests of this account would also go to this
    // peer's port.
    if (saved) {
        linphone_account_set_params(account, saved);
        linphone_account_params_unref(saved);
    }
    if (asked)
        linphone_address_unref(asked);
    if (messageId)
        *messageId = id;
    return Success;
}

// Turns the library's delivery state into one final report to the application. A message with no
// slot is ignored, so once a result is reported, further state changes of that message have no
// effect.
void Stack::Impl::onMessageState(LinphoneChatMessage* message, LinphoneChatMessageState state)
{
    auto it = messages.begin();
    while (it != messages.end() && it->second.message != message)
        ++it;
    if (it == messages.end())
        return;
    PagerStatus status;
    status.messageId = it->first;
    status.to = it->second.to;
    status.body = it->second.body;
    status.userData = it->second.userData;
    if (state == LinphoneChatMessageStateDelivered) {
        status.code = 200;
        status.reason = QStringLiteral("OK");
    } else if (state == LinphoneChatMessageStateNotDelivered) {
        // The error info belongs to the message, so code and phrase are copied out before the
        // message is released below.
        const LinphoneErrorInfo* ei = linphone_chat_message_get_error_info(message);
        status.code = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        status.reason = ei ? fromUtf8(linphone_error_info_get_phrase(ei)) : QString();
        // The library keeps the reason of a failed delivery, not always its code.
        if (status.code <= 0 && ei && linphone_error_info_get_reason(ei) != LinphoneReasonNone)
            status.code = linphone_reason_to_error_code(linphone_error_info_get_reason(ei));
        // A failure must not look like success to an application that tests for 200, so that code
        // becomes 0.
        if (status.code == 200)
            status.code = 0;
        if (status.reason.isEmpty())
            status.reason = QStringLiteral("Not delivered");
    } else {
        // Intermediate states such as "in progress" leave the slot in place to wait for the final
        // one.
        return;
    }
    // The slot is copied since erase invalidates the iterator. Erasing and releasing come before
    // the application's callback, which may therefore send another message and change the map.
    MessageSlot slot = it->second;
    messages.erase(it);
    linphone_chat_message_remove_callbacks(slot.message, slot.cbs);
    linphone_chat_message_cbs_unref(slot.cbs);
    linphone_chat_message_unref(slot.message);
    if (config.callbacks.onPagerStatus)
        config.callbacks.onPagerStatus(status);
}

void Stack::Impl::onMessageReceived(LinphoneChatRoom* room, LinphoneChatMessage* message)
{
    if (!config.callbacks.onPager)
        return;
    PagerMessage m;
    m.accountId = accountOfLocal(this, linphone_chat_room_get_local_address(room));
    m.from = addressText(linphone_chat_message_get_from_address(message));
    m.to = addressText(linphone_chat_message_get_to_address(message));
    m.contentType = fromUtf8(linphone_chat_message_get_content_type(message));
    m.body = fromUtf8(linphone_chat_message_get_utf8_text(message));
    // Only the first part is looked at, so for a message of several parts the text of the later
    // ones is not passed on.
    if (m.body.isEmpty()) {
        // Content other than text: take the first part's text.
        const bctbx_list_t* contents = linphone_chat_message_get_contents(message);
        if (contents)
            m.body = fromUtf8(linphone_content_get_utf8_text(static_cast<const LinphoneContent*>(contents->data)));
    }
    m.source = viaSource(fromUtf8(linphone_chat_message_get_custom_header(message, "Via")));
    config.callbacks.onPager(m);
}

// Drops pending messages and buddies without telling the application: no onPagerStatus is called
// for messages still on their way. The core must still exist, as the friend list is fetched from
// it.
void Stack::Impl::clearMessaging()
{
    for (auto& [id, slot] : messages) {
        linphone_chat_message_remove_callbacks(slot.message, slot.cbs);
        linphone_chat_message_cbs_unref(slot.cbs);
        linphone_chat_message_unref(slot.message);
    }
    messages.clear();
    LinphoneFriendList* list = linphone_core_get_default_friend_list(core);
    // Each buddy has two holders, the friend list and the slot. Leaving the list gives up one and
    // the unref the other.
    for (auto& [id, slot] : buddies) {
        if (list)
            linphone_friend_list_remove_friend(list, slot.buddy);
        linphone_friend_unref(slot.buddy);
    }
    buddies.clear();
}

// ---- presence -----------------------------------------------------------------------------

int Stack::publishPresence(const PresenceStatus& status)
{
    d->noteTraffic();
    if (!d->running)
        return ErrNotInitialized;
    LinphonePresenceModel* model = linphone_core_create_presence_model(d->core);
    linphone_presence_model_set_basic_status(model, status.online ? LinphonePresenceBasicStatusOpen
                                                                  : LinphonePresenceBasicStatusClosed);
    if (!status.activity.isEmpty()) {
        // Starts as "other" and is replaced only by a table match that ignores case. "Busy"
        // becomes the busy type with no description, while "Gaming" stays "other" and is sent as
        // its own description.
        LinphonePresenceActivityType type = LinphonePresenceActivityOther;
        for (const ActivityName& a : kActivities)
            if (status.activity.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
                type = a.type;
        // Held in a named variable so that the pointer handed to the library stays valid for the
        // whole call.
        const QByteArray description = status.activity.toUtf8();
        LinphonePresenceActivity* activity = linphone_core_create_presence_activity(
            d->core, type, type == LinphonePresenceActivityOther ? description.constData() : nullptr);
        linphone_presence_model_add_activity(model, activity);
        linphone_presence_activity_unref(activity);
    }
    if (!status.note.isEmpty())
        linphone_presence_model_add_note(model, status.note.toUtf8().constData(), nullptr);
    linphone_core_set_presence_model(d->core, model);
    linphone_presence_model_unref(model);
    return Success;
}

int Stack::addBuddy(const QString& uri, bool subscribe, void* userData, int* buddyId)
{
    d->noteTraffic();
    if (buddyId)
        *buddyId = -1;
    if (!d->running)
        return ErrNotInitialized;
    // The limit counts UTF-8 bytes, so a URI with non-ASCII characters reaches it with fewer than
    // 900 characters.
    if (uri.toUtf8().size() > 900)
        return ErrUriTooLong;
    if (!isSipUri(uri))
        return ErrInvalidUri;
    LinphoneFriend* buddy = linphone_core_create_friend_with_address(d->core, uri.toUtf8().constData());
    if (!buddy)
        return ErrInvalidUri;
    // Changes to a friend go between edit and done. They are made before the friend joins the
    // list, so it enters with its subscription choice already set.
    linphone_friend_edit(buddy);
    linphone_friend_set_inc_subscribe_policy(buddy, LinphoneSPAccept);
    linphone_friend_enable_subscribes(buddy, subscribe ? TRUE : FALSE);
    linphone_friend_done(buddy);
    LinphoneFriendList* list = linphone_core_get_default_friend_list(d->core);
    // On failure no slot exists yet, so the creation reference is released here and no id is used
    // up. On success the slot keeps that reference until deleteBuddy or clearMessaging.
    if (!list || linphone_friend_list_add_friend(list, buddy) != LinphoneFriendListOK) {
        linphone_friend_unref(buddy);
        return ErrInvalidOp;
    }
    const int id = d->nextBuddyId++;
    d->buddies[id] = BuddySlot{buddy, uri, subscribe, userData};
    if (buddyId)
        *buddyId = id;
    return Success;
}

int Stack::deleteBuddy(int buddyId)
{
    d->noteTraffic();
    auto it = d->buddies.find(buddyId);
    if (it == d->buddies.end())
        return ErrNotFound;
    // Removing a friend from its list leaves its subscription standing at the server; turning
    // its subscription off first sends the SUBSCRIBE with Expires: 0 that ends it.
    if (it->second.subscribe) {
        linphone_friend_edit(it->second.buddy);
        linphone_friend_enable_subscribes(it->second.buddy, FALSE);
        linphone_friend_done(it->second.buddy);
    }
    // There is no check for a running stack above, so the core is tested before its list is
    // fetched. The unref that follows drops the slot's own reference, which keeps the friend valid
    // until then.
    if (d->core)
        if (LinphoneFriendList* list = linphone_core_get_default_friend_list(d->core))
            linphone_friend_list_remove_friend(list, it->second.buddy);
    linphone_friend_unref(it->second.buddy);
    d->buddies.erase(it);
    return Success;
}

// Reads the presence the library holds at this moment; nothing is requested from the network. info
// must not be null, and it is left untouched when the id is unknown.
int Stack::buddyInfo(int buddyId, BuddyInfo* info) const
{
    auto it = d->buddies.find(buddyId);
    if (it == d->buddies.end())
        return ErrNotFound;
    *info = BuddyInfo();
    info->id = buddyId;
    info->uri = it->second.uri;
    info->subscribed = it->second.subscribe;
    info->userData = it->second.userData;
    const LinphonePresenceModel* model = linphone_friend_get_presence_model(it->second.buddy);
    // No model means nothing has been learned about this buddy, which is kept apart from a model
    // that says closed, reported as Offline.
    if (!model) {
        info->status = BuddyStatus::Unknown;
        return Success;
    }
    const bool open = linphone_presence_model_get_basic_status(model) == LinphonePresenceBasicStatusOpen;
    info->status = open ? BuddyStatus::Online : BuddyStatus::Offline;
    if (LinphonePresenceActivity* activity = linphone_presence_model_get_activity(model)) {
        const LinphonePresenceActivityType type = linphone_presence_activity_get_type(activity);
        // A type missing from the table leaves the activity empty, and the description is used
        // instead. This is how a custom text published by publishPresence comes back as text.
        for (const ActivityName& a : kActivities)
            if (a.type == type)
                info->activity = QLatin1String(a.name);
        if (info->activity.isEmpty())
            info->activity = fromUtf8(linphone_presence_activity_get_description(activity));
    }
    if (LinphonePresenceNote* note = linphone_presence_model_get_note(model, nullptr))
        info->statusText = fromUtf8(linphone_presence_note_get_content(note));
    // A buddy with a known state thus has a status text even without a note; one with no model
    // returned earlier and has none.
    if (info->statusText.isEmpty())
        info->statusText = open ? QStringLiteral("Online") : QStringLiteral("Offline");
    return Success;
}

std::vector<int> Stack::enumBuddies() const
{
    std::vector<int> ids;
    for (const auto& entry : d->buddies)
        ids.push_back(entry.first);
    return ids;
}

void Stack::Impl::onPresence(LinphoneFriend* buddy)
{
    // Found by pointer, as the library knows nothing of the ids. The loop ends right after the
    // callback, so the application may delete the buddy there without the loop touching a removed
    // entry.
    for (const auto& [id, slot] : buddies) {
        if (slot.buddy == buddy) {
            if (config.callbacks.onBuddyState)
                config.callbacks.onBuddyState(id);
            return;
        }
    }
}

// ---- message waiting ------------------------------------------------------------------------

void endMwi(AccountSlot& slot)
{
    if (!slot.mwi)
        return;
    linphone_event_terminate(slot.mwi);
    linphone_event_unref(slot.mwi);
    slot.mwi = nullptr;
}

int Stack::subscribeMwi(int accountId, const QString& uri, int expires)
{
    d->noteTraffic();
    if (!d->running)
        return ErrNotInitialized;
    if (!isAccountValid(accountId))
        return ErrAccountNotFound;
    LinphoneAddress* resource = linphone_factory_create_address(linphone_factory_get(), uri.toUtf8().constData());
    if (!resource)
        return ErrInvalidUri;
    AccountSlot& slot = d->accounts[accountId];
    // An account has at most one such subscription, so a new one replaces the old. This comes
    // after the URI is parsed: a malformed URI leaves the old subscription running, while a
    // failure further down leaves the account with none.
    endMwi(slot);
    LinphoneEvent* event = linphone_core_create_subscribe_2(d->core, resource, proxyConfigOf(d.get(), accountId),
                                                            "message-summary", expires);
    linphone_address_unref(resource);
    if (!event)
        return ErrInvalidOp;
    // Headers have to be added before the request is sent.
    linphone_event_add_custom_header(event, "Accept", "application/simple-message-summary");
    if (linphone_event_send_subscribe(event, nullptr) != 0) {
        linphone_event_unref(event);
        return ErrInvalidOp;
    }
    // Stored only after a successful send, and with it the slot takes over the event's reference,
    // which endMwi releases.
    slot.mwi = event;
    return Success;
}

int Stack::unsubscribeMwi(int accountId)
{
    d->noteTraffic();
    // The same failed check has two causes, and the running flag tells them apart. A valid account
    // without a subscription still gets Success.
    if (!isAccountValid(accountId))
        return d->running ? ErrNotFound : ErrNotInitialized;
    AccountSlot& slot = d->accounts[accountId];
    endMwi(slot);
    return Success;
}

void Stack::Impl::onNotify(LinphoneEvent* event, const char* name, const LinphoneContent* body)
{
    if (!name || QByteArray(name) != "message-summary" || !config.callbacks.onMwi)
        return;
    MwiInfo info;
    // Matches the event to the account that subscribed, which is more exact than any address. The
    // loop stops as soon as accountId is no longer negative.
    for (int i = 0; i < kMaxAccounts && info.accountId < 0; ++i)
        if (accounts[i].account && accounts[i].mwi == event)
            info.accountId = i;
    // A notification that belongs to no stored subscription is assigned by the address it was sent
    // to.
    if (info.accountId < 0)
        info.accountId = accountOfLocal(this, linphone_event_get_to(event));
    // A notification without a body is still passed on, with content type and text left at their
    // defaults.
    if (body) {
        const QString type = fromUtf8(linphone_content_get_type(body));
        const QString subtype = fromUtf8(linphone_content_get_subtype(body));
        if (!type.isEmpty())
            info.contentType = type + QLatin1Char('/') + subtype;
        info.body = fromUtf8(linphone_content_get_utf8_text(body));
    }
    config.callbacks.onMwi(info);
}

// ---- address changes ----------------------------------------------------------------------

int Stack::handleIpChange()
{
    d->noteTraffic();
    if (!d->running)
        return ErrNotInitialized;
    // The reset deletes the transactions of ringing calls, and the library crashes on their
    // next retransmission or CANCEL: it waits until no call is being set up.
    if (d->callsInSetup()) {
        // Success here means the change was accepted, not carried out: the flag records that the
        // reset is still to be done, and no progress is reported from this call.
        d->ipChangeWaiting = true;
        return Success;
    }
    // Taking the network down and up again re-binds the transports, re-registers the
    // accounts and updates the calls' contacts.
    linphone_core_set_network_reachable(d->core, FALSE);
    linphone_core_set_network_reachable(d->core, TRUE);
    // Progress is deferred, so the application does not get these callbacks from inside its own
    // call to handleIpChange. The handler is tested when the deferred code runs, and the four
    // steps are then reported one after the other.
    d->defer([d = d.get()] {
        if (!d->config.callbacks.onIpChangeProgress)
            return;
        d->config.callbacks.onIpChangeProgress(IpChangeOp::Restart, Success);
        d->config.callbacks.onIpChangeProgress(IpChangeOp::AccountsUpdated, Success);
        d->config.callbacks.onIpChangeProgress(IpChangeOp::CallsUpdated, Success);
        d->config.callbacks.onIpChangeProgress(IpChangeOp::Completed, Success);
    });
    return Success;
}

} // namespace sip
