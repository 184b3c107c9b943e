// The closable tab strip under the mouse: close boxes close only on a press and a release on
// them, without selecting; middle clicks close any tab; double clicks; tabs without a close box;
// highlighted titles.
#include "windows/CClosableTabCtrl.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ClosableTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* title : {"alice", "bob", "carol"})
            bar.addTab(QString::fromLatin1(title));
        bar.setExpanding(false);   // room to the right of the last tab
        bar.resize(600, 40);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        bar.setCurrentIndex(0);
    }

    QPoint closeBoxCentre(int index) const { return bar.GetCloseButtonRect(index).center(); }
    // A point on the tab's title, away from its close box.
    QPoint titlePoint(int index) const { return QPoint(bar.tabRect(index).left() + 6, bar.tabRect(index).center().y()); }

    CClosableTabCtrl bar;
};

TEST_F(ClosableTabs, CloseBoxActsOnlyWhenPressAndReleaseAreOnIt)
{
    QSignalSpy closes(&bar, &QTabBar::tabCloseRequested);
    for (int i = 0; i < bar.count(); ++i) {
        ASSERT_TRUE(bar.hasCloseBox(i));
        ASSERT_FALSE(bar.GetCloseButtonRect(i).isEmpty());
        EXPECT_TRUE(bar.tabRect(i).contains(bar.GetCloseButtonRect(i))) << i;
    }

    // Press and release on tab 1's box: closing is asked, and the tab was never selected.
    QTest::mousePress(&bar, Qt::LeftButton, {}, closeBoxCentre(1));
    EXPECT_EQ(bar.currentIndex(), 0);
    EXPECT_EQ(closes.count(), 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, closeBoxCentre(1));
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(bar.currentIndex(), 0);

    // Pressed on a box, released elsewhere (another box, the title, outside): nothing.
    const QPoint elsewhere[] = {closeBoxCentre(2), titlePoint(1), QPoint(590, 20)};
    for (const QPoint& release : elsewhere) {
        QTest::mousePress(&bar, Qt::LeftButton, {}, closeBoxCentre(1));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, release);
        EXPECT_EQ(closes.count(), 0) << release.x() << "," << release.y();
    }
    EXPECT_EQ(bar.currentIndex(), 0);

    // A plain click on a title selects and closes nothing.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, titlePoint(2));
    EXPECT_EQ(bar.currentIndex(), 2);
    EXPECT_EQ(closes.count(), 0);
}

TEST_F(ClosableTabs, MiddleClickClosesAnyTabAnywhereOnIt)
{
    QSignalSpy closes(&bar, &QTabBar::tabCloseRequested);
    const struct {
        int tab;
        QPoint at;
    } cases[] = {
        {0, titlePoint(0)},                     // the selected tab, off its close box
        {0, closeBoxCentre(0)},
        {2, bar.tabRect(2).center()},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(&bar, Qt::MiddleButton, {}, c.at);
        ASSERT_EQ(closes.count(), 1) << c.tab;
        EXPECT_EQ(closes.takeFirst().at(0).toInt(), c.tab);
    }
    QTest::mouseClick(&bar, Qt::MiddleButton, {}, QPoint(590, 20));   // past the last tab
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(bar.currentIndex(), 0);
}

TEST_F(ClosableTabs, DoubleClickIsReported)
{
    QSignalSpy doubles(&bar, &QTabBar::tabBarDoubleClicked);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, titlePoint(1));
    ASSERT_GE(doubles.count(), 1);
    EXPECT_EQ(doubles.last().at(0).toInt(), 1);
}

TEST_F(ClosableTabs, TabWithoutCloseBoxUsesItsWholeWidth)
{
    const int widthWithBox = bar.tabRect(2).width();
    bar.setCloseBoxQuery([](int index) { return index == 2; });
    EXPECT_TRUE(bar.hasCloseBox(0));
    EXPECT_FALSE(bar.hasCloseBox(2));
    EXPECT_TRUE(bar.GetCloseButtonRect(2).isEmpty());
    EXPECT_LT(bar.tabRect(2).width(), widthWithBox);

    // Where its box was, a press is an ordinary press: it selects the tab.
    QSignalSpy closes(&bar, &QTabBar::tabCloseRequested);
    const QRect tab = bar.tabRect(2);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(tab.right() - 8, tab.center().y()));
    EXPECT_EQ(bar.currentIndex(), 2);
    EXPECT_EQ(closes.count(), 0);

    // A tab added later is asked too.
    bar.setCloseBoxQuery([](int index) { return index == 3; });
    bar.addTab(QStringLiteral("dave"));
    EXPECT_FALSE(bar.hasCloseBox(3));
    EXPECT_TRUE(bar.hasCloseBox(2));
}

TEST_F(ClosableTabs, HighlightedTitleIsDarkRedAndCloseImagesExist)
{
    bar.setTabHighlighted(1, true);
    EXPECT_TRUE(bar.isTabHighlighted(1));
    EXPECT_EQ(bar.tabTextColor(1), QColor(192, 0, 0));
    EXPECT_FALSE(bar.isTabHighlighted(0));
    bar.setTabHighlighted(1, false);
    EXPECT_FALSE(bar.isTabHighlighted(1));
    EXPECT_FALSE(bar.closeImage(0).isNull());
    EXPECT_FALSE(bar.closeImage(1).isNull());
    EXPECT_NE(bar.closeImage(0).toImage(), bar.closeImage(1).toImage());
}

} // namespace

// The wheel over the strip leaves the selection alone, in both directions.
TEST_F(ClosableTabs, WheelDoesNotSwitchTabs)
{
    bar.setCurrentIndex(1);
    QSignalSpy changes(&bar, &QTabBar::currentChanged);
    for (const int delta : {120, -120, 120 * 3, -120 * 3}) {
        const QPointF at = titlePoint(1);
        QWheelEvent wheel(at, bar.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&bar, &wheel);
        EXPECT_EQ(bar.currentIndex(), 1) << delta;
    }
    EXPECT_EQ(changes.count(), 0);
}
