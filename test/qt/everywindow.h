// Every page of the main window and every dialog as the user meets them, for the tests that walk
// them all: each shown at its own size, with each tab of its tab widgets in front in turn.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class MyWidgetForm;
class QWidget;
class TavrinGUI;

namespace everywindow {

// Calls visit once for each view: a page of the main window (1024x440) or a dialog, each tab of
// a tab widget brought in front by a click on it. name says which ("send_page",
// "options_dialog/&Network", ...); window is the top-level window shown. Each view's picture is
// written as "window_<name>" ("window_<name>_xvfb" under Xvfb).
void ForEachView(const std::function<void(const QString& name, QWidget* window)>& visit);

// The main window's tab pictures, in the tool bar's order (its spacer, a widget action too, is
// left out).
std::vector<MyWidgetForm*> Tabs(TavrinGUI& window);

}  // namespace everywindow
