// From settings to the SIP layer's configuration: codec priorities, conference rate and
// channels, server lists, the transport plan, account records and identities.
#include "engine/EngineConfig.h"

#include <gtest/gtest.h>

using namespace engine;

// Priorities start at 128 and drop by one per entry, including entries that are left out. An entry
// needs a name, a rate and a channel count: PCMU alone is skipped but uses up 128, so PCMA gets
// 127. In the third list the nameless entry and the one without channels use 128 and 127, and GSM
// gets 126.
TEST(EngineConfig, AudioCodecPrioritiesCountDownAlsoForSkippedEntries)
{
    using List = std::vector<std::pair<QString, int>>;
    EXPECT_EQ(AudioCodecPriorities(QStringLiteral("G722/16000/1 opus/48000/2")),
              (List{{"G722/16000/1", 128}, {"opus/48000/2", 127}}));
    EXPECT_EQ(AudioCodecPriorities(QStringLiteral("PCMU PCMA/8000/1")), (List{{"PCMA/8000/1", 127}}));
    EXPECT_EQ(AudioCodecPriorities(QStringLiteral("/8000/1 PCMA/8000 GSM/8000/1")), (List{{"GSM/8000/1", 126}}));
    EXPECT_TRUE(AudioCodecPriorities(QString()).empty());
}

TEST(EngineConfig, ConferenceRateAndChannels)
{
    // Opus at 48000 counts as 24000, which is not a general cap, since speex keeps its 32000.
    // Rates below 8000 are raised to it, as with GSM at 4000. The 2 in the opus entry counts just
    // when opus stereo is on; the 2 of L16 counts by itself, but echo cancelling brings it down to
    // one channel.
    struct Case {
        const char* codecs;
        bool opusStereo, ec;
        int rate, channels;
    } cases[] = {
        {"G722/16000/1 opus/48000/2", false, false, 24000, 1},
        {"G722/16000/1 opus/48000/2", true, false, 24000, 2},
        {"PCMU/8000/1", false, false, 8000, 1},
        {"speex/32000/1 L16/8000/2", false, false, 32000, 2},
        {"speex/32000/1 L16/8000/2", false, true, 32000, 1},
        {"GSM/4000/1", false, false, 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codecs);
        EXPECT_EQ(ConferenceClockRate(QLatin1String(c.codecs)), c.rate);
        EXPECT_EQ(ChannelCount(QLatin1String(c.codecs), c.opusStereo, c.ec), c.channels);
    }
}

