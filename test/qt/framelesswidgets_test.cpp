// The frameless window's small widgets (picture tabs, the dragging title label, the dock title
// bar), the notificator's fallback without a tray, and the image set every window names.
#include "qt/mydocktitlebar.h"
#include "qt/myqlabel.h"
#include "qt/mywidgetform.h"
#include "qt/notificator.h"
#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidgetAction>

#include <memory>
#include <vector>

namespace {

// The expected picture of a tab: 90x90, proportions ignored, no smoothing. It is compared pixel by
// pixel with Shown, so size and transformation mode must match what the tab itself does. A path
// that does not load gives a null image; the ImageSet test checks that the head_ pictures load.
QImage Scaled(const QString& path)
{
    return QPixmap(path).scaled(90, 90, Qt::IgnoreAspectRatio, Qt::FastTransformation).toImage();
}

// Finds the picture by the child's object name "label", so the tab must have a label of that name.
QImage Shown(MyWidgetForm* tab)
{
    return tab->findChild<QLabel*>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).toImage();
}

// Three tabs wired as the main window wires its tab group, plus a member without a picture.
struct TabGroup
{
    // Declared before the group so that it is destroyed after it. The group is a member and also a
    // child of owner; were owner destroyed first, it would try to delete the group as a heap
    // object.
    QWidget owner;
    QActionGroup group{&owner};
    std::vector<MyWidgetForm*> tabs;
    std::vector<QWidgetAction*> actions;
    QAction* plain = nullptr;

    // Builds the signal path under test: a press makes the tab emit triggeredExt, which triggers
    // its action, the group reports that action, and changeLogo runs in each tab.
    TabGroup()
    {
        for (const char* pszName : {"op", "recv", "send"}) {
            const QString base = QStringLiteral(":/res/icons/head_") + QLatin1String(pszName);
            auto* tab = new MyWidgetForm(base + QStringLiteral("_on.png"),
                                         base + QStringLiteral("_off.png"), false, &owner);
            auto* action = new QWidgetAction(&owner);
            // The action takes ownership of the tab here. The plain pointers in tabs and actions
            // stay valid while the struct lives, since owner holds the actions.
            action->setDefaultWidget(tab);
            // Being checkable lets the exclusive group keep one action checked; the test reads
            // that with isChecked.
            action->setCheckable(true);
            group.addAction(action);
            QObject::connect(tab, &MyWidgetForm::triggeredExt, action, &QAction::trigger);
            tabs.push_back(tab);
            actions.push_back(action);
        }
        // It belongs to the group but to no tab, so triggering it sends the tabs an action that
        // none of them owns.
        plain = new QAction(&owner);
        group.addAction(plain);
        // Each tab hears about each trigger in the group, not just its own. That is how the tab
        // lit before learns to go dark.
        for (MyWidgetForm* tab : tabs)
            QObject::connect(&group, &QActionGroup::triggered, tab, &MyWidgetForm::changeLogo);
    }

    // Counts by the tabs' state, not by the picture on display. The two can differ after
    // showImage.
    int litCount() const
    {
        int n = 0;
        for (MyWidgetForm* tab : tabs)
            n += tab->isImageOn() ? 1 : 0;
        return n;
    }
};

