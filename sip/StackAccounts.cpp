// sip::Stack transports, accounts and registration.
#include "sip/OwnSockets.h"
#include "sip/StackImpl.h"
#include "sip/StackLog.h"

#include "platform/Connectivity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sip {

namespace {

// The IPv4 address a peer sees from this host: the source address of the default route
// (asked of the kernel with a UDP socket connected to a documentation address; nothing is
// sent), else the first address that is not a loopback one, else 127.0.0.1. The first
// address alone may belong to a container bridge or a VPN.
QString ownAddress()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(9);
        inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0
                            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&source), &length) == 0;
        ::close(fd);
        const quint32 address = ntohl(source.sin_addr.s_addr);
        if (routed && address != 0 && (address >> 24) != 127) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
            return QString::fromLatin1(text);
        }
    }
    return Connectivity::localIPv4Addresses().value(0, QStringLiteral("127.0.0.1"));
}

// True when this process listens on the TCP port. The library reports a TLS port it failed
// to bind as in use, so the listening socket is looked up among this process's descriptors
// (readdir alone, and a few socket options on each: no table of the system's sockets).
bool ownTcpListener(int port)
{
    // The port alone would not prove a listener: connections accepted from a listening socket
    // share its local port. SO_ACCEPTCONN tells the two apart, and SO_TYPE leaves out sockets that
    // are not streams.
    for (const int fd : own::descriptors())
        if (own::socketOption(fd, SO_ACCEPTCONN) == 1 && own::socketOption(fd, SO_TYPE) == SOCK_STREAM
            && own::localPort(fd) == port)
            return true;
    return false;
}

// The index doubles as the transport id handed to the program: 0 is UDP, 1 is TCP, and whatever
// else comes in is 2, for TLS. The port arrays in this file use the same order, so a change here
// must be made in all of them.
int typeIndex(TransportType type)
{
    return type == TransportType::Udp ? 0 : type == TransportType::Tcp ? 1 : 2;
}

} // namespace

// ---- transports -----------------------------------------------------------------------

int Stack::Impl::applyTransports(const std::array<int, 3>& ports)
{
    // Replaces the whole set of listening points, so the caller passes the ports that are already
    // open along with the new ones. A port of 0 leaves that transport off, and
    // LC_SIP_TRANSPORT_RANDOM takes a free one.
    LinphoneTransports* t = linphone_factory_create_transports(linphone_factory_get());
    linphone_transports_set_udp_port(t, ports[0]);
    linphone_transports_set_tcp_port(t, ports[1]);
    linphone_transports_set_tls_port(t, ports[2]);
    linphone_transports_set_dtls_port(t, 0);
    const int rc = linphone_core_set_transports(core, t);
    linphone_transports_unref(t);
    return rc;
}

// Copies the ports really in use into transportPorts, where -1 marks a transport that is not open.
// Used ports of 5060, 0 and -1 become 5060, -1 and -1. It must follow each change of the
// transports, because the other methods judge by transportPorts alone.
void Stack::Impl::readTransportsUsed()
{
    LinphoneTransports* used = linphone_core_get_transports_used(core);
    const std::array<int, 3> now = {linphone_transports_get_udp_port(used),
                                    linphone_transports_get_tcp_port(used),
                                    linphone_transports_get_tls_port(used)};
    linphone_transports_unref(used);
    for (int i = 0; i < 3; ++i)
        transportPorts[i] = now[i] > 0 ? now[i] : -1;
    watchSipSockets();
}

// A batch of one, without the fallback to another port: when the port asked for cannot be bound
// the caller gets ErrTransport rather than a transport on a port it did not expect.
int Stack::createTransport(const TransportConfig& config, int* transportId)
{
    const TransportResult result = createTransports({TransportRequest{config, false}}).front();
    if (transportId)
        *transportId = result.id;
    return result.status;
}

