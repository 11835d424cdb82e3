/*
 * Runs the node inside a Qt program. GuiMain hands over to an instance already running or else
 * prepares configuration, translations and core handlers; RunNode then starts the node under the
 * splash screen, and RunWindow shows the window until the event loop ends. The core's handlers
 * reach the user through pMainWindow and pSplashScreen, which are null whenever there is nothing
 * to show on. Teardown order matters: models go before the window, and the window goes after the
 * node has stopped.
 */
#include "app/guimain.h"

#include "chain/chainparams.h"
#include "node/nodeprocess.h"
#include "node/nodestate.h"
#include "qt/clientmodel.h"
#include "qt/guiresources.h"
#include "qt/guiutil.h"
#include "qt/helpmessagebox.h"
#include "qt/masternodestart.h"
#include "qt/optionsmodel.h"
#include "qt/paymentserver.h"
#include "qt/promptseam.h"
#include "qt/tavringui.h"
#include "qt/tooltiptorichtextfilter.h"
#include "qt/walletmodel.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSplashScreen>
#include <QTimer>
#include <QTranslator>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <array>
#include <memory>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int SHUTDOWN_POLL_MS = 200;
constexpr int URI_READY_DELAY_MS = 100;

// The four catalogues, later ones taking precedence: Qt's by base and full locale name, then the
// program's.
using Translators = std::array<std::unique_ptr<QTranslator>, 4>;

void InstallTranslations(QApplication& app, Translators& translators)
{
    // For "de_AT" the cut is at 2 and strBase is "de", so the names are qt_de, qt_de_AT, de and
    // de_AT. A name without an underscore leaves strBase empty, and the entries made from strFull
    // carry the language.
    const QString strFull =
        QString::fromStdString(GetOptionString("-lang", QLocale::system().name().toStdString()));
    const int nCut = strFull.lastIndexOf(QLatin1Char('_'));
    const QString strBase = nCut < 0 ? QString() : strFull.left(nCut);
    const QString strQtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString names[4] = {QStringLiteral("qt_") + strBase, QStringLiteral("qt_") + strFull,
                              strBase, strFull};
    const QString dirs[4] = {strQtDir, strQtDir, QStringLiteral(":/translations/"),
                             QStringLiteral(":/translations/")};
    for (int i = 0; i < 4; ++i) {
        translators[i] = std::make_unique<QTranslator>();
        // A catalogue that fails to load is skipped. Qt does not take ownership of an installed
        // translator, so the array has to live as long as the texts are needed; Qt asks the one
        // installed last first.
        if (translators[i]->load(names[i], dirs[i]))
            app.installTranslator(translators[i].get());
    }
}

// Steps 9 to 13: false (after the box) when the data directory is missing.
bool PrepareConfiguration(int argc, char* argv[])
{
    // A second parse: the QApplication constructor has meanwhile removed the options that Qt
    // itself handles from argc and argv.
    ParseCommandLine(argc, argv);
    // Drops a path that the hand-over may have left in the cache, so that the next line resolves
    // it anew.
    ClearDataDirCache();
    const boost::filesystem::path pathBase = ResolveDataDir(false);
    if (pathBase.empty() || !boost::filesystem::is_directory(pathBase)) {
        // Never translated: the translations are not chosen yet.
        PromptSeam::messageBox(
            nullptr, QMessageBox::Critical, QStringLiteral("Pelmora"),
            QStringLiteral("Error: Specified data directory \"%1\" does not exist.")
                .arg(QString::fromStdString(GetOptionString("-datadir", ""))));
        return false;
    }
    SetSystemLocaleName(QLocale::system().name().toStdString());
    // The log settles once start-up holds the data directory.
    LoadConfigFile(false);
    // GuiMain's earlier choice knew the command line alone; this one follows the configuration
    // file.
    SelectNetworkFromArgs();
    QApplication::setOrganizationName(QStringLiteral("Pelmora"));
    // A QSettings object built without arguments takes its store from these names, so each network
    // has its own. They are set before GuiMain builds OptionsModel.
    QApplication::setApplicationName(GetOptionBool("-testnet", false)
                                         ? QStringLiteral("Pelmora-Qt-testnet")
                                         : QStringLiteral("Pelmora-Qt"));
    return true;
}