TEST(MyWidgetForm, ShowsItsPicturesAndLightsOnlyTheTriggeredTab)
{
    TabGroup g;
    MyWidgetForm* op = g.tabs[0];
    EXPECT_EQ(op->size(), QSize(170, 100));
    // The 90 pixel label is centred across the tab: 40 + 90 + 40 = 170.
    EXPECT_EQ(op->findChild<QLabel*>(QStringLiteral("label"))->geometry(), QRect(40, 4, 90, 90));
    EXPECT_EQ(Shown(op), Scaled(QStringLiteral(":/res/icons/head_op_off.png")));

    QSignalSpy clicked(op, &MyWidgetForm::triggeredExt);
    QLabel* label = op->findChild<QLabel*>(QStringLiteral("label"));
    // The press is sent to the label and still reaches the tab around it. No release follows, so
    // the tab has to report on the press itself.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(45, 45));
    // The signals run as direct calls within one thread, so the results can be read without
    // running the event loop.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(g.actions[0]->isChecked());
    EXPECT_EQ(Shown(op), Scaled(QStringLiteral(":/res/icons/head_op_on.png")));
    EXPECT_EQ(g.litCount(), 1);

    // Pressing the current tab again keeps it lit and still reports.
    QTest::mousePress(label, Qt::RightButton, Qt::NoModifier, QPoint(45, 45));
    // This press used the right button, so the tab does not tell the buttons apart. An exclusive
    // group leaves its checked action checked when it is triggered again, yet still emits the
    // signal.
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_TRUE(op->isImageOn());

    // No press is involved here: the group's signal alone moves the light, from the first tab to
    // the third.
    g.actions[2]->trigger();
    EXPECT_EQ(g.litCount(), 1);
    EXPECT_TRUE(g.tabs[2]->isImageOn());
    EXPECT_EQ(Shown(op), Scaled(QStringLiteral(":/res/icons/head_op_off.png")));
    EXPECT_EQ(Shown(g.tabs[2]), Scaled(QStringLiteral(":/res/icons/head_send_on.png")));

    // A member without a picture darkens them all.
    g.plain->trigger();
    EXPECT_EQ(g.litCount(), 0);

    // showImage changes the picture, not the state.
    g.tabs[1]->showImage(true);
    EXPECT_FALSE(g.tabs[1]->isImageOn());
    EXPECT_EQ(Shown(g.tabs[1]), Scaled(QStringLiteral(":/res/icons/head_recv_on.png")));
}

// Delivers a mouse event synchronously with full control over the button state. button is the one
// that changed, so it is NoButton for a move, while buttons are those held after the event, so a
// release passes none. The global position is worked out at the time of the call and thus follows
// a window that has moved in between.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(pos), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(MyQLabel, DragsTheWindowWithinTheScreenBounds)
{
    // The window is not shown in this test, so no window manager can alter the positions set by
    // move.
    QWidget window;
    window.resize(1024, 440);
    window.move(100, 100);
    auto* strip = new MyQLabel(QStringLiteral("strip"), &window);
    strip->setGeometry(0, 0, 625, 30);
    QSignalSpy clicked(strip, &MyQLabel::clicked);
    // The limits are worked out from the real screen area, so the cases do not depend on one
    // screen size.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    struct Move
    {
        QPoint eventPos;  // pressed at (10, 10)
        bool fMoves;
    };
    // target = window position + event - press; the top must stay above bottom - 20, and more
    // than half of the width on screen.
    const int yLimit = available.bottom() - 20 - 100 + 10;
    // With left = 0 this is -602, and the window would land at 100 - 602 - 10 = -512. Exactly half
    // of its 1024 pixels would be off screen, which is refused; one pixel further right, at -511,
    // is accepted. yLimit works the same way: it puts the top exactly at bottom - 20, which is
    // refused, and one pixel higher passes.
    const int xLimit = available.left() - 512 - 100 + 10;
    const Move moves[] = {
        {QPoint(60, 40), true},      {QPoint(10, yLimit), false},    {QPoint(10, yLimit - 1), true},
        {QPoint(xLimit, 10), false}, {QPoint(xLimit + 1, 10), true},
    };
    for (const Move& m : moves) {
        // An accepted move leaves the window elsewhere, and both limits assume a start at (100,
        // 100).
        window.move(100, 100);
        SendMouse(strip, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
        SendMouse(strip, QEvent::MouseMove, m.eventPos, Qt::NoButton, Qt::LeftButton);
        // For the event at (60, 40) the window goes to (100 + 60 - 10, 100 + 40 - 10) = (150,
        // 130). A refused move leaves it where it was, not at the nearest allowed place.
        const QPoint expected =
            m.fMoves ? QPoint(100, 100) + m.eventPos - QPoint(10, 10) : QPoint(100, 100);
        EXPECT_EQ(window.pos(), expected) << m.eventPos.x() << "," << m.eventPos.y();
        SendMouse(strip, QEvent::MouseButtonRelease, m.eventPos, Qt::LeftButton, Qt::NoButton);
    }
    // One click for each of the five left press and release pairs, whether or not the window moved
    // in between.
    EXPECT_EQ(clicked.count(), 5);

    // Without a left press, or with another button held, nothing moves.
    window.move(100, 100);
    SendMouse(strip, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    SendMouse(strip, QEvent::MouseMove, QPoint(60, 40), Qt::NoButton, Qt::RightButton);
    SendMouse(strip, QEvent::MouseButtonRelease, QPoint(60, 40), Qt::RightButton, Qt::NoButton);
    // The same path with the left button held moved the window to (150, 130) in the first case.
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    EXPECT_EQ(clicked.count(), 5);
}

TEST(MyDockTitleBar, ItsSpotsCloseFoldAndRestoreTheDock)
{
    QMainWindow window;
    auto* dock = new QDockWidget(&window);
    // Created without a parent; setWidget below hands it to the dock.
    auto* content = new QLabel(QStringLiteral("content"));
    dock->setWidget(content);
    auto* bar = new MyDockTitleBar(QStringLiteral("Title"), dock);
    dock->setTitleBarWidget(bar);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.resize(600, 400);
    window.show();
    // Widths and click positions mean something just after the window has been laid out, so the
    // test stops here if it is not exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(bar->sizeHint(), QSize(156, 24));
    // Clicks at a distance from the bar's right edge as it was last painted.
    const auto clickFromRight = [bar](int d) {
        // grab paints the bar at once. Folding and restoring can change its width, and the spots
        // have to be painted for the current width before a click is aimed at them. At width 156 a
        // distance of 25 means x = 130.
        bar->grab();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 1 - d, 10));
    };

    // 25 px from the right edge lies between the spots.
    clickFromRight(25);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(content->isVisible());

    // Read before the fold, because folding pins the dock's minimum width to the width the bar had
    // at that moment.
    const int paintedWidth = bar->width();
    clickFromRight(55);
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(dock->minimumWidth(), paintedWidth);

    clickFromRight(35);
    // isHidden looks at the content's own flag, while isVisible would also depend on its parents.
    // The minimum width falls back to the bar's hint of 156, so the dock can be made narrower
    // again.
    EXPECT_FALSE(content->isHidden());
    EXPECT_EQ(dock->minimumWidth(), 156);

    clickFromRight(15);
    EXPECT_FALSE(dock->isVisible());
}

