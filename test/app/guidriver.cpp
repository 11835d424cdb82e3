/*
 * Drives the real program from inside its own process, as the child of a parent test. The child
 * test picks a step by environment variable and registers a routine that Qt runs when the
 * application object is created; that routine starts two polling timers. One waits for the main
 * window, runs the step once and then ends the program, and the other hands modal windows and
 * popups to the answers queued for them. Steps act through simulated keys and clicks, so an answer
 * has to be queued before the action that opens its blocking window. Parent and child exchange
 * lines of a key, a space and a value over stdin and stdout.
 */
#include "guidriver.h"

#include "app/guimain.h"
#include "qt/qt_harness.h"
#include "qt/rpcconsole.h"
#include "qt/tavringui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QSplashScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace guiaccept {

namespace {

constexpr int POLL_MS = 20;
// A modal window nobody expected is closed after this long, and fails the step.
constexpr int UNEXPECTED_MODAL_MS = 15000;

// Both are set by the child test before GuiMain starts, since the first poll tick that sees the
// window calls g_step.
Step g_step;
std::string g_strStep;
int g_nScreenshots = 0;
bool g_fKeepRunning = false;
bool g_fStarted = false;
QStringList g_splashMessages;
QPointer<QSplashScreen> g_watchedSplash;
std::deque<std::function<void(QWidget*)>> g_answers;
std::vector<Answered> g_answered;
std::deque<std::function<void(QWidget*)>> g_popupAnswers;
QPointer<QWidget> g_lastPopup;
// Windows already answered: one that is active again after a box of its own closed is not new.
std::vector<QPointer<QWidget>> g_answeredModals;
// Clock reading at which the current unexpected modal was first seen; -1 while there is none.
qint64 g_nModalSeenAt = -1;
QElapsedTimer g_clock;
std::string g_parentBuffer;

QString ModalText(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box->text();
    return QString();
}

// An answer runs from a timer of its own: one that raises another modal window waits in that
// window's loop, and Qt does not fire the answering timer again while its own tick runs.
void RunAnswerLater(std::function<void(QWidget*)> answer, QWidget* target)
{
    // The window may be destroyed before the timer fires. The guarded pointer is then null and the
    // answer is dropped, although it has already left its queue.
    QPointer<QWidget> guarded(target);
    QTimer::singleShot(0, qApp, [answer = std::move(answer), guarded] {
        if (guarded != nullptr)
            answer(guarded);
    });
}

void AnswerPopups()
{
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr || !popup->isVisible() || popup == g_lastPopup || g_popupAnswers.empty())
        return;
    // The menu stays open for several ticks; remembering it keeps the next tick from spending a
    // second answer on the same popup.
    g_lastPopup = popup;
    RunAnswerLater(std::move(g_popupAnswers.front()), popup);
    g_popupAnswers.pop_front();
}

void AnswerModals()
{
    AnswerPopups();
    QWidget* modal = QApplication::activeModalWidget();
    // The list holds guarded pointers, which turn null when their window is destroyed, so a new
    // box that happens to get an old one's address still counts as new.
    const bool fAnswered = std::find(g_answeredModals.begin(), g_answeredModals.end(), modal) !=
                           g_answeredModals.end();
    if (modal == nullptr || !modal->isVisible() || fAnswered) {
        g_nModalSeenAt = -1;
        return;
    }
    // With no answer queued the modal gets time to close by itself. One first seen at 4000 ms
    // fails the step on the first tick past 19000 ms, and being added to the answered list keeps
    // it from being reported again on later ticks.
    if (g_answers.empty()) {
        if (g_nModalSeenAt < 0)
            g_nModalSeenAt = g_clock.elapsed();
        if (g_clock.elapsed() - g_nModalSeenAt > UNEXPECTED_MODAL_MS) {
            ADD_FAILURE() << "unexpected modal window " << modal->windowTitle().toStdString()
                          << ": " << ModalText(modal).toStdString();
            g_answeredModals.emplace_back(modal);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
        return;
    }
    g_nModalSeenAt = -1;
    g_answeredModals.emplace_back(modal);
    // Title and text are copied before the answer runs, because the answer may close and destroy
    // the window.
    g_answered.push_back({QString::fromLatin1(modal->metaObject()->className()),
                          modal->windowTitle(), ModalText(modal)});
    // simplified() folds line breaks into spaces, so a message of several lines still reaches the
    // parent as one line.
    Report("ANSWERED", (modal->windowTitle() + QStringLiteral(" | ") + ModalText(modal))
                           .simplified()
                           .toStdString());
    RunAnswerLater(std::move(g_answers.front()), modal);
    g_answers.pop_front();
}

void RunStepOnce(QTimer* poll)
{
    // The splash screen is connected once, on the first tick that sees it; the comparison keeps
    // later ticks from connecting it again and doubling each message.
    if (pSplashScreen != nullptr && g_watchedSplash != pSplashScreen) {
        g_watchedSplash = pSplashScreen;
        QObject::connect(pSplashScreen, &QSplashScreen::messageChanged,
                         [](const QString& message) { g_splashMessages << message; });
    }
    // A loop level of 0 means that startup is merely processing events and no event loop is
    // running yet, so a quit() issued now would have nothing to end.
    if (g_fStarted || pMainWindow == nullptr || !pMainWindow->isVisible() ||
        QThread::currentThread()->loopLevel() == 0)
        return;
    g_fStarted = true;
    poll->stop();
    TavrinGUI& window = *pMainWindow;
    Activate(&window);
    g_step(window);
    // A failed step quits even after KeepRunning(). An open dialog is rejected first, so that its
    // nested loop can end; a passed step leaves by Ctrl+Q, as a user would.
    if (::testing::Test::HasFailure()) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        QCoreApplication::quit();
    } else if (!g_fKeepRunning && pMainWindow != nullptr) {
        Activate(pMainWindow);
        QTest::keyClick(pMainWindow, Qt::Key_Q, Qt::ControlModifier);
    }
}

