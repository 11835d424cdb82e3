#include "app/guimain.h"

#include "qt/guiutil.h"
#include "qt/promptseam.h"
#include "qt/tavringui.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "wallet/walletsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMetaObject>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>

TavrinGUI* pMainWindow = nullptr;
QSplashScreen* pSplashScreen = nullptr;

namespace {

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

void OnCoreMessageBox(const std::string& message, const std::string& caption, uint32_t style)
{
    if (pMainWindow == nullptr) {
        LogFormatted("%s: %s\n", caption, message);
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
        return;
    }
    const bool fModal = (style & CClientUISignals::Modal) != 0;
    // Called directly on the GUI thread (a modal box then runs there); queued from any other.
    QMetaObject::invokeMethod(pMainWindow, "message",
                              OnGuiThread() ? Qt::DirectConnection : Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(caption)),
                              Q_ARG(QString, QString::fromStdString(message)), Q_ARG(bool, fModal),
                              Q_ARG(unsigned int, style));
}

bool OnCoreAskFee(int64_t nFeeRequired, const std::string&)
{
    if (pMainWindow == nullptr)
        return false;
    if (nFeeRequired < MIN_ASKED_FEE || nFeeRequired <= nPayTxFee.load())
        return true;
    bool fPayFee = false;
    QMetaObject::invokeMethod(pMainWindow, "askFee", GUIUtil::guiThreadCallType(),
                              Q_ARG(qlonglong, qlonglong(nFeeRequired)), Q_ARG(bool*, &fPayFee));
    return fPayFee;
}

void OnCoreInitMessage(const std::string& message)
{
    // Once the window is up the splash is hidden but kept: a later step message (the new key
    // pool of an encryption, inside the wallet's lock) must not run the event loop there, whose
    // handlers would take the chain's lock under the wallet's.
    if (pSplashScreen != nullptr && OnGuiThread() && pSplashScreen->isVisible()) {
        // A burst of progress steps (a thousand key-pool keys, each with its percentage) would
        // repaint the splash a thousand times: those steps are drawn at most every 25 ms.
        static QElapsedTimer lastShown;
        const bool fProgressStep = message.find('%') != std::string::npos;
        if (!fProgressStep || !lastShown.isValid() || lastShown.elapsed() >= 25) {
            lastShown.start();
            pSplashScreen->showMessage(QString::fromStdString(message),
                                       Qt::AlignBottom | Qt::AlignHCenter, QColor(232, 186, 63));
            QApplication::processEvents();
        }
    }
    LogFormatted("init message: %s\n", message);
}

std::string OnCoreTranslate(const char* psz)
{
    return QCoreApplication::translate("tavrin-core", psz).toStdString();
}

void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg && !IsLogCategoryEnabled("qt"))
        return;
    LogFormatted("GUI: %s\n", message.toStdString());
}

void OnRunawayException(const std::exception* e)
{
    ReportException(e, "Runaway exception");
    PromptSeam::messageBox(
        nullptr, QMessageBox::Critical, QStringLiteral("Runaway exception"),
        TavrinGUI::tr("A fatal error occurred. Pelmora can no longer continue safely and will "
                      "quit.") +
            QStringLiteral("\n\n") + QString::fromStdString(strGeneralWarning.Get()));
    std::exit(1);
}

void ConnectGuiHandlers()
{
    uiSignals.NotifyMessageBox.connect(OnCoreMessageBox);
    uiSignals.AskFee.connect(OnCoreAskFee);
    uiSignals.NotifyInitMessage.connect(OnCoreInitMessage);
    uiSignals.TranslateText.connect(OnCoreTranslate);
}