TEST(Notificator, WithoutAnAvailableTrayNoticesReachTheWindow)
{
    // Offscreen says it shows balloons, yet has no tray to show them from.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QWidget parent;
    QStatusBar bar(&parent);
    QSystemTrayIcon tray;
    Notificator withTray(QStringLiteral("Pelmora"), &tray, &parent);
    // The mode follows supportsMessages, not whether a tray is available, so withTray can be in
    // SystemTray mode and must still reach the window. Comparing the two values keeps the check
    // valid on platforms without balloons.
    EXPECT_EQ(withTray.currentMode() == Notificator::SystemTray,
              QSystemTrayIcon::supportsMessages());
    Notificator noTray(QStringLiteral("Pelmora"), nullptr, &parent);
    ASSERT_EQ(noTray.currentMode(), Notificator::None);

    struct Case
    {
        Notificator::Class cls;
        const char* pszStatus;  // the status bar's message, null when a box is shown instead
    };
    // The status line is the title, a colon and the text, with the inner line break turned into a
    // space and the trailing one dropped. A critical notice goes to a message box, which keeps the
    // text as it is, line breaks included.
    const Case cases[] = {
        {Notificator::Information, "Incoming transaction: Date: today Amount: 1.00 TZX"},
        {Notificator::Warning, "Incoming transaction: Date: today Amount: 1.00 TZX"},
        {Notificator::Critical, nullptr},
    };
    for (Notificator* notificator : {&withTray, &noTray}) {
        notificator->setStatusBar(&bar);
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.cls));
            // The cases share one status bar; without this the critical case would still find the
            // warning's message there.
            bar.clearMessage();
            // A new recorder for each case starts with an empty list, so the counts below concern
            // this notice alone.
            qttest::PromptRecorder prompts;
            notificator->notify(c.cls, QStringLiteral("Incoming transaction"),
                                QStringLiteral("Date: today\nAmount: 1.00 TZX\n"));
            if (c.pszStatus != nullptr) {
                EXPECT_TRUE(prompts.prompts().empty());
                EXPECT_EQ(bar.currentMessage(), QLatin1String(c.pszStatus));
                continue;
            }
            EXPECT_TRUE(bar.currentMessage().isEmpty());
            ASSERT_EQ(prompts.prompts().size(), 1u);
            EXPECT_EQ(prompts.prompts()[0].className, QStringLiteral("QMessageBox"));
            EXPECT_EQ(prompts.prompts()[0].title, QStringLiteral("Incoming transaction"));
            EXPECT_EQ(prompts.prompts()[0].text, QStringLiteral("Date: today\nAmount: 1.00 TZX\n"));
        }
    }
}