TEST(EngineConfig, StartConfigFromSettings)
{
    Settings s;
    s.enableSTUN = true;
    // Semicolons, commas and blanks all separate, and the empty item between s3 and s4 is dropped.
    // Nine servers are given and eight kept, so s9 falls away; of the five name servers below,
    // four are kept.
    s.STUN = QStringLiteral("s1;s2, s3,,s4 ;s5;s6;s7;s8;s9");
    s.dnsSrv = true;
    s.dnsSrvNs = QStringLiteral("10.0.0.1, 10.0.0.2;10.0.0.3;10.0.0.4;10.0.0.5");
    s.EC = true;
    s.opusStereo = true;
    s.audioCodecs = QStringLiteral("opus/48000/2");
    s.enableLog = true;
    s.logFile = QStringLiteral("/x/log.txt");
    sip::StartConfig c = BuildStartConfig(s);
    EXPECT_EQ(c.stunServers, QStringList({"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}));
    EXPECT_EQ(c.nameServers.size(), 4);
    EXPECT_FALSE(c.echoCanceller) << "no echo canceller with opus stereo";
    EXPECT_EQ(c.echoTailMs, 0);
    EXPECT_EQ(c.channelCount, 2);
    EXPECT_EQ(c.logFile, QStringLiteral("/x/log.txt"));
    EXPECT_EQ(c.userAgent, QStringLiteral("Veskara phone/0.1.0"));
    EXPECT_TRUE(c.tlsVerifyServer);

    // The same settings are changed and built again. The server list and the log path are still
    // filled in, so the two switches alone must empty them in the result.
    s.enableSTUN = false;
    s.enableLog = false;
    s.opusStereo = false;
    // The first build had no user agent set and got the program's default; a value from the
    // settings replaces it entirely.
    s.userAgent = QStringLiteral("Mine/1");
    c = BuildStartConfig(s);
    EXPECT_TRUE(c.stunServers.isEmpty());
    EXPECT_TRUE(c.logFile.isEmpty());
    EXPECT_TRUE(c.echoCanceller);
    EXPECT_EQ(c.echoTailMs, 200);
    EXPECT_EQ(c.userAgent, QStringLiteral("Mine/1"));
}

TEST(EngineConfig, RtpRangeIsSharedByAudioAndVideo)
{
    // The range is cut in half and audio gets the larger part: of 100 ports each takes 50, and of
    // the three in 4000 to 4002 audio takes two and video one. Video then starts on an even port
    // in these cases, which fits the custom of RTP on an even port and RTCP on the next.
    struct Case {
        int min, max;
        int audioMin, audioMax, videoMin, videoMax;
    } cases[] = {
        {4000, 4099, 4000, 4049, 4050, 4099},
        {4000, 4003, 4000, 4001, 4002, 4003},
        {4000, 4002, 4000, 4001, 4002, 4002},
        {4000, 4001, 4000, 4001, 4000, 4001},  // no room for two pairs: both use the range
        {4000, 0, 4000, 0, 0, 0},              // no upper end: the layer's default range
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        Settings s;
        s.rtpPortMin = c.min;
        s.rtpPortMax = c.max;
        const sip::StartConfig config = BuildStartConfig(s);
        EXPECT_EQ(config.rtpPortMin, c.audioMin);
        EXPECT_EQ(config.rtpPortMax, c.audioMax);
        EXPECT_EQ(config.videoRtpPortMin, c.videoMin);
        EXPECT_EQ(config.videoRtpPortMax, c.videoMax);
    }
}

TEST(EngineConfig, OpusStereoParametersKeepTheOthers)
{
    // Parameters already present are replaced where they stand, and missing ones are added at the
    // end. In the last case the bit rate stays first, going from 32000 to 96000, stereo changes
    // from 0 to 1 and useinbandfec is untouched; the separators all become a semicolon and a
    // blank.
    struct Case {
        const char* fmtp;
        const char* stereo;
    } cases[] = {
        {"useinbandfec=1", "useinbandfec=1; maxaveragebitrate=96000; stereo=1"},
        {"", "maxaveragebitrate=96000; stereo=1"},
        {"maxaveragebitrate=32000;useinbandfec=1; stereo=0", "maxaveragebitrate=96000; useinbandfec=1; stereo=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpusStereoFmtp(QString::fromLatin1(c.fmtp)), QString::fromLatin1(c.stereo)) << c.fmtp;
}

TEST(EngineConfig, TransportPlan)
{
    using sip::TransportType;
    // The source port moves UDP alone; TCP and TLS use 5060 and 5061 with the local account and
    // port 0 without it. A fixed port can be taken by another program, hence the retry on any
    // port. Port 0 already lets the system choose, so a retry would gain nothing.
    struct Case {
        int sourcePort;
        bool local;
        int udp, tcp, tls;
        bool udpRetry, fixedRetry;
    } cases[] = {
        {0, true, 5060, 5060, 5061, true, true},
        {5070, true, 5070, 5060, 5061, true, true},
        {0, false, 0, 0, 0, false, false},
        {5070, false, 5070, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourcePort << (c.local ? " local" : ""));
        const std::vector<TransportStep> plan = TransportPlan(c.sourcePort, c.local);
        // The size has to be right before the steps are indexed. Their order, UDP, TCP, TLS, is
        // part of what is checked.
        ASSERT_EQ(plan.size(), 3u);
        EXPECT_EQ(plan[0].type, TransportType::Udp);
        EXPECT_EQ(plan[0].port, c.udp);
        EXPECT_EQ(plan[0].retryAnyPort, c.udpRetry);
        EXPECT_EQ(plan[1].type, TransportType::Tcp);
        EXPECT_EQ(plan[1].port, c.tcp);
        EXPECT_EQ(plan[1].retryAnyPort, c.fixedRetry);
        EXPECT_EQ(plan[2].type, TransportType::Tls);
        EXPECT_EQ(plan[2].port, c.tls);
    }
}

TEST(EngineConfig, AccountRecords)
{
    Settings s;
    s.currentAccount.username = QStringLiteral("bob");
    s.currentAccount.password = QStringLiteral("stored");
    s.currentAccount.publicAddr = QStringLiteral("203.0.113.9");
    // Copied before the other fields are filled in, so proxy, transport and the rest exist in this
    // copy but not in the settings' current account.
    SipAccount a = s.currentAccount;
    a.proxy = QStringLiteral("p1.example  p2.example:5070");
    a.transport = QStringLiteral("tcp");
    a.SRTP = QStringLiteral("mandatory");
    a.registerRefresh = 120;
    a.keepAlive = 20;
    a.voicemailNumber = QStringLiteral("*97");
    a.disableSessionTimer = true;
    // The ids stand in the order UDP, TCP, TLS, and -1 means that the transport does not exist.
    const TransportIds all{0, 1, 2};

    sip::AccountConfig cfg = BuildAccountConfig(a, false, s, all, QString());
    // The proxy text is split at blanks, and the double blank gives no empty entry. Each address
    // gets the sip: scheme and the transport parameter, and a port stays in front of it.
    EXPECT_EQ(cfg.proxies, QStringList({"sip:p1.example;transport=tcp", "sip:p2.example:5070;transport=tcp"}));
    EXPECT_EQ(cfg.transportId, -1) << "another account with TCP is steered by its URIs";
    EXPECT_EQ(cfg.srtp, sip::SrtpMode::Mandatory);
    EXPECT_EQ(cfg.regTimeout, 120);
    EXPECT_EQ(cfg.keepAliveInterval, 20);
    // Message waiting follows from the voicemail number being set; the next line is the inverse of
    // disableSessionTimer.
    EXPECT_TRUE(cfg.mwi);
    EXPECT_FALSE(cfg.sessionTimers);
    EXPECT_TRUE(cfg.useStun);
    EXPECT_EQ(cfg.publicAddress, QStringLiteral("203.0.113.9"));
    ASSERT_EQ(cfg.credentials.size(), 1u);
    EXPECT_EQ(cfg.credentials[0].realm, QStringLiteral("*"));
    EXPECT_EQ(cfg.credentials[0].username, QStringLiteral("bob"));
    EXPECT_EQ(cfg.credentials[0].password, QStringLiteral("stored"));

    // Here just the UDP transport exists. Asking for TCP in the URI would name a transport that
    // cannot be used, so the parameter is left out.
    cfg = BuildAccountConfig(a, false, s, TransportIds{0, -1, -1}, QStringLiteral("override"));
    EXPECT_EQ(cfg.proxies.first(), QStringLiteral("sip:p1.example")) << "no parameter without the transport";
    EXPECT_EQ(cfg.credentials[0].password, QStringLiteral("override"));

    SipAccount local;
    local.username = QStringLiteral("me");
    local.password = QStringLiteral("localpw");
    local.authID = QStringLiteral("auth-me");
    local.transport = QStringLiteral("tcp");
    cfg = BuildAccountConfig(local, true, s, all, QStringLiteral("override"));
    EXPECT_EQ(cfg.transportId, 1) << "the local account binds to its transport";
    // The authentication id takes precedence over the user name; bob above had none and logged in
    // with his user name.
    EXPECT_EQ(cfg.credentials[0].username, QStringLiteral("auth-me"));
    EXPECT_EQ(cfg.credentials[0].password, QStringLiteral("localpw")) << "the override is the current account's";
    EXPECT_FALSE(cfg.useStun);

    s.enableSTUN = true;
    s.STUN = QStringLiteral("stun.example");
    // The settings still hold the fixed public address, but with STUN on it is not passed on, so
    // the two do not compete.
    EXPECT_TRUE(BuildAccountConfig(a, false, s, all, QString()).publicAddress.isEmpty());
}

TEST(EngineConfig, IdentitiesAndCaption)
{
    SipAccount a;
    // Without a user name the identity is the bare host, taken from the address passed in. Once a
    // user and a domain are set, the domain replaces that address.
    EXPECT_EQ(LocalAccountIdentity(a, QStringLiteral("192.0.2.7")), QStringLiteral("<sip:192.0.2.7>"));
    a.username = QStringLiteral("me");
    a.domain = QStringLiteral("lan.example");
    // Inside a quoted display name a quote and a backslash each need a backslash before them;
    // otherwise the name would end at its first inner quote and the header would not parse.
    a.displayName = QStringLiteral("A \"quoted\" \\ name");
    EXPECT_EQ(LocalAccountIdentity(a, QStringLiteral("192.0.2.7")),
              QStringLiteral("\"A \\\"quoted\\\" \\\\ name\" <sip:me@lan.example>"));
    EXPECT_EQ(AccountIdentity(a, QStringLiteral("<sip:me@x>")), QStringLiteral("\"A \\\"quoted\\\" \\\\ name\" <sip:me@x>"));
    // Without a display name the URI comes back unchanged, with no empty pair of quotes in front.
    a.displayName.clear();
    EXPECT_EQ(AccountIdentity(a, QStringLiteral("<sip:me@x>")), QStringLiteral("<sip:me@x>"));

    EXPECT_EQ(AccountCaption(SipAccount()), QStringLiteral("Veskara phone"));
    EXPECT_EQ(AccountCaption(a), QStringLiteral("Veskara phone - me"));
    // The label wins over the user name, which is still "me" at this point.
    a.label = QStringLiteral("Work");
    EXPECT_EQ(AccountCaption(a), QStringLiteral("Veskara phone - Work"));
}