// Opens several transports in as few rebinds as possible. Result k belongs to request k, and a
// refused request does not keep the others from being opened.
std::vector<TransportResult> Stack::createTransports(const std::vector<TransportRequest>& requests)
{
    std::vector<TransportResult> results(requests.size());
    if (!d->running) {
        for (TransportResult& r : results)
            r.status = ErrNotInitialized;
        return results;
    }
    // The ports of the transports that exist stay as they are.
    std::array<int, 3> ports;
    // The mark -1 must not reach the library, which reads that value as "any free port" and would
    // open a transport nobody asked for. It becomes 0 here, which means off.
    for (int i = 0; i < 3; ++i)
        ports[i] = d->transportPorts[i] > 0 ? d->transportPorts[i] : 0;
    // Maps a transport type to the request that asks for it, with -1 for none. A TLS request
    // followed by a UDP one gives 1, -1, 0.
    std::array<int, 3> requestOf = {-1, -1, -1};
    for (std::size_t k = 0; k < requests.size(); ++k) {
        const TransportConfig& config = requests[k].config;
        const int index = typeIndex(config.type);
        // There is one transport of each type at most. Among requests for the same type the first
        // with a valid port wins; one with an invalid port does not take the place, so a later one
        // may still have it.
        if (d->transportPorts[index] != -1 || requestOf[index] != -1)
            results[k].status = ErrTooMany;
        else if (config.port < 0 || config.port > 65535)
            results[k].status = ErrInvalidArg;
        else {
            requestOf[index] = int(k);
            // Zero has two meanings: "any port" in the program's configuration, "off" for the
            // library. Passing it on unchanged would leave the requested transport closed.
            ports[index] = config.port == 0 ? LC_SIP_TRANSPORT_RANDOM : config.port;
        }
    }
    // With nothing valid to open, the library is not called at all and the sockets in use are left
    // alone.
    if (requestOf == std::array<int, 3>{-1, -1, -1})
        return results;

    // Each round sets all listening points at once. A port that could not be bound takes any
    // free port where asked (one more round) or is dropped (one more round, without it).
    std::array<bool, 3> pending = {requestOf[0] != -1, requestOf[1] != -1, requestOf[2] != -1};
    // The loop ends after three rounds at most. Say port 5060 is taken and a retry is allowed:
    // round one fails and switches to a random port, round two binds it or drops the request, and
    // after a drop round three runs with nothing pending and ends the loop.
    for (bool again = true; again;) {
        again = false;
        d->applyTransports(ports);
        d->readTransportsUsed();
        for (int i = 0; i < 3; ++i) {
            if (!pending[i])
                continue;
            TransportResult& result = results[std::size_t(requestOf[i])];
            const bool bound = d->transportPorts[i] != -1 && (i != 2 || ownTcpListener(d->transportPorts[i]));
            if (bound) {
                pending[i] = false;
                ports[i] = d->transportPorts[i];  // a later round binds the same port again
                result.status = Success;
                result.id = i;
                continue;
            }
            // A dropped transport needs another round too. A TLS port can be reported as used
            // without a listener, and only setting and reading the transports once more, with that
            // port at 0, takes it out of transportPorts.
            again = true;
            const TransportRequest& request = requests[std::size_t(requestOf[i])];
            // A request for any port has nothing to fall back to, so its failure is final at once.
            // The fellBack flag allows one fallback for each request and also tells the caller
            // that the port differs from the one it asked for.
            if (request.retryAnyPort && !result.fellBack && request.config.port != 0) {
                result.fellBack = true;
                ports[i] = LC_SIP_TRANSPORT_RANDOM;
            } else {
                pending[i] = false;
                ports[i] = 0;
                result.status = ErrTransport;
            }
        }
    }
    // The host is settled once, when the first transport opens, and kept while it is not empty.
    // The wildcard address cannot be given to a peer as a place to reach us, so it is replaced by
    // the host's own address.
    if (d->localHost.isEmpty() && std::any_of(results.begin(), results.end(), [](const TransportResult& r) { return r.id != -1; }))
        d->localHost = d->config.bindAddress.isEmpty() || d->config.bindAddress == QLatin1String("0.0.0.0")
                           ? ownAddress()
                           : d->config.bindAddress;
    return results;
}

int Stack::transportInfo(int transportId, TransportInfo* info) const
{
    if (!d->running)
        return ErrNotInitialized;
    // The range is tested before the array is read, and info is not written on an error.
    if (transportId < 0 || transportId > 2 || d->transportPorts[transportId] == -1)
        return ErrNotFound;
    info->id = transportId;
    info->type = transportId == 0 ? TransportType::Udp : transportId == 1 ? TransportType::Tcp : TransportType::Tls;
    info->host = d->localHost;
    info->port = d->transportPorts[transportId];
    return Success;
}

std::vector<int> Stack::enumTransports() const
{
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        if (d->running && d->transportPorts[i] != -1)
            ids.push_back(i);
    return ids;
}

// ---- accounts -------------------------------------------------------------------------

