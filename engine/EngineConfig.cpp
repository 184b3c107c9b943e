// From the settings to the SIP layer's configuration.
#include "engine/EngineConfig.h"

#include "BuildConfig.h"

#include <QRegularExpression>

#include <algorithm>

namespace engine {

namespace {

// Splits the list for the clock rate, the channel count and the priorities alike. Empty pieces are
// skipped, so a doubled blank does not use up a priority.
QStringList CodecEntries(const QString& audioCodecs)
{
    return audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A display name as a quoted string followed by one blank: a quote or backslash in the
// name is escaped, so that the name cannot end the string and change the address.
QString QuotedDisplayName(const QString& name)
{
    // Without a name there are no quotes and no blank, so the identity starts directly with the
    // address.
    if (name.isEmpty())
        return {};
    QString quoted = name;
    // Backslashes are doubled before quotes are escaped. In the other order the backslash put
    // before a quote would itself be doubled, and the quote would end the string: a"b must become
    // a\"b, not a\\"b.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QStringLiteral("\" ");
}

} // namespace

QString UserAgent(const Settings& settings)
{
    if (!settings.userAgent.isEmpty())
        return settings.userAgent;
    return QStringLiteral("%1/%2").arg(QStringLiteral(VESKARA_PRODUCT_NAME), QStringLiteral(VESKARA_VERSION));
}

// The limit counts only the servers kept, so empty pieces use up no place: "a;; b,c" with max 2
// gives a and b.
QStringList SplitServerList(const QString& text, int max)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList servers;
    for (const QString& piece : text.split(separators)) {
        const QString server = piece.trimmed();
        if (server.isEmpty())
            continue;
        if (servers.size() >= max)
            break;
        servers << server;
    }
    return servers;
}

// Takes the maximum over the entries, starting from the floor of 8000. "PCMA/8000/1 opus/48000/2"
// gives 24000, because the rate written for opus is not read. A missing or unreadable rate counts
// as 0 and changes nothing.
int ConferenceClockRate(const QString& audioCodecs)
{
    int rate = 8000;
    for (const QString& entry : CodecEntries(audioCodecs)) {
        const QStringList parts = entry.split(QLatin1Char('/'));
        const int entryRate = parts.first().compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0
                                  ? 24000
                                  : (parts.size() > 1 ? parts[1].toInt() : 0);
        rate = std::max(rate, entryRate);
    }
    return rate;
}

// The order of the tests decides: stereo opus wins over the echo canceller, and the canceller wins
// over the list. With both off, "L16/44100/2" gives 2, while "opus/48000/2" alone gives 1.
int ChannelCount(const QString& audioCodecs, bool opusStereo, bool echoCanceller)
{
    if (opusStereo)
        return 2;
    if (echoCanceller)
        return 1;
    for (const QString& entry : CodecEntries(audioCodecs)) {
        const QStringList parts = entry.split(QLatin1Char('/'));
        if (parts.size() > 2 && parts[2] == QLatin1String("2")
            && parts.first().compare(QLatin1String("opus"), Qt::CaseInsensitive) != 0)
            return 2;
    }
    return 1;
}

sip::StartConfig BuildStartConfig(const Settings& settings)
{
    sip::StartConfig config;
    config.userAgent = UserAgent(settings);
    if (settings.enableSTUN && !settings.STUN.isEmpty())
        config.stunServers = SplitServerList(settings.STUN, 8);
    if (settings.dnsSrv && !settings.dnsSrvNs.isEmpty())
        config.nameServers = SplitServerList(settings.dnsSrvNs, 4);
    config.vad = settings.VAD;
    // Stereo opus switches the canceller off, in line with ChannelCount, which then answers 2
    // whatever EC says.
    config.echoCanceller = settings.EC && !settings.opusStereo;
    config.echoTailMs = config.echoCanceller ? 200 : 0;
    // The fallback list serves both calculations below; it yields 8000 Hz and one channel.
    const QString codecs = settings.audioCodecs.isEmpty() ? QStringLiteral("PCMA/8000/1 PCMU/8000/1")
                                                          : settings.audioCodecs;
    config.clockRate = ConferenceClockRate(codecs);
    config.channelCount = ChannelCount(codecs, settings.opusStereo, settings.EC);
    config.maxCalls = 32;
    config.rport = settings.rport;
    // A minimum of 0 or less leaves all port fields at their defaults. A maximum not above the
    // minimum is ignored, and only the start port is set.
    if (settings.rtpPortMin > 0) {
        config.rtpPortMin = settings.rtpPortMin;
        if (settings.rtpPortMax > settings.rtpPortMin) {
            config.rtpPortMax = settings.rtpPortMax;
            // Audio takes the lower half (at least its RTP and RTCP pair) and video the rest,
            // so that both stay inside the range a firewall opens.
            const int audioPorts = std::max(2, ((settings.rtpPortMax - settings.rtpPortMin + 1) / 2) & ~1);
            // Clearing the lowest bit above keeps the audio share even, for whole RTP and RTCP
            // pairs. 10000 to 10099 is 100 ports: audio gets 10000 to 10049, video 10050 to 10099.
            if (settings.rtpPortMin + audioPorts <= settings.rtpPortMax) {
                config.rtpPortMax = settings.rtpPortMin + audioPorts - 1;
                config.videoRtpPortMin = config.rtpPortMax + 1;
                config.videoRtpPortMax = settings.rtpPortMax;
            } else {
                // Reached only when the range holds just two ports: the audio pair fills it, so
                // video is given the same range.
                config.videoRtpPortMin = settings.rtpPortMin;
                config.videoRtpPortMax = settings.rtpPortMax;
            }
        }
    }
    if (settings.enableLog)
        config.logFile = settings.logFile;
    // The registrar's certificate is always checked against the system's trusted roots.
    config.tlsVerifyServer = true;
    return config;
}

// The priority falls with the position in the list, not with the entries accepted: "PCMA/8000/1
// bad G722/16000/1" gives 128 and 126.
std::vector<std::pair<QString, int>> AudioCodecPriorities(const QString& audioCodecs)
{
    std::vector<std::pair<QString, int>> result;
    int priority = 128;
    for (const QString& entry : CodecEntries(audioCodecs)) {
        const qsizetype first = entry.indexOf(QLatin1Char('/'));
        // A first slash at position 0 means an empty name, and -1 means no slash; both fail the
        // first test.
        if (first > 0 && entry.indexOf(QLatin1Char('/'), first + 1) > first)
            result.emplace_back(entry, priority);
        --priority;
    }
    return result;
}

// Known parameters are overwritten where they stand and missing ones appended:
// "useinbandfec=1;stereo=0" becomes "useinbandfec=1; stereo=1; maxaveragebitrate=96000".
QString OpusStereoFmtp(const QString& fmtp)
{
    const std::pair<QString, QString> stereo[] = {
        {QStringLiteral("maxaveragebitrate"), QStringLiteral("96000")},
        {QStringLiteral("stereo"), QStringLiteral("1")},
    };
    QStringList params;
    // Runs parallel to the stereo table: set[i] records that entry i was found, so the last loop
    // does not add it twice.
    bool set[2] = {false, false};
    for (const QString& piece : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString param = piece.trimmed();
        const QString name = param.section(QLatin1Char('='), 0, 0).trimmed();
        for (int i = 0; i < 2; ++i) {
            if (name.compare(stereo[i].first, Qt::CaseInsensitive) == 0) {
                param = stereo[i].first + QLatin1Char('=') + stereo[i].second;
                set[i] = true;
            }
        }
        if (!param.isEmpty())
            params << param;
    }
    for (int i = 0; i < 2; ++i)
        if (!set[i])
            params << stereo[i].first + QLatin1Char('=') + stereo[i].second;
    return params.join(QStringLiteral("; "));
}

bool IsLocalMode(const Settings& settings)
{
    return settings.enableLocalAccount || settings.accountId == 0;
}

// A source port takes precedence over local mode, but only for UDP; TCP and TLS never use it.
// Retrying is asked for only where a fixed port is requested. UDP and TCP can both have 5060,
// since their port spaces are separate.
std::vector<TransportStep> TransportPlan(int sourcePort, bool localMode)
{
    using sip::TransportType;
    std::vector<TransportStep> plan;
    if (sourcePort > 0)
        plan.push_back({TransportType::Udp, sourcePort, true});
    else if (localMode)
        plan.push_back({TransportType::Udp, 5060, true});
    else
        plan.push_back({TransportType::Udp, 0, false});
    plan.push_back({TransportType::Tcp, localMode ? 5060 : 0, localMode});
    plan.push_back({TransportType::Tls, localMode ? 5061 : 0, localMode});
    return plan;
}

// An id of -1 means the transport was not created; the parameter is then left out, so that no URI
// asks for a transport that is absent.
QString TransportParam(const SipAccount& account, const TransportIds& transports)
{
    if (account.transport == QLatin1String("tcp") && transports.tcp != -1)
        return QStringLiteral(";transport=tcp");
    if (account.transport == QLatin1String("tls") && transports.tls != -1)
        return QStringLiteral(";transport=tls");
    return {};
}

// Two records are read: account for most fields, and settings.currentAccount for the public
// address and, when local is false, for the login.
sip::AccountConfig BuildAccountConfig(const SipAccount& account, bool local, const Settings& settings,
                                      const TransportIds& transports, const QString& passwordOverride)
{
    sip::AccountConfig cfg;
    cfg.keepAliveInterval = account.keepAlive;
    cfg.sessionTimers = !account.disableSessionTimer;
    cfg.regTimeout = account.registerRefresh;
    if (account.SRTP == QLatin1String("optional"))
        cfg.srtp = sip::SrtpMode::Optional;
    else if (account.SRTP == QLatin1String("mandatory"))
        cfg.srtp = sip::SrtpMode::Mandatory;
    else
        cfg.srtp = sip::SrtpMode::Disabled;
    const bool stunInUse = settings.enableSTUN && !settings.STUN.isEmpty();
    // The configured public address is used only while STUN is not in use. It comes from the
    // current account even when the local one is being built.
    if (!stunInUse)
        cfg.publicAddress = settings.currentAccount.publicAddr;
    cfg.ice = account.ICE;
    cfg.allowContactRewrite = account.allowRewrite;
    cfg.publish = account.publish;
    cfg.mwi = !account.voicemailNumber.isEmpty();

    // UDP binds any account, TCP and TLS only the local one. For other accounts transportId keeps
    // its default, and the choice shows in the parameter on the proxy URIs.
    if (account.transport == QLatin1String("udp"))
        cfg.transportId = transports.udp;
    else if (local && account.transport == QLatin1String("tcp"))
        cfg.transportId = transports.tcp;
    else if (local && account.transport == QLatin1String("tls"))
        cfg.transportId = transports.tls;

    sip::Credential credential;
    // A separate authID wins for both kinds of account; the username is only the fallback.
    credential.username = !account.authID.isEmpty() ? account.authID
                          : local                   ? account.username
                                                    : settings.currentAccount.username;
    // local is tested first, so an override cannot replace the local account's password.
    credential.password = local                        ? account.password
                          : !passwordOverride.isEmpty() ? passwordOverride
                                                        : settings.currentAccount.password;
    cfg.credentials.push_back(credential);

    // Each proxy carries the same parameter: "a b" over TCP gives "sip:a;transport=tcp" and
    // "sip:b;transport=tcp".
    const QString param = TransportParam(account, transports);
    for (const QString& proxy : account.proxy.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (cfg.proxies.size() >= 8)
            break;  // the stack's proxy table holds 8
        cfg.proxies << QStringLiteral("sip:") + proxy + param;
    }
    if (local)
        cfg.useStun = false;
    return cfg;
}

QString AccountIdentity(const SipAccount& account, const QString& uri)
{
    return QuotedDisplayName(account.displayName) + uri;
}

// The transport's host stands in for an empty domain, so the URI still has a host part.
QString LocalAccountIdentity(const SipAccount& account, const QString& transportHost)
{
    const QString host = account.domain.isEmpty() ? transportHost : account.domain;
    const QString id = QuotedDisplayName(account.displayName);
    if (account.username.isEmpty())
        return id + QStringLiteral("<sip:%1>").arg(host);
    // Both values go into one arg call, so a "%2" inside the username is not taken for the host's
    // placeholder.
    return id + QStringLiteral("<sip:%1@%2>").arg(account.username, host);
}

QString AccountCaption(const SipAccount& account)
{
    const QString name = !account.label.isEmpty()       ? account.label
                         : !account.displayName.isEmpty() ? account.displayName
                                                          : account.username;
    QString caption = QStringLiteral(VESKARA_PRODUCT_NAME);
    if (!name.isEmpty())
        caption += QStringLiteral(" - ") + name;
    return caption;
}

} // namespace engine