// A pixmap is null both when the resource is missing and when its format cannot be read, so each
// check covers the name and the decoding. The failing name is printed with it.
TEST(ImageSet, EveryNamedPictureAndTheSpinnerLoad)
{
    const char* const icons[] = {"tavrin",
                                 "tavrin_testnet",
                                 "toolbar",
                                 "toolbar_testnet",
                                 "send",
                                 "browse",
                                 "connect_0",
                                 "connect_1",
                                 "connect_2",
                                 "connect_3",
                                 "connect_4",
                                 "synced",
                                 "staking_on",
                                 "staking_off",
                                 "lock_open",
                                 "lock_closed",
                                 "tx_input",
                                 "tx_output",
                                 "tx_inout",
                                 "export",
                                 "remove",
                                 "add",
                                 "address",
                                 "address-book",
                                 "edit",
                                 "editcopy",
                                 "editpaste",
                                 "eye",
                                 "eye_plus",
                                 "eye_minus",
                                 "transaction_0",
                                 "transaction_1",
                                 "transaction_2",
                                 "transaction_3",
                                 "transaction_4",
                                 "transaction_5",
                                 "transaction_confirmed",
                                 "transaction_conflicted",
                                 "tx_mined"};
    for (const char* pszName : icons)
        EXPECT_FALSE(QPixmap(QStringLiteral(":/icons/") + QLatin1String(pszName)).isNull())
            << pszName;
    // The slash-less form the window's style sheets use resolves too.
    EXPECT_FALSE(QPixmap(QStringLiteral(":icons/tavrin")).isNull());
    for (const char* pszName : {"splash", "about"})
        EXPECT_FALSE(QPixmap(QStringLiteral(":/images/") + QLatin1String(pszName)).isNull())
            << pszName;
    const char* const skin[] = {"op", "recv", "send", "deal", "addr", "super"};
    for (const char* pszName : skin) {
        // Six names with two states give twelve paths, such as ":/res/icons/head_op_on.png", the
        // same scheme the tab test builds its paths by.
        for (const char* pszState : {"_on.png", "_off.png"}) {
            const QString path = QStringLiteral(":/res/icons/head_") + QLatin1String(pszName) +
                                 QLatin1String(pszState);
            EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
        }
    }
    for (const char* pszName :
         {"icon_min.png", "icon_min_on.png", "icon_close.png", "icon_close_on.png",
          "icon_account.png", "icon_history.png", "icon_send.png", "process.png", "timg.png"})
        EXPECT_FALSE(QPixmap(QStringLiteral(":/res/icons/") + QLatin1String(pszName)).isNull())
            << pszName;

    // The format is named outright, so the movie is valid just when a reader for it is installed.
    QMovie spinner(QStringLiteral(":/movies/update_spinner"), "mng");
    ASSERT_TRUE(spinner.isValid()) << "the MNG reader (qt5-image-formats-plugins) is missing";
    ASSERT_TRUE(spinner.jumpToNextFrame());
    const QImage first = spinner.currentImage();
    // Two frames in a row must differ, which a still picture or a reader stuck on its first frame
    // would not pass.
    ASSERT_TRUE(spinner.jumpToNextFrame());
    EXPECT_NE(spinner.currentImage(), first);
}

}  // namespace