void InstallDriver()
{
    // AnswerModals reads this clock, so it starts before the timers do. An unset
    // PELMORA_GUI_ANSWERS gives an empty string and queues nothing; "Yes,OK" queues a click on Yes
    // for the first box and on OK for the second.
    g_clock.start();
    // Boxes before the window (a refused start's error, say): the buttons to click, in order.
    for (const QString& button : QString::fromLocal8Bit(std::getenv("PELMORA_GUI_ANSWERS"))
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts))
        ClickOnNextModal(button);
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll] { RunStepOnce(poll); });
    poll->start(POLL_MS);
    // A second timer is needed because the step runs inside a tick of the first one, and its modal
    // windows must be answered while that tick is still in progress.
    auto* modals = new QTimer(qApp);
    QObject::connect(modals, &QTimer::timeout, AnswerModals);
    modals->start(POLL_MS);
}

// Null gives no lines. Empty lines inside the text are kept, but a final line break adds none:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const char* psz)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = psz; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

}  // namespace

// The map is built on the first call, so static initialisers in other source files can add steps
// whatever order they run in.
std::map<std::string, Step>& Steps()
{
    static std::map<std::string, Step> steps;
    return steps;
}

// Read after the step returns, so a step may call this at any point.
void KeepRunning()
{
    g_fKeepRunning = true;
}

void Report(const std::string& strKey, const std::string& strValue)
{
    std::printf("%s %s\n", strKey.c_str(), strValue.c_str());
    // Output to a pipe is fully buffered; without the flush the parent could wait for a line that
    // is still held here.
    std::fflush(stdout);
}

// Returns the value of the next line with this key, or fails the test and returns an empty string
// on time-out. Lines with other keys met on the way are discarded, so the parent must send them in
// the order the step asks. With "ROWS 5\nHANDED x\nHE" buffered, asking for HANDED drops the ROWS
// line, returns "x" and keeps "HE" for the next call.
std::string FromParent(const std::string& strKey, int nTimeoutMs)
{
    const std::string strPrefix = strKey + " ";
    // A blocking read would stall the event loop, and with it the window and the timers that
    // answer modals.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    std::string strFound;
    bool fFound = false;
    (void)QTest::qWaitFor(
        [&] {
            char buf[4096];
            ssize_t n;
            while ((n = read(0, buf, sizeof(buf))) > 0)
                g_parentBuffer.append(buf, n);
            size_t nl;
            while ((nl = g_parentBuffer.find('\n')) != std::string::npos) {
                const std::string line = g_parentBuffer.substr(0, nl);
                g_parentBuffer.erase(0, nl + 1);
                if (line.compare(0, strPrefix.size(), strPrefix) == 0) {
                    strFound = line.substr(strPrefix.size());
                    fFound = true;
                    return true;
                }
            }
            return false;
        },
        nTimeoutMs);
    EXPECT_TRUE(fFound) << "no " << strKey << " from the parent";
    return strFound;
}

const QStringList& SplashMessages()
{
    return g_splashMessages;
}

bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs)
{
    return QTest::qWaitFor(condition, nTimeoutMs);
}

// A null parent searches all widgets of the application. Hidden namesakes are passed over; when
// nothing matches, the test is marked failed and the caller gets null.
QWidget* FindVisible(QWidget* parent, const char* pszClass, const QString& name)
{
    const QList<QWidget*> candidates =
        parent != nullptr ? parent->findChildren<QWidget*>(name) : QApplication::allWidgets();
    for (QWidget* widget : candidates) {
        if (widget->objectName() == name && widget->inherits(pszClass) && widget->isVisible())
            return widget;
    }
    ADD_FAILURE() << "no visible " << pszClass << " named " << name.toStdString();
    return nullptr;
}

QWidget* CurrentPage(TavrinGUI& window)
{
    // A page may sit inside a scroll area; unwrapping it lets callers cast the result to the
    // page's own class.
    auto* frame = qobject_cast<QScrollArea*>(window.pages()->currentWidget());
    return frame != nullptr ? frame->widget() : window.pages()->currentWidget();
}

void Activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30000));
}

void PressTab(TavrinGUI& window, Qt::Key key)
{
    Activate(&window);
    QTest::keyClick(&window, key, Qt::AltModifier);
}

void Click(QWidget* widget)
{
    // A failed ASSERT leaves this function alone; the calling step carries on with its next line.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void TypeInto(QWidget* widget, const QString& text, bool fClear)
{
    ASSERT_NE(widget, nullptr);
    widget->setFocus(Qt::OtherFocusReason);
    if (fClear) {
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Delete);
    }
    QTest::keyClicks(widget, text);
}

QAbstractButton* ButtonNamed(QWidget* parent, const QString& text)
{
    for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
        // Mnemonic marks are removed from a copy of the label, so "&Yes" matches "Yes".
        if (button->text().remove(QLatin1Char('&')) == text && button->isVisible())
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " on "
                  << parent->windowTitle().toStdString();
    return nullptr;
}

void PickFromMenu(TavrinGUI& window, Qt::Key menuKey, Qt::Key entryKey)
{
    Activate(&window);
    QTest::keyClick(&window, menuKey, Qt::AltModifier);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "the menu did not open";
    QTest::keyClick(menu, entryKey);
}

RPCConsole* OpenDebugWindow(TavrinGUI& window)
{
    PickFromMenu(window, Qt::Key_H, Qt::Key_D);
    RPCConsole* console = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<RPCConsole*>(widget); found && found->isVisible())
                    console = found;
            }
            return console != nullptr;
        },
        30000));
    return console;
}

void ShowTab(QWidget* window, const char* pszTab)
{
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    // Bounded by the number of tabs, so a name that does not exist ends in the assertion below and
    // not in an endless walk.
    for (int i = 0; i < tabs->count() && tabs->currentWidget()->objectName() != pszTab; ++i)
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(tabs->currentWidget()->objectName(), QLatin1String(pszTab));
}

void OnNextModal(std::function<void(QWidget* modal)> answer)
{
    g_answers.push_back(std::move(answer));
}

void ClickOnNextModal(const QString& text)
{
    OnNextModal([text](QWidget* modal) {
        if (QAbstractButton* button = ButtonNamed(modal, text))
            Click(button);
    });
}

void OnNextPopup(std::function<void(QWidget* popup)> answer)
{
    g_popupAnswers.push_back(std::move(answer));
}

void PickFromContextMenu(QAbstractItemView* view, int row, const QString& text)
{
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->model(), nullptr);
    ASSERT_LT(row, view->model()->rowCount());
    // The row must already be scrolled into view: the rectangle is in viewport coordinates and
    // nothing here scrolls. The click selects the row before its menu is requested.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    bool fPicked = false;
    // fPicked is captured by reference, so the popup must be answered before this function
    // returns. That holds when the view runs its menu to the end inside sendEvent.
    OnNextPopup([text, &fPicked](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text().remove(QLatin1Char('&')) == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                fPicked = true;
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            view->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_TRUE(fPicked) << text.toStdString();
}

void Screenshot(const std::string& strName)
{
    // An open modal window is captured in preference to the main window. The counter runs through
    // the whole step: the first picture of step Console, named help, becomes app_Console_01_help.
    QWidget* widget = QApplication::activeModalWidget();
    if (widget == nullptr || !widget->isVisible())
        widget = pMainWindow;
    ASSERT_NE(widget, nullptr);
    const QString name =
        QString::asprintf("app_%s_%02d_%s", g_strStep.c_str(), ++g_nScreenshots, strName.c_str());
    EXPECT_FALSE(qttest::SaveScreenshot(widget, name).isEmpty()) << name.toStdString();
}

const std::vector<Answered>& AnsweredModals()
{
    return g_answered;
}

}  // namespace guiaccept

// The child's entry point: runs only under a parent test, which names the step and arguments.
TEST(GuiChild, Run)
{
    const char* pszStep = std::getenv("PELMORA_GUI_STEP");
    if (pszStep == nullptr)
        GTEST_SKIP() << "run by the GUI tests only";
    const auto found = guiaccept::Steps().find(pszStep);
    ASSERT_NE(found, guiaccept::Steps().end()) << pszStep;
    guiaccept::g_step = found->second;
    guiaccept::g_strStep = pszStep;
    std::vector<std::string> vArgs = {"pelmora-qt"};
    for (const std::string& arg : guiaccept::SplitLines(std::getenv("PELMORA_GUI_ARGS")))
        vArgs.push_back(arg);
    // The pointers are taken after the last push_back, since growing vArgs could move the strings
    // and leave them dangling. The closing null is not counted in the argument count passed on.
    std::vector<char*> argv;
    for (std::string& arg : vArgs)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Has to come before GuiMain, which creates the application object that triggers the routine.
    qAddPreRoutine(guiaccept::InstallDriver);
    const int nExit = GuiMain(static_cast<int>(vArgs.size()), argv.data());
    guiaccept::Report("GUIEXIT", std::to_string(nExit));
}