int Stack::Impl::findAccount(const LinphoneAccount* account) const
{
    // The first test keeps a null argument from matching a free slot, whose account is null as
    // well.
    for (int i = 0; i < kMaxAccounts; ++i)
        if (accounts[i].account && accounts[i].account == account)
            return i;
    return -1;
}

// Tries three sources in turn: the account whose identity the call's proxy configuration carries,
// then an account without a registrar, then the library's default account. The result is -1 when
// none of them leads to a slot.
int Stack::Impl::accountOfCall(LinphoneCall* call) const
{
    const LinphoneCallParams* params = linphone_call_get_params(call);
    LinphoneProxyConfig* pc = params ? linphone_call_params_get_proxy_config(params) : nullptr;
    if (pc) {
        const LinphoneAddress* identity = linphone_proxy_config_get_identity_address(pc);
        for (int i = 0; i < kMaxAccounts; ++i) {
            if (!accounts[i].account)
                continue;
            const LinphoneAccountParams* ap = linphone_account_get_params(accounts[i].account);
            // The weak comparison looks at user, domain and port only, so a different display name
            // or extra URI parameters do not hide the match.
            if (linphone_address_weak_equal(identity, linphone_account_params_get_identity_address(ap)))
                return i;
        }
    }
    // A call that no registered account claims belongs to the local account, if any.
    for (int i = 0; i < kMaxAccounts; ++i)
        if (accounts[i].account && accounts[i].config.registrar.isEmpty())
            return i;
    LinphoneAccount* def = linphone_core_get_default_account(core);
    return def ? findAccount(def) : -1;
}