// The models live from a good start until the event loop has ended.
void RunWindow(QApplication& app, TavrinGUI& window, PaymentServer& paymentServer,
               OptionsModel& optionsModel)
{
    paymentServer.attachOptionsModel(&optionsModel);
    if (pSplashScreen != nullptr)
        pSplashScreen->finish(&window);
    auto clientModel = std::make_unique<ClientModel>(&optionsModel);
    // Without a wallet the model stays null, and the window is given that null below.
    auto walletModel = pwalletMain != nullptr
                           ? std::make_unique<WalletModel>(pwalletMain, &optionsModel)
                           : nullptr;
    window.setClientModel(clientModel.get());
    window.setWalletModel(walletModel.get());
    if (GetOptionBool("-min", false))
        window.showMinimized();
    else
        window.show();
    LogFormatted("Main window shown\n");
    QObject::connect(&paymentServer, &PaymentServer::receivedURI, &window, &TavrinGUI::handleURI);
    // The timer needs the event loop to fire, so uiReady runs after app.exec() has begun, when
    // receivedURI is already connected to the window.
    QTimer::singleShot(URI_READY_DELAY_MS, &paymentServer, &PaymentServer::uiReady);

    app.exec();

    window.hide();
    // The window holds plain pointers to models it does not own, so it lets go of them before they
    // are destroyed.
    window.setClientModel(nullptr);
    window.setWalletModel(nullptr);
    // From here OnCoreMessageBox writes to the log and standard error, and OnCoreAskFee answers
    // false.
    pMainWindow = nullptr;
    walletModel.reset();
    clientModel.reset();
}

// Steps 20 to 23: the exit code.
int RunNode(QApplication& app, PaymentServer& paymentServer, OptionsModel& optionsModel)
{
    if (GUIUtil::isStartOnLoginEnabled())
        GUIUtil::setStartOnLogin(true);
    boost::thread_group threadGroup;
    auto window = std::make_unique<TavrinGUI>(nullptr);
    pMainWindow = window.get();
    // The window owns the timer. It fires only while events are processed: in app.exec(), or
    // during start-up when OnCoreInitMessage calls processEvents for a visible splash.
    auto* pollTimer = new QTimer(window.get());
    QObject::connect(pollTimer, &QTimer::timeout, window.get(), &TavrinGUI::detectShutdown);
    pollTimer->start(SHUTDOWN_POLL_MS);

    // A failed start skips the window but still goes through the whole teardown below.
    const bool fStarted = StartNodeProcess(threadGroup);
    if (fStarted)
        RunWindow(app, *window, paymentServer, optionsModel);
    // RunWindow has done this already after a good start; after a failed one this line is what
    // clears the pointer.
    pMainWindow = nullptr;
    // The console's executor ends before the node's threads and the node go.
    window->stopConsole();
    // The masternode page's re-register threads end before the masternode service goes.
    StopMasternodeStartThreads();
    StopNodeProcess(threadGroup);
    window.reset();
    return fStarted ? 0 : EXIT_FAILED;
}

}  // namespace

int GuiMain(int argc, char* argv[])
{
    PrepareNodeProcess(true);
    ParseCommandLine(argc, argv);
    // The hand-over's socket name follows the network's data directory.
    SelectNetworkFromArgs();
    InitGuiResources();
    QApplication app(argc, argv);
    // A true result means the running instance has taken over, so this process ends with 0 before
    // it reads the configuration file.
    if (PaymentServer::handOverToRunningInstance())
        return 0;
    auto* paymentServer = new PaymentServer(&app);
    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));
    qInstallMessageHandler(OnQtMessage);

    if (!PrepareConfiguration(argc, argv))
        return EXIT_FAILED;
    OptionsModel optionsModel;
    Translators translators;
    InstallTranslations(app, translators);
    // Connected before RunNode, so that start-up's progress messages reach the splash screen.
    ConnectGuiHandlers();

    if (HasOption("-?") || HasOption("--help")) {
        GUIUtil::HelpMessageBox help(nullptr);
        help.showHelp();
        return EXIT_FAILED;
    }

    int nExit = EXIT_FAILED;
    {
        QSplashScreen splash(QPixmap(QStringLiteral(":/images/splash")));
        if (GetOptionBool("-splash", true) && !GetOptionBool("-min", false)) {
            splash.show();
            pSplashScreen = &splash;
        }
        QApplication::processEvents();
        // Otherwise Qt would end the event loop as soon as the last visible window was closed.
        QApplication::setQuitOnLastWindowClosed(false);
        InstallNodeSignalHandlers();
        try {
            nExit = RunNode(app, *paymentServer, optionsModel);
        } catch (const std::exception& e) {
            // OnRunawayException ends the process with code 1, so control does not come back from
            // either handler.
            OnRunawayException(&e);
        } catch (...) {
            OnRunawayException(nullptr);
        }
        // Cleared before the block ends and destroys the splash it points to.
        pSplashScreen = nullptr;
    }
    return nExit;
}
