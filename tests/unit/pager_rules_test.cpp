// The presence code of a buddy and the name a message's sender is shown under.
#include "engine/PagerCallbacks.h"
#include "settings/SipAccount.h"

#include <gtest/gtest.h>

using sip::BuddyStatus;

TEST(PagerRules, PresenceCodes)
{
    // Unknown and Offline decide the code alone, whatever the activity or text. For Online the
    // text can override the activity: "On the phone" turns busy from 6 into 5, and "Ringing" turns
    // away from 3 into 5 and sets the flag. The match is case-sensitive, so "ringing" leaves 4.
    const struct {
        BuddyStatus status;
        const char* activity;
        const char* text;
        int code;
        bool ringing;
    } cases[] = {
        {BuddyStatus::Unknown, "busy", "Ringing", 1, false},
        {BuddyStatus::Offline, "away", "", 2, false},
        {BuddyStatus::Online, "away", "Gone", 3, false},
        {BuddyStatus::Online, "", "Online", 4, false},
        {BuddyStatus::Online, "on-the-phone", "", 5, false},
        {BuddyStatus::Online, "busy", "", 6, false},
        {BuddyStatus::Online, "busy", "On the phone", 5, false},
        {BuddyStatus::Online, "away", "Ringing", 5, true},
        {BuddyStatus::Online, "", "ringing", 4, false},
    };
    for (const auto& c : cases) {
        // A new object for each row, so no field carries over from the row before.
        sip::BuddyInfo info;
        info.status = c.status;
        info.activity = QLatin1String(c.activity);
        info.statusText = QLatin1String(c.text);
        const engine::BuddyPresence p = engine::PresenceOf(info);
        EXPECT_EQ(p.code, c.code) << c.activity << " " << c.text;
        EXPECT_EQ(p.ringing, c.ringing) << c.activity << " " << c.text;
    }
}

TEST(PagerRules, SenderNames)
{
    SipAccount account;
    account.server = QStringLiteral("192.0.2.10:5060");
    account.proxy = QStringLiteral("sip:192.0.2.11");
    account.domain = QStringLiteral("example.test");
    const struct {
        const char* source;
        bool server;
    } sources[] = {
        {"192.0.2.10:5060", true}, {"192.0.2.10", true}, {"192.0.2.11:5060", true},
        {"192.0.2.10:5070", false}, {"192.0.2.12:5060", false}, {"", false},
    };
    for (const auto& s : sources)
        EXPECT_EQ(engine::IsAccountServer(account, QLatin1String(s.source)), s.server) << s.source;

    const struct {
        const char* from;
        bool viaRegistrar;
        const char* shown;
    } cases[] = {
        {"\"Ann\" <sip:ann@192.0.2.10>", true, "ann@example.test"},
        {"<sip:ann@192.0.2.10:5060>", false, "ann@192.0.2.10:5060"},
        {"sip:ann@other.test", true, "ann@other.test"},
        {"sip:192.0.2.10", true, "example.test"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::MessagePeer(QLatin1String(c.from), &account, c.viaRegistrar), QLatin1String(c.shown)) << c.from;
    // With the local account the sender stays as received.
    EXPECT_EQ(engine::MessagePeer(QStringLiteral("<sip:ann@192.0.2.10>"), nullptr, true),
              QStringLiteral("<sip:ann@192.0.2.10>"));
}