// Serves both a new account and a change to an existing one. The callers have checked the id, and
// for a change the slot must hold an account. The slot is written only after the library has taken
// the parameters, so an error return leaves it as it was.
int Stack::Impl::applyAccount(int accountId, const AccountConfig& cfg, bool isNew)
{
    noteTraffic();
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAddress* identity = linphone_factory_create_address(factory, cfg.id.toUtf8().constData());
    if (!identity)
        return ErrInvalidUri;
    // The library refuses an identity without a user part ("sip:host"), which a serverless
    // account may have: it gets a neutral user.
    if (!linphone_address_get_username(identity) || !*linphone_address_get_username(identity))
        linphone_address_set_username(identity, "phone");
    // A change starts from a clone of the current parameters, which keeps the settings this method
    // does not touch. The edits take effect together when the finished set is handed over below.
    AccountSlot& slot = accounts[accountId];
    LinphoneAccountParams* params = isNew
                                        ? linphone_core_create_account_params(core)
                                        : linphone_account_params_clone(linphone_account_get_params(slot.account));
    linphone_account_params_set_identity_address(params, identity);
    // Only a registrar leads to registration. With no registrar but a proxy, the first proxy
    // becomes the server and registration stays off.
    const bool registers = !cfg.registrar.isEmpty();
    QString server = cfg.registrar;
    if (server.isEmpty() && !cfg.proxies.isEmpty())
        server = cfg.proxies.first();
    if (!server.isEmpty()) {
        LinphoneAddress* serverAddress = linphone_factory_create_address(factory, server.toUtf8().constData());
        if (!serverAddress) {
            linphone_account_params_unref(params);
            linphone_address_unref(identity);
            return ErrInvalidUri;
        }
        linphone_account_params_set_server_address(params, serverAddress);
        linphone_address_unref(serverAddress);
    }
    // With a server, every request goes through it: without the route the library sends
    // other requests by DNS of the identity's domain.
    linphone_account_params_set_outbound_proxy_enabled(params, server.isEmpty() ? FALSE : TRUE);
    if (server.isEmpty()) {
        // The library takes no account without a server, and it routes requests for the
        // server's domain through the server. A serverless account names the unspecified
        // address, which no request is ever for; with no registration nothing is sent there.
        LinphoneAddress* none = linphone_factory_create_address(factory, "sip:0.0.0.0:1");
        linphone_account_params_set_server_address(params, none);
        linphone_address_unref(none);
    }
    if (!cfg.proxies.isEmpty()) {
        bctbx_list_t* routes = nullptr;
        // A proxy that does not parse is left out of the routes and the rest still apply. The list
        // owns the addresses until it is freed below, which releases each address along with its
        // node.
        for (const QString& proxy : cfg.proxies)
            if (LinphoneAddress* a = linphone_factory_create_address(factory, proxy.toUtf8().constData()))
                routes = bctbx_list_append(routes, a);
        linphone_account_params_set_routes_addresses(params, routes);
        bctbx_list_free_with_data(routes, reinterpret_cast<bctbx_list_free_func>(linphone_address_unref));
    }
    // A transport of our own: the server is reached over it.
    if (!server.isEmpty() && cfg.transportId >= 0 && cfg.transportId <= 2 && transportPorts[cfg.transportId] != -1)
        linphone_account_params_set_transport(params, cfg.transportId == 0   ? LinphoneTransportUdp
                                                      : cfg.transportId == 1 ? LinphoneTransportTcp
                                                                             : LinphoneTransportTls);
    linphone_account_params_set_register_enabled(params, registers ? TRUE : FALSE);
    // A missing or negative interval becomes 300 seconds; a positive one is passed on as it is.
    linphone_account_params_set_expires(params, cfg.regTimeout > 0 ? cfg.regTimeout : 300);
    linphone_account_params_set_publish_enabled(params, cfg.publish ? TRUE : FALSE);
    // The policy is built anew each time, so that STUN switched off in a changed configuration
    // does not live on through the cloned parameters. Of the STUN servers only the first is used.
    LinphoneNatPolicy* policy = linphone_core_create_nat_policy(core);
    linphone_nat_policy_enable_ice(policy, cfg.ice ? TRUE : FALSE);
    if (!config.stunServers.isEmpty() && cfg.useStun) {
        linphone_nat_policy_set_stun_server(policy, config.stunServers.first().toUtf8().constData());
        linphone_nat_policy_enable_stun(policy, TRUE);
    }
    linphone_account_params_set_nat_policy(params, policy);
    linphone_nat_policy_unref(policy);

    // Credentials: the SIP user of the identity with the authentication user given.
    const QByteArray user = QByteArray(linphone_address_get_username(identity) ? linphone_address_get_username(identity) : "");
    // Both strings belong to the identity, which is released after the loop, so they are copied.
    const QByteArray domain = QByteArray(linphone_address_get_domain(identity) ? linphone_address_get_domain(identity) : "");
    for (const Credential& c : cfg.credentials) {
        StackLog::addSecret(c.password);
        const QByteArray authUser = c.username.isEmpty() ? user : c.username.toUtf8();
        // A realm of "*" or an empty one is passed as null, which does not tie the credential to
        // one realm. A user name left out falls back to the user of the identity: identity user
        // 100 with no user name authenticates as 100.
        const QByteArray realm = c.realm == QLatin1String("*") ? QByteArray() : c.realm.toUtf8();
        LinphoneAuthInfo* info = linphone_factory_create_auth_info(
            factory, user.isEmpty() ? authUser.constData() : user.constData(), authUser.constData(),
            c.password.toUtf8().constData(), nullptr, realm.isEmpty() ? nullptr : realm.constData(),
            domain.isEmpty() ? nullptr : domain.constData());
        // The credentials go in before the account does, so they are at hand when the first
        // REGISTER is challenged.
        linphone_core_add_auth_info(core, info);
        linphone_auth_info_unref(info);
    }
    linphone_address_unref(identity);

    if (isNew) {
        LinphoneAccount* account = linphone_core_create_account(core, params);
        linphone_account_params_unref(params);
        // The slot takes over the reference from the creation and gives it up in removeAccount.
        // When the library refuses the account there is no slot to hold it, so it is released
        // here.
        if (!account || linphone_core_add_account(core, account) != 0) {
            if (account)
                linphone_account_unref(account);
            return ErrInvalidArg;
        }
        slot = AccountSlot();
        slot.account = account;
    } else {
        linphone_account_set_params(slot.account, params);
        linphone_account_params_unref(params);
    }
    slot.config = cfg;
    slot.unregistering = false;
    // The first account becomes the default even if it does not ask to be, so that the core has
    // one to fall back on.
    if (cfg.isDefault || !linphone_core_get_default_account(core))
        linphone_core_set_default_account(core, slot.account);

    // Keep-alive, session timers and the public address are the core's, not per account.
    bool keepAlive = false;
    int period = 0;
    // The shortest positive interval of all accounts serves the whole core: 30 and 15 seconds give
    // 15. This must come after slot.config is set, or the account being applied would count with
    // its old value.
    for (const AccountSlot& a : accounts) {
        if (a.account && a.config.keepAliveInterval > 0) {
            keepAlive = true;
            period = period == 0 ? a.config.keepAliveInterval : std::min(period, a.config.keepAliveInterval);
        }
    }
    // The accounts give seconds and the library reads milliseconds: 15 becomes 15000.
    linphone_config_set_int(linphone_core_get_config(core), "sip", "keepalive_period", period * 1000);
    linphone_core_enable_keep_alive(core, keepAlive ? TRUE : FALSE);
    // Session timers as an offer (RFC 4028 defaults): the library's own value is 0, which
    // sends an empty Session-Expires and both ends refresh without end.
    linphone_core_set_session_expires_value(core, 1800);
    linphone_core_set_session_expires_min_value(core, 90);
    linphone_core_set_session_expires_enabled(core, cfg.sessionTimers ? TRUE : FALSE);
    // Kept for the library, which applies it nowhere in 5.1 (not with the firewall policy of
    // the NAT address either): the Contact and the SDP carry the local address (README).
    if (!cfg.publicAddress.isEmpty())
        linphone_core_set_nat_address(core, cfg.publicAddress.toUtf8().constData());
    return Success;
}

