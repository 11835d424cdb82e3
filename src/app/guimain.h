// The GUI program: the Qt application around the node of pelmorad, with the node's start-up and
// shutdown on the GUI thread; the single-instance hand-over of payment URIs, the translations,
// the help box, the splash, the main window and its models; and the handlers through which the
// core and Qt reach the user while it runs.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <exception>
#include <string>

class QSplashScreen;
class TavrinGUI;

// The main window from just before the node's start-up until the event loop has ended; the hub
// handlers send everything there, and to the log and standard error while it is null. GUI
// thread writes it.
extern TavrinGUI* pMainWindow;
// The splash while it is shown; GUI thread only.
extern QSplashScreen* pSplashScreen;

// The whole program: 0 after a hand-over or a clean run, 1 after a missing data directory, the
// help box, a failed start or a runaway exception.
int GuiMain(int argc, char* argv[]);

// The hub's handlers, connected by GuiMain; any thread. A message from another thread is queued
// for the window and the caller goes on, even for a modal one (the box is still modal to the
// user): a node thread raising it may hold locks the window's work needs. Only the fee question
// waits for its answer.
void OnCoreMessageBox(const std::string& message, const std::string& caption, uint32_t style);
bool OnCoreAskFee(int64_t nFeeRequired, const std::string& caption);
// On the GUI thread it writes on the splash; from any other thread it is only logged.
void OnCoreInitMessage(const std::string& message);
std::string OnCoreTranslate(const char* psz);
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Reports the exception, shows the fatal-error box and ends the process with 1.
[[noreturn]] void OnRunawayException(const std::exception* e);
// Connects the four hub handlers in the program's order.
void ConnectGuiHandlers();

// The fee at or above which the user is asked (when it is also above "-paytxfee").
constexpr int64_t MIN_ASKED_FEE = 100000;
