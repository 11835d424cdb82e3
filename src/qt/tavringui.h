// The one main window: frameless, with its own title strip, a bar of six picture tabs over the
// wallet pages, three menus, a tray icon and a status bar with the lock, staking, connection and
// synchronisation icons. It shows what the client and wallet models report, the core's messages
// and fee questions, a notice per new wallet transaction and the payment URIs it is given.
// GUI thread only; node state is read through the models or with try-locks.
//
// The wallet pages, the sign and verify window and the debug console are hosted here; a page
// that is not part of the program yet keeps an empty widget in its place.
#pragma once

#include "qt/notificator.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <functional>

class MasternodeManager;
class MultisigDialog;
class AddressBookPage;
class ClientModel;
class MyWidgetForm;
class OverviewPage;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QProgressDialog;
class QStackedWidget;
class QWidgetAction;
class RPCConsole;
class SendCoinsDialog;
class SignVerifyMessageDialog;
class TransactionView;
class WalletModel;

class TavrinGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit TavrinGUI(QWidget* parent = nullptr);
    ~TavrinGUI() override;

    // Null detaches; the client model first, then the wallet model.
    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);
    // Makes page 0 current and deletes every other page of the stack.
    void clearExtraPages();
    // Ends the debug console's command executor and waits for a command under way; before the
    // node's threads stop.
    void stopConsole();

    // The window's size and place on a screen whose available area has this size: 1024 x 440,
    // or scaled down to the height; centred, 100 px above the middle.
    static QRect placementFor(const QSize& available);
    // The time-behind text of the synchronisation status for a gap in seconds.
    static QString timeBehindText(int64_t nSecs);
    // The expected-reward text of the staking icon for a wait in seconds.
    static QString stakingTimeText(uint32_t nSecs);
    // Stake time in seconds from the network weight and our weight, both in base units; the
    // estimate is clamped to 0 ... 2^63 and the quotient taken in floating point.
    static uint32_t expectedStakeSeconds(double dNetworkWeight, uint64_t nStakeWeight);
    // The staking icon's tool tip while the wallet stakes (weights in base units).
    static QString stakingToolTip(uint64_t nStakeWeight, double dNetworkWeight);

    // The page stack; each page sits in a frame of its own there, the page is its widget.
    QStackedWidget* pages() const { return pageStack; }
    // The synchronisation part of setNumBlocks for a last block nSecs old; the overview page's
    // out-of-sync labels follow it.
    void showSyncStatus(int count, int64_t nSecs, int64_t nNow, int64_t nGenesis, bool fImporting);

public Q_SLOTS:
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setEncryptionStatus(int status);
    void error(const QString& title, const QString& message, bool modal);
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void askFee(qlonglong nFeeRequired, bool* payFee);
    void handleURI(const QString& strURI);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage();
    void gotoMasternodeManagerPage();
    void gotoMultisigPage();
    void gotoSignMessageTab(const QString& addr = QString());
    void gotoVerifyMessageTab(const QString& addr = QString());

    void optionsClicked();
    void aboutClicked();
    void toggleHiddenExt();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void incomingTransaction(const QModelIndex& parent, int start, int end);
    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void lockWallet();
    void showNormalIfMinimized(bool fToggleHidden = false);
    void toggleHidden();
    void updateWeight();
    void updateStakingIcon();
    void showStakingState();
    void detectShutdown();
    void showProgress(const QString& title, int nProgress);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeWindow();
    void createActions();
    QWidgetAction* createTab(const QString& name, const QString& toolTip, int nShortcutKey);
    void createTitleStripAndMenus();
    void createTabBar();
    void createTrayIcon();
    void createPages();
    // Puts the page on the stack, in a frame that scrolls it when the window is too small.
    void addPage(QWidget* page);
    // The page's entry on the stack: the frame that holds it.
    QWidget* stackEntry(QWidget* page) const;
    void createStatusBar();
    // Makes the page current, checks its tab and points "Export" at the page's export; without
    // one, "Export" is disabled.
    void switchToPage(QWidget* page, QAction* tab, const std::function<void()>& exportPage = {});
    // Runs the passphrase dialog in the mode (an AskPassphraseDialog::Mode) on the wallet model.
    void askPassphrase(int mode);
    void setIcon(QLabel* label, const QString& resource);
    // A warning of the window's own: a balloon, or the status bar where there is no tray.
    void warnUser(const QString& title, const QString& text);

    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;

    QStackedWidget* pageStack = nullptr;
    OverviewPage* overviewPage = nullptr;
    QWidget* historyPage = nullptr;
    TransactionView* transactionView = nullptr;
    AddressBookPage* addressBookPage = nullptr;
    AddressBookPage* receiveCoinsPage = nullptr;
    SendCoinsDialog* sendCoinsPage = nullptr;
    MasternodeManager* masternodeManagerPage = nullptr;
    SignVerifyMessageDialog* signVerifyMessageDialog = nullptr;
    MultisigDialog* multisigDialog = nullptr;
    // Deleted by the destructor: a window of its own.
    RPCConsole* rpcConsole = nullptr;

    QLabel* encryptionIcon = nullptr;
    QLabel* stakingIcon = nullptr;
    QLabel* connectionsIcon = nullptr;
    QLabel* blocksIcon = nullptr;
    QLabel* syncLabel = nullptr;
    QProgressBar* syncProgressBar = nullptr;
    QProgressDialog* progressDialog = nullptr;
    QMovie* syncSpinner = nullptr;
    int lastBlockCount = 0;
    uint64_t stakeWeight = 0;

    QActionGroup* tabGroup = nullptr;
    QWidgetAction* overviewTab = nullptr;
    QWidgetAction* receiveTab = nullptr;
    QWidgetAction* sendTab = nullptr;
    QWidgetAction* historyTab = nullptr;
    QWidgetAction* addressBookTab = nullptr;
    QWidgetAction* masternodesTab = nullptr;
    QAction* multisigAction = nullptr;
    QAction* autoBackupsAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* aboutQtAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* showHideAction = nullptr;
    QAction* encryptAction = nullptr;
    QAction* backupAction = nullptr;
    QAction* changePassphraseAction = nullptr;
    QAction* unlockAction = nullptr;
    QAction* lockAction = nullptr;
    QAction* signMessageAction = nullptr;
    QAction* verifyMessageAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* debugWindowAction = nullptr;

    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayIconMenu = nullptr;
    Notificator* notificator = nullptr;
};