int Stack::addAccount(const AccountConfig& config, int* accountId)
{
    // Set before any check, so that the caller finds -1 after every kind of failure. The pointer
    // itself may be null.
    if (accountId)
        *accountId = -1;
    if (!d->running)
        return ErrNotInitialized;
    int id = -1;
    // The loop stops at the first free slot. The id is the slot's index, so the id of a deleted
    // account can be given out again.
    for (int i = 0; i < kMaxAccounts && id < 0; ++i)
        if (!d->accounts[i].account)
            id = i;
    if (id < 0)
        return ErrTooMany;
    const int rc = d->applyAccount(id, config, true);
    if (rc == Success && accountId)
        *accountId = id;
    return rc;
}

int Stack::modifyAccount(int accountId, const AccountConfig& config)
{
    if (!d->running)
        return ErrNotInitialized;
    if (!isAccountValid(accountId))
        return ErrNotFound;
    return d->applyAccount(accountId, config, false);
}

void Stack::Impl::removeAccount(int accountId)
{
    noteTraffic();
    AccountSlot& slot = accounts[accountId];
    // The subscription is ended while the slot still describes it; the slot is emptied a few lines
    // below.
    endMwi(slot);
    slot.unregistering = true;
    // Removing the account unregisters it; the library keeps it until the answer.
    linphone_core_remove_account(core, slot.account);
    // This gives back the slot's own reference only. Once the slot is empty findAccount no longer
    // knows the account, and onRegistrationState ignores the late answer to the unregistration.
    linphone_account_unref(slot.account);
    slot = AccountSlot();
}

int Stack::deleteAccount(int accountId)
{
    if (!d->running)
        return ErrNotInitialized;
    if (!isAccountValid(accountId))
        return ErrNotFound;
    // The calls go on without an account. If they kept the id, a new account that is given the
    // same slot would appear to own them.
    for (CallSlot& call : d->calls)
        if (call.call && call.accountId == accountId)
            call.accountId = -1;
    d->removeAccount(accountId);
    return Success;
}

bool Stack::isAccountValid(int accountId) const
{
    return d->running && accountId >= 0 && accountId < kMaxAccounts && d->accounts[accountId].account;
}

std::vector<int> Stack::enumAccounts() const
{
    std::vector<int> ids;
    for (int i = 0; i < kMaxAccounts; ++i)
        if (isAccountValid(i))
            ids.push_back(i);
    return ids;
}

int Stack::setDefaultAccount(int accountId)
{
    if (!isAccountValid(accountId))
        return d->running ? ErrNotFound : ErrNotInitialized;
    linphone_core_set_default_account(d->core, d->accounts[accountId].account);
    return Success;
}

int Stack::defaultAccount() const
{
    if (!d->running)
        return -1;
    LinphoneAccount* def = linphone_core_get_default_account(d->core);
    return def ? d->findAccount(def) : -1;
}

