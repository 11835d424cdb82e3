/*
 * Shows two real windows and checks that one counts as covered while the other lies over some of
 * its corners or its centre, and as free once that other hides.
 */
#include "qt/guiutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

TEST(GUIUtil, WindowCoveredByAnother)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(GUIUtil::isWindowCovered(&window));
    EXPECT_TRUE(GUIUtil::isPointOnWindow(QPoint(10, 10), &window));

    // A second window over the right half hides two corners.
    QWidget other;
    other.setGeometry(200, 80, 200, 200);
    other.show();
    other.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(GUIUtil::isWindowCovered(&window));

    // Over the centre alone.
    other.setGeometry(180, 130, 40, 40);
    // The centre, near (200, 150), lies within x 180 to 219 and y 130 to 169; all four corners
    // stay free.
    EXPECT_TRUE(GUIUtil::isWindowCovered(&window));
    other.hide();
    EXPECT_FALSE(GUIUtil::isWindowCovered(&window));
}
