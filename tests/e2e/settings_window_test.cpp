// The settings window used as a person uses it, on a virtual X display: Ctrl+P opens it, and
// moving "G.711 u-law" above "G.711 A-law" and saving restarts the stack so that the next
// INVITE offers payload 0 before 8; Save registers the current account again.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "e2e/fixture/XDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace e2e;

namespace {

// The two codec lists and the enabled list's order buttons as X windows. A list is the one
// kind of control whose child (its viewport) fills it; the available list is on the left.
struct CodecListsOnScreen {
    XWindow available, enabled, up, down;
};

std::optional<CodecListsOnScreen> FindCodecLists(const QList<XWindow>& windows)
{
    QList<XWindow> lists;
    for (const XWindow& w : windows) {
        if (!w.visible || w.rect.height() < 100)
            continue;
        for (const XWindow& child : windows)
            if (child.visible && child.parent == w.id && child.rect.width() >= w.rect.width() - 8
                && child.rect.height() >= w.rect.height() / 2) {
                lists << w;
                break;
            }
    }
    if (lists.size() != 2)
        return std::nullopt;
    std::sort(lists.begin(), lists.end(), [](const XWindow& a, const XWindow& b) { return a.screen.x() < b.screen.x(); });
    CodecListsOnScreen found{lists[0], lists[1], {}, {}};
    QList<XWindow> buttons;  // small controls right of the enabled list, in its group
    for (const XWindow& w : windows)
        if (w.visible && w.parent == found.enabled.parent && w.rect.left() > found.enabled.rect.right()
            && w.rect.width() < 60 && w.rect.top() >= found.enabled.rect.top()
            && w.rect.bottom() <= found.enabled.rect.bottom())
            buttons << w;
    if (buttons.size() != 2)
        return std::nullopt;
    std::sort(buttons.begin(), buttons.end(), [](const XWindow& a, const XWindow& b) { return a.rect.top() < b.rect.top(); });
    found.up = buttons[0];
    found.down = buttons[1];
    return found;
}

} // namespace

TEST(SettingsWindow, CtrlPOpensItAndTheCodecOrderReachesTheNextInvite)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();

    Sipp sipp(QStringLiteral("uas_busy.xml"));
    ASSERT_TRUE(sipp.startBackground()) << sipp.errorString().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("audioCodecs=PCMA/8000/1 PCMU/8000/1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    const QString main = display.waitForWindow(QStringLiteral("Veskara phone"));
    ASSERT_FALSE(main.isEmpty()) << phone.output().constData();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("engine-started")));

    ASSERT_TRUE(display.focus(main));
    ASSERT_TRUE(display.key(QStringLiteral("ctrl+p")));
    const QString settings = display.waitForWindow(QStringLiteral("Settings"));
    ASSERT_FALSE(settings.isEmpty()) << box.trace().join('\n').toStdString();
    // The window may still be placed after it is shown: its controls are where two looks
    // in a row find them.
    std::optional<CodecListsOnScreen> codecs, before;
    ASSERT_TRUE(waitUntil([&] {
        before = codecs;
        codecs = FindCodecLists(display.tree(settings));
        return codecs && before && codecs->enabled.screen == before->enabled.screen;
    })) << "no codec lists in the settings window";

    // The enabled list holds A-law, then u-law: the last one goes up a place. Without a
    // window manager the keys go where the focus was put.
    ASSERT_TRUE(display.focus(settings));
    ASSERT_TRUE(display.click(codecs->enabled));
    // The first key only picks the first entry of a list without a current one.
    ASSERT_TRUE(display.key(QStringLiteral("Home")));
    ASSERT_TRUE(display.key(QStringLiteral("End")));
    ASSERT_TRUE(display.click(codecs->up));
    ASSERT_TRUE(display.key(QStringLiteral("Return")));  // Save
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("settings-applied"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("engine-started")), 2);
    EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("\r\naudioCodecs=PCMU/8000/1 PCMA/8000/1\r\n")))
        << readUtf16(box.iniPath()).toStdString();

    EXPECT_EQ(run(box, {sipp.uri(QStringLiteral("100"))}).exitCode, 0);
    ASSERT_TRUE(sipp.waitForMessage(QStringLiteral("INVITE sip:100@"))) << sipp.messages().toStdString();
    EXPECT_EQ(sipp.wait(), 0) << sipp.messages().toStdString();
    const QRegularExpression offer(QStringLiteral("m=audio \\d+ RTP/AVP ([0-9 ]+)"));
    const QRegularExpressionMatch m = offer.match(sipp.messages());
    ASSERT_TRUE(m.hasMatch()) << sipp.messages().toStdString();
    const QStringList payloads = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(payloads.size(), 2);
    EXPECT_EQ(payloads.mid(0, 2), (QStringList{QStringLiteral("0"), QStringLiteral("8")})) << m.captured(0).toStdString();
    ExitPhone(phone, box);
}

TEST(SettingsWindow, SaveRegistersTheCurrentAccountAgain)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Kamailio kamailio;
    ASSERT_TRUE(kamailio.start()) << kamailio.errorString().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("accountId=1\r\n[Account1]\r\nserver=%1\r\ndomain=veskara.test\r\nusername=alice\r\n"
                                      "password=%2\r\n")
                           .arg(kamailio.address(), kamailio.password(QStringLiteral("alice"))));
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    const QString main = display.waitForWindow(QStringLiteral("Veskara phone - alice"));
    ASSERT_FALSE(main.isEmpty()) << phone.output().constData();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"))) << box.trace().join('\n').toStdString();

    ASSERT_TRUE(display.focus(main));
    ASSERT_TRUE(display.key(QStringLiteral("ctrl+p")));
    const QString settings = display.waitForWindow(QStringLiteral("Settings"));
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_TRUE(display.focus(settings));
    ASSERT_TRUE(display.key(QStringLiteral("Return")));  // Save, nothing changed
    // The stack stopped (the account unregistered), started again and registered anew.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 2)) << box.trace().join('\n').toStdString();
    const QStringList trace = box.trace();
    const qsizetype stopped = trace.indexOf(QStringLiteral("engine-stopped"));
    ASSERT_GE(stopped, 0);
    EXPECT_GT(trace.lastIndexOf(QStringLiteral("reg-state 200")), stopped);
    EXPECT_EQ(box.traceCount(QStringLiteral("engine-started")), 2);
    ExitPhone(phone, box);
}