int Stack::setRegistration(int accountId, bool renew)
{
    d->noteTraffic();
    if (!isAccountValid(accountId))
        return d->running ? ErrNotFound : ErrNotInitialized;
    AccountSlot& slot = d->accounts[accountId];
    if (slot.config.registrar.isEmpty())
        return ErrInvalidOp;
    const LinphoneAccountParams* current = linphone_account_get_params(slot.account);
    // Registration is already on, so a refresh is enough and the parameters stay as they are. In
    // the other cases the switch itself has to change, on a clone that is then set.
    if (renew && linphone_account_params_get_register_enabled(current)) {
        slot.unregistering = false;
        linphone_account_refresh_register(slot.account);
        return Success;
    }
    LinphoneAccountParams* params = linphone_account_params_clone(current);
    linphone_account_params_set_register_enabled(params, renew ? TRUE : FALSE);
    // Set before the parameters are handed over, since the registration callback reads this flag
    // to tell a registration from an unregistration.
    slot.unregistering = !renew;
    linphone_account_set_params(slot.account, params);
    linphone_account_params_unref(params);
    return Success;
}

int Stack::accountInfo(int accountId, AccountInfo* info) const
{
    if (!isAccountValid(accountId))
        return d->running ? ErrNotFound : ErrNotInitialized;
    const AccountSlot& slot = d->accounts[accountId];
    *info = AccountInfo();
    info->id = accountId;
    info->uri = slot.config.id;
    info->hasRegistration = !slot.config.registrar.isEmpty();
    info->isDefault = linphone_core_get_default_account(d->core) == slot.account;
    info->registered = slot.registered;
    info->inProgress = slot.inProgress;
    info->statusCode = slot.statusCode;
    info->statusText = slot.statusText;
    info->expires = slot.registered ? slot.config.regTimeout : 0;
    if (const LinphoneAddress* contact = linphone_account_get_contact_address(slot.account))
        info->contact = addressText(contact);
    return Success;
}

// Keeps the slot's registration state, which accountInfo later returns, and passes the result to
// the program. Progress has a callback of its own and returns early; the three outcomes fill a
// RegistrationInfo and meet at the end.
void Stack::Impl::onRegistrationState(LinphoneAccount* account, LinphoneRegistrationState state,
                                      const char* message)
{
    const int id = findAccount(account);
    if (id < 0)
        return;
    AccountSlot& slot = accounts[id];
    RegistrationInfo info;
    info.accountId = id;
    info.renew = !slot.unregistering;
    switch (state) {
    case LinphoneRegistrationProgress:
        slot.inProgress = true;
        slot.statusText = QStringLiteral("In Progress");
        if (config.callbacks.onRegStarted)
            config.callbacks.onRegStarted(id, !slot.unregistering);
        return;
    case LinphoneRegistrationOk:
        slot.inProgress = false;
        slot.registered = true;
        slot.statusCode = 200;
        slot.statusText = QStringLiteral("OK");
        info.code = 200;
        info.reason = slot.statusText;
        info.expires = slot.config.regTimeout;
        // A refresh of the registration brings the Ok state again; the test on slot.mwi keeps it
        // from subscribing a second time.
        if (slot.config.mwi && !slot.mwi)
            owner->subscribeMwi(id, slot.config.id, 3600);
        break;
    case LinphoneRegistrationCleared:
        slot.inProgress = false;
        slot.registered = false;
        slot.statusCode = 200;
        slot.statusText = QStringLiteral("OK");
        info.renew = false;
        info.code = 200;
        info.reason = slot.statusText;
        break;
    case LinphoneRegistrationFailed: {
        slot.inProgress = false;
        slot.registered = false;
        const LinphoneErrorInfo* ei = linphone_account_get_error_info(account);
        info.code = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        info.reason = ei ? fromUtf8(linphone_error_info_get_phrase(ei)) : QString();
        // A failure without a SIP code is shown as 408, so the program gets a usable code in every
        // case. A time-out with code 0 and no phrase becomes 408 "Request Timeout", while a 403
        // keeps its code and its phrase.
        if (info.code <= 0) {
            // No answer at all (time-out, transport failure).
            info.code = 408;
            if (info.reason.isEmpty())
                info.reason = QStringLiteral("Request Timeout");
        }
        if (info.reason.isEmpty())
            info.reason = fromUtf8(message);
        slot.statusCode = info.code;
        slot.statusText = info.reason;
        break;
    }
    default:
        return;
    }
    if (state == LinphoneRegistrationOk || state == LinphoneRegistrationFailed)
        if (const char* header = linphone_account_get_custom_header(account, "P-Registrar-Error"))
            info.registrarError = QString::fromUtf8(header);
    // Called last, when the slot is up to date, so that a program asking for accountInfo from
    // inside the callback sees the same state.
    if (config.callbacks.onRegState)
        config.callbacks.onRegState(info);
}

} // namespace sip
