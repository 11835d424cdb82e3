// The child side of the GUI program's tests: GuiChild.Run calls the program's own GuiMain with
// the arguments its parent gave, and once the main window is shown and its event loop runs, the
// named step acts on it the way a user does, with QTest key and mouse events on widgets found by
// object name; a modal box is answered by clicking its button. Failures fail the child, which
// fails the parent's test.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class TavrinGUI;
class QAbstractButton;
class QAbstractItemView;
class RPCConsole;

namespace guiaccept {

using Step = std::function<void(TavrinGUI& window)>;
std::map<std::string, Step>& Steps();

struct StepRegistration
{
    StepRegistration(const char* pszName, Step step) { Steps()[pszName] = std::move(step); }
};

// A step: GUI_STEP(Name) { ... window ... }
#define GUI_STEP(name)                                                                     \
    void GuiStep_##name(TavrinGUI& window);                                                \
    const ::guiaccept::StepRegistration guiStepRegistration_##name(#name, GuiStep_##name); \
    void GuiStep_##name([[maybe_unused]] TavrinGUI& window)

// The step leaves the program running after it returns (the parent ends it); by default the
// driver presses Ctrl+Q once the step is done.
void KeepRunning();

// A line for the parent ("strKey strValue").
void Report(const std::string& strKey, const std::string& strValue);
// The rest of the next line from the parent that starts with "strKey " ("" after the time-out);
// the window keeps running meanwhile.
std::string FromParent(const std::string& strKey, int nTimeoutMs = 300000);

// The messages the splash showed while the program started.
const QStringList& SplashMessages();

// Waits, the event loop running, until the condition holds.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 60000);

// The visible widget of the class with the object name, below the parent (or among every
// top-level window when parent is null); a failure when there is none.
QWidget* FindVisible(QWidget* parent, const char* pszClass, const QString& name);
template <typename T>
T* Find(QWidget* parent, const char* pszName)
{
    auto* widget = qobject_cast<T*>(
        FindVisible(parent, T::staticMetaObject.className(), QString::fromLatin1(pszName)));
    return widget;
}
// The current page of the main window's stack.
QWidget* CurrentPage(TavrinGUI& window);
// Makes the window the active one (a shortcut reaches only the active window).
void Activate(QWidget* window);
// Alt+digit on the window: its page tabs.
void PressTab(TavrinGUI& window, Qt::Key key);
// A click in the middle of the widget.
void Click(QWidget* widget);
// Types the text into the widget (keys only), after clearing it with select-all and delete when
// fClear.
void TypeInto(QWidget* widget, const QString& text, bool fClear = true);
// The widget's button whose text (mnemonics dropped) is text.
QAbstractButton* ButtonNamed(QWidget* parent, const QString& text);

// Picks the entry from a menu of the menu bar by their mnemonics (Alt+menu, then the entry).
void PickFromMenu(TavrinGUI& window, Qt::Key menuKey, Qt::Key entryKey);
// Help > Debug window; the window once shown.
RPCConsole* OpenDebugWindow(TavrinGUI& window);
// Ctrl+Tab on the window's tab widget ("tabWidget") until the named tab shows.
void ShowTab(QWidget* window, const char* pszTab);

// What a modal window held when it was answered.
struct Answered
{
    QString className;
    QString title;
    QString text;
};

// Runs answer on the next modal window once it is shown, from the event loop (the window that
// raised it waits in its own loop meanwhile); the answer clicks, types and clicks again.
void OnNextModal(std::function<void(QWidget* modal)> answer);
// Clicks the button named text on the next modal window.
void ClickOnNextModal(const QString& text);
// Runs answer on the next pop-up menu once it is shown (a context menu waits in its own loop).
void OnNextPopup(std::function<void(QWidget* popup)> answer);
// Opens the view's context menu at the row (as a right click does) and picks the entry whose
// text (mnemonics dropped) is text.
void PickFromContextMenu(QAbstractItemView* view, int row, const QString& text);
// A picture of the active modal window, else of the main window, as the build's
// artifacts/screenshots/app_<step>_<NN>_<strName>.png, numbered in the order of the run's pictures.
void Screenshot(const std::string& strName);

// Every modal window answered so far, in order.
const std::vector<Answered>& AnsweredModals();

}  // namespace guiaccept
