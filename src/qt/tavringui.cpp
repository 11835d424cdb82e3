/*
 * Builds the wallet's frameless main window and ties its pages to the models. The constructor
 * makes the actions first, because the menus, the tab bar and the tray share them, then the pages
 * and the status bar, and opens on the overview. switchToPage moves between pages: it checks the
 * tab, updates the tab pictures, raises the page and points the export action at it.
 * setClientModel and setWalletModel come later, push the current state into the window and connect
 * the signals for further changes; the wallet commands do nothing while walletModel is null.
 */
#include "qt/tavringui.h"

#include "qt/masternodemanager.h"
#include "qt/multisigdialog.h"

#include "qt/aboutdialog.h"
#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/myqlabel.h"
#include "qt/mywidgetform.h"
#include "qt/optionsdialog.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/promptseam.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "util/options.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

constexpr int WINDOW_WIDTH = 1024;
constexpr int WINDOW_HEIGHT = 440;
constexpr int STAKING_ICON_MS = 20000;
// Both gradient stops have the same colour, so the strip is painted flat.
const char* const STRIP_BACKGROUND =
    "background-color: qlineargradient(x1:20, y1:0, x2:1000, y2:30,stop:0 #363d47, stop:1 "
    "#363d47);";
// A sans-serif face with CJK glyphs, so that both catalogues render.
const char* const TITLE_FONT =
    "font-family:'Noto Sans CJK SC','WenQuanYi Zen Hei','DejaVu Sans',sans-serif;"
    "font-size:14px;";

// The name serves as object name and as picture name: "icon_min" shows icon_min.png and, under the
// mouse, icon_min_on.png, so both files must be in the resources. At y 5 and 20 high, the button
// sits centred in the 30 pixel strip.
QPushButton* TitleButton(QWidget* parent, const char* pszName, int x)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(pszName));
    button->setGeometry(x, 5, 20, 20);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background-color:transparent;background-image: "
                       "url(:res/icons/%1.png);}QPushButton:hover{background-image: "
                       "url(:res/icons/%1_on.png);}"
                       // The theme's button width and padding would repeat the picture.
                       "QPushButton{min-width:20px;padding:0px;border:none;}")
            .arg(QLatin1String(pszName)));
    return button;
}

}  // namespace

TavrinGUI::TavrinGUI(QWidget* parent) : QMainWindow(parent)
{
    placeWindow();
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
    setWindowTitle(tr("Pelmora") + QStringLiteral(" - ") + tr("Wallet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":icons/tavrin")));
    setWindowIcon(QIcon(QStringLiteral(":icons/tavrin")));
    setAcceptDrops(true);

    // Order matters: the next three calls place these actions in the menus, the tab bar and the
    // tray, and createTrayIcon makes the notificator that is given the status bar below.
    createActions();
    createTitleStripAndMenus();
    createTabBar();
    createTrayIcon();
    // This removes the system's title bar; the strip, the minimise and the close button made above
    // stand in for it. Changing the flags hides a window already on screen, so it belongs before
    // the first show.
    setWindowFlags(Qt::FramelessWindowHint);
    createPages();
    createStatusBar();
    notificator->setStatusBar(statusBar());

    syncSpinner = new QMovie(QStringLiteral(":/movies/update_spinner"), "mng", this);

    // Slots run in the order they were connected, so the history page is in front before the view
    // focuses the clicked transaction.
    connect(overviewPage, &OverviewPage::transactionClicked, this, &TavrinGUI::gotoHistoryPage);
    connect(overviewPage, &OverviewPage::transactionClicked, transactionView,
            &TransactionView::focusTransaction);
    connect(transactionView, &TransactionView::doubleClicked, transactionView,
            &TransactionView::showDetails);

    // Without a parent the console is a window of its own, so the destructor has to delete it.
    rpcConsole = new RPCConsole(nullptr);
    connect(debugWindowAction, &QAction::triggered, rpcConsole, &QWidget::show);
    connect(autoBackupsAction, &QAction::triggered, rpcConsole, &RPCConsole::showBackups);
    connect(quitAction, &QAction::triggered, qApp, &QApplication::quit);
    connect(quitAction, &QAction::triggered, rpcConsole, &QWidget::hide);

    connect(addressBookPage, &AddressBookPage::verifyMessage, this,
            &TavrinGUI::gotoVerifyMessageTab);
    connect(receiveCoinsPage, &AddressBookPage::signMessage, this, &TavrinGUI::gotoSignMessageTab);

    qobject_cast<MyWidgetForm*>(overviewTab->defaultWidget())->showImage(true);
    gotoOverviewPage();
}

TavrinGUI::~TavrinGUI()
{
    if (trayIcon != nullptr)
        trayIcon->hide();
    delete rpcConsole;
}

// Centres the window and lifts it by 100 pixels. An available area of 1920 by 1040 gives 1024 by
// 440 at x 448, y 200. Below a height of 440 the width shrinks in proportion, so a height of 400
// gives 400 * 1024 / 440 = 930 in integer arithmetic.
QRect TavrinGUI::placementFor(const QSize& available)
{
    const int h = available.height();
    const int w = available.width();
    const QSize size = h >= WINDOW_HEIGHT ? QSize(WINDOW_WIDTH, WINDOW_HEIGHT)
                                          : QSize(h * WINDOW_WIDTH / WINDOW_HEIGHT, h);
    return QRect(QPoint((w - size.width()) / 2, (h - size.height()) / 2 - 100), size);
}

void TavrinGUI::placeWindow()
{
    const QRect place = placementFor(QGuiApplication::primaryScreen()->availableGeometry().size());
    resize(place.size());
    move(place.topLeft());
}

// The name selects a pair of pictures: "op" stands for head_op_on.png and head_op_off.png. A
// shortcut key of 0 means none; otherwise it works together with Alt.
QWidgetAction* TavrinGUI::createTab(const QString& name, const QString& toolTip, int nShortcutKey)
{
    const QString base = QStringLiteral(":/res/icons/head_") + name;
    auto* tab = new MyWidgetForm(base + QStringLiteral("_on.png"),
                                 base + QStringLiteral("_off.png"), false, this);
    auto* action = new QWidgetAction(this);
    // The action owns its default widget from here on, and the tool bar shows that widget in place
    // of a button.
    action->setDefaultWidget(tab);
    action->setToolTip(toolTip);
    if (nShortcutKey != 0)
        action->setShortcut(QKeySequence(Qt::ALT + nShortcutKey));
    action->setCheckable(true);
    tabGroup->addAction(action);
    // A click on a custom widget does not trigger its action, so the widget's own signal is passed
    // on. That way clicks, shortcuts and the tray entries all end in triggered.
    connect(tab, &MyWidgetForm::triggeredExt, action, &QAction::trigger);
    // Connected before createActions adds the page slot, so it runs first.
    connect(action, &QAction::triggered, this, [this] { showNormalIfMinimized(); });
    return action;
}

void TavrinGUI::createActions()
{
    // The group is exclusive by default, so checking one tab unchecks the others.
    tabGroup = new QActionGroup(this);
    overviewTab = createTab(QStringLiteral("op"), tr("Show general overview of wallet"), Qt::Key_1);
    receiveTab = createTab(QStringLiteral("recv"),
                           tr("Show the list of addresses for receiving payments"), Qt::Key_2);
    sendTab = createTab(QStringLiteral("send"), tr("Send coins to a Pelmora address"), Qt::Key_3);
    historyTab = createTab(QStringLiteral("deal"), tr("Browse transaction history"), Qt::Key_4);
    addressBookTab = createTab(QStringLiteral("addr"),
                               tr("Edit the list of stored addresses and labels"), Qt::Key_5);
    masternodesTab = createTab(QStringLiteral("super"),
                               tr("Show Master Nodes status and configure your nodes."), 0);
    connect(overviewTab, &QAction::triggered, this, &TavrinGUI::gotoOverviewPage);
    connect(receiveTab, &QAction::triggered, this, &TavrinGUI::gotoReceiveCoinsPage);
    connect(sendTab, &QAction::triggered, this, &TavrinGUI::gotoSendCoinsPage);
    connect(historyTab, &QAction::triggered, this, &TavrinGUI::gotoHistoryPage);
    connect(addressBookTab, &QAction::triggered, this, &TavrinGUI::gotoAddressBookPage);
    connect(masternodesTab, &QAction::triggered, this, &TavrinGUI::gotoMasternodeManagerPage);
    // The tray menu cannot show a tab's picture (the tab bar holds it), so these two appear
    // there as text.
    receiveTab->setText(tr("&Receive coins"));
    sendTab->setText(tr("&Send coins"));

    multisigAction = new QAction(QIcon(QStringLiteral(":/icons/send")), tr("Multisig"), this);
    // Not checkable, so triggering it leaves the current tab checked; the window it opens is no
    // page of the stack.
    tabGroup->addAction(multisigAction);
    connect(multisigAction, &QAction::triggered, this, [this] {
        showNormalIfMinimized();
        gotoMultisigPage();
    });
    // Each picture hears of every trigger in the group, not only its own, because the tab being
    // left has to change as well.
    for (QWidgetAction* tab :
         {overviewTab, receiveTab, sendTab, historyTab, addressBookTab, masternodesTab})
        connect(tabGroup, &QActionGroup::triggered,
                qobject_cast<MyWidgetForm*>(tab->defaultWidget()), &MyWidgetForm::changeLogo);

    // An empty tool tip is not set, which leaves Qt's default, the action's own text.
    const auto plain = [this](const QString& text, const QString& toolTip) {
        auto* action = new QAction(text, this);
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        return action;
    };
    autoBackupsAction = plain(tr("Show Auto&Backups"), QString());
    autoBackupsAction->setIcon(QIcon(QStringLiteral(":/icons/browse")));
    autoBackupsAction->setStatusTip(tr("S"));
    quitAction = plain(tr("E&xit"), tr("Quit application"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    // Menu roles let macOS move such entries into the application menu; elsewhere they stay where
    // they are added.
    quitAction->setMenuRole(QAction::QuitRole);
    aboutAction = plain(tr("&About Pelmora"), tr("Show information about Pelmora"));
    aboutAction->setMenuRole(QAction::AboutRole);
    aboutQtAction = plain(tr("About &Qt"), tr("Show information about Qt"));
    aboutQtAction->setMenuRole(QAction::AboutQtRole);
    optionsAction = plain(tr("&Options..."), tr("Modify configuration options for Pelmora"));
    optionsAction->setMenuRole(QAction::PreferencesRole);
    showHideAction = plain(tr("&Show / Hide"), QString());
    showHideAction->setIcon(QIcon(QStringLiteral(":/icons/tavrin")));
    encryptAction = plain(tr("&Encrypt Wallet..."), tr("Encrypt or decrypt wallet"));
    backupAction = plain(tr("&Backup Wallet..."), tr("Backup wallet to another location"));
    changePassphraseAction =
        plain(tr("&Change Passphrase..."), tr("Change the passphrase used for wallet encryption"));
    unlockAction = plain(tr("&Unlock Wallet..."), tr("Unlock wallet"));
    lockAction = plain(tr("&Lock Wallet"), tr("Lock wallet"));
    signMessageAction = plain(tr("Sign &message..."), QString());
    verifyMessageAction = plain(tr("&Verify message..."), QString());
    exportAction = plain(tr("&Export..."), tr("Export the data in the current tab to a file"));
    debugWindowAction = plain(tr("&Debug window"), tr("Open debugging and diagnostic console"));

    connect(aboutAction, &QAction::triggered, this, &TavrinGUI::aboutClicked);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(optionsAction, &QAction::triggered, this, &TavrinGUI::optionsClicked);
    connect(showHideAction, &QAction::triggered, this, &TavrinGUI::toggleHidden);
    connect(encryptAction, &QAction::triggered, this, &TavrinGUI::encryptWallet);
    connect(backupAction, &QAction::triggered, this, &TavrinGUI::backupWallet);
    connect(changePassphraseAction, &QAction::triggered, this, &TavrinGUI::changePassphrase);
    // Connected to the slot itself: unlockWallet compares sender() with this action to choose the
    // kind of unlock.
    connect(unlockAction, &QAction::triggered, this, &TavrinGUI::unlockWallet);
    connect(lockAction, &QAction::triggered, this, &TavrinGUI::lockWallet);
    // triggered carries a checked flag where the slot takes an address, so the lambda drops the
    // flag and the address takes its default.
    connect(signMessageAction, &QAction::triggered, this, [this] { gotoSignMessageTab(); });
    connect(verifyMessageAction, &QAction::triggered, this, [this] { gotoVerifyMessageTab(); });
}

void TavrinGUI::createTitleStripAndMenus()
{
    QMenuBar* bar = menuBar();
    // Nine disabled placeholders push the real menus clear of the title strip.
    for (int i = 0; i < 9; ++i) {
        QMenu* placeholder = bar->addMenu(tr("test"));
        placeholder->setEnabled(false);
        if (i == 0)
            placeholder->setStyleSheet(QStringLiteral("QMenu{background: #363d47;color:#363d47}"));
    }
    QMenu* file = bar->addMenu(tr("&File"));
    // The menus, the tray and the tab bar hold the same action objects, so disabling one, as
    // switchToPage does with exportAction, shows wherever it appears.
    file->addActions(
        {backupAction, exportAction, signMessageAction, verifyMessageAction, multisigAction});
    file->addSeparator();
    file->addAction(quitAction);
    QMenu* settings = bar->addMenu(tr("&Settings"));
    settings->addActions({encryptAction, changePassphraseAction, unlockAction, lockAction});
    settings->addSeparator();
    settings->addActions({optionsAction, autoBackupsAction});
    QMenu* help = bar->addMenu(tr("&Help"));
    help->addAction(debugWindowAction);
    help->addSeparator();
    help->addActions({aboutAction, aboutQtAction});
    // As high as the strip laid over it below, so the two join without a step.
    bar->setFixedHeight(30);
    bar->setStyleSheet(QStringLiteral("QMenuBar{%1color:rgb(255,255,255);%2spacing:30px;}"
                                      "QMenuBar::item{background:#363d47;}")
                           .arg(QLatin1String(TITLE_FONT), QLatin1String(STRIP_BACKGROUND)));

    // Made after the menu bar and so stacked above it, the strip covers the bar's left 625 pixels.
    // The logo and the caption come later still, to lie on top of the strip.
    auto* strip = new MyQLabel(this);
    strip->setGeometry(0, 0, 625, 30);
    strip->setStyleSheet(QStringLiteral("QLabel {%1}").arg(QLatin1String(STRIP_BACKGROUND)));
    auto* logo = new MyQLabel(this);
    logo->setGeometry(12, 6, 20, 20);
    logo->setStyleSheet(QStringLiteral("border-image:url(:icons/tavrin)"));
    auto* caption = new MyQLabel(tr("Wallet-Core"), this);
    caption->setGeometry(43, 0, 100, 30);
    caption->setStyleSheet(QStringLiteral("QLabel{%1color:#ee783a;%2}")
                               .arg(QLatin1String(TITLE_FONT), QLatin1String(STRIP_BACKGROUND)));
    QPushButton* minimise = TitleButton(this, "icon_min", 950);
    connect(minimise, &QPushButton::clicked, this, &TavrinGUI::toggleHiddenExt);
    QPushButton* close = TitleButton(this, "icon_close", 990);
    // Ends the program, not just this window.
    connect(close, &QPushButton::clicked, qApp, &QApplication::quit);
}

void TavrinGUI::createTabBar()
{
    ClientModel::setLiteMode(GetOptionBool("-litemode", false));
    QToolBar* bar = addToolBar(tr("Tabs toolbar"));
    bar->setMovable(false);
    bar->addActions({overviewTab, receiveTab, sendTab, historyTab, addressBookTab, masternodesTab});
    auto* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spacer->setStyleSheet(QStringLiteral("QWidget { background: none; }"));
    bar->addWidget(spacer);
    bar->setOrientation(Qt::Vertical);
    bar->setMovable(false);
    bar->setStyleSheet(
        QStringLiteral("QToolBar{background-color:#56abd8;}QToolBar::item {padding:90px;}"));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setFixedHeight(100);
    addToolBar(Qt::TopToolBarArea, bar);
    // Six tabs and the spacer at 142 pixels each take 994, which fits the 1024 wide window.
    for (QWidgetAction* tab :
         {overviewTab, receiveTab, sendTab, historyTab, addressBookTab, masternodesTab})
        tab->defaultWidget()->setFixedWidth(142);
    spacer->setFixedWidth(142);
}

void TavrinGUI::createTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(tr("Pelmora client"));
    trayIcon->setIcon(QIcon(QStringLiteral(":/icons/toolbar")));
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(showHideAction);
    trayIconMenu->addSeparator();
    // The two tab actions also bring a minimised window back, through the connection createTab
    // made.
    trayIconMenu->addActions({receiveTab, multisigAction, sendTab});
    trayIconMenu->addSeparator();
    trayIconMenu->addActions({signMessageAction, verifyMessageAction});
    trayIconMenu->addSeparator();
    trayIconMenu->addActions({optionsAction, debugWindowAction, autoBackupsAction});
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);
    trayIcon->setContextMenu(trayIconMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &TavrinGUI::trayIconActivated);
    trayIcon->show();
    notificator = new Notificator(QApplication::applicationName(), trayIcon, nullptr);
    // Built without a parent, so this is what makes the window delete it.
    notificator->setParent(this);
}

// Pages made without a parent get one when addPage puts them in a scroll area. The two dialogs
// stay outside the stack; gotoSignMessageTab, gotoVerifyMessageTab and gotoMultisigPage show them
// directly.
void TavrinGUI::createPages()
{
    overviewPage = new OverviewPage();
    historyPage = new QWidget(this);
    transactionView = new TransactionView(this);
    auto* historyLayout = new QVBoxLayout(historyPage);
    historyLayout->addWidget(transactionView);
    addressBookPage = new AddressBookPage(AddressBookPage::ManageAddresses,
                                          AddressBookPage::SendingBook, nullptr);
    receiveCoinsPage = new AddressBookPage(AddressBookPage::ManageAddresses,
                                           AddressBookPage::ReceivingBook, nullptr);
    sendCoinsPage = new SendCoinsDialog(this);
    signVerifyMessageDialog = new SignVerifyMessageDialog(this);
    // The masternode and multisig views take these places when they join the program.
    masternodeManagerPage = new MasternodeManager(this);
    multisigDialog = new MultisigDialog(this);

    pageStack = new QStackedWidget(this);
    pageStack->setContentsMargins(0, 0, 0, 0);
    // The overview has to be the first: clearExtraPages keeps index 0 and deletes the rest.
    for (QWidget* page :
         std::initializer_list<QWidget*>{overviewPage, historyPage, addressBookPage,
                                         receiveCoinsPage, sendCoinsPage, masternodeManagerPage})
        addPage(page);
    pageStack->setMaximumHeight(550);

    auto* central = new QWidget();
    auto* layout = new QVBoxLayout(central);
    central->setContentsMargins(0, 0, 0, 0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageStack);
    setCentralWidget(central);
}

void TavrinGUI::addPage(QWidget* page)
{
    // A page taller than the window's room (the overview) scrolls rather than stretching the
    // window past its size; a page that fits fills the room as it would without the frame.
    auto* holder = new QScrollArea();
    holder->setFrameShape(QFrame::NoFrame);
    holder->setWidgetResizable(true);
    holder->setWidget(page);
    pageStack->addWidget(holder);
}

// Climbs from the page through the viewport to the scroll area that is the stack's direct child,
// since setCurrentWidget accepts only such a member. Null when the page is not in the stack.
QWidget* TavrinGUI::stackEntry(QWidget* page) const
{
    QWidget* entry = page;
    while (entry != nullptr && entry->parentWidget() != pageStack)
        entry = entry->parentWidget();
    return entry;
}

void TavrinGUI::createStatusBar()
{
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setStyleSheet(
        QStringLiteral("QStatusBar{color:#56abd8;background-color:#56abd8;}"));
    auto* frame = new QFrame();
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->setSpacing(3);
    encryptionIcon = new QLabel();
    stakingIcon = new QLabel();
    connectionsIcon = new QLabel();
    blocksIcon = new QLabel();
    encryptionIcon->setObjectName(QStringLiteral("encryptionIcon"));
    stakingIcon->setObjectName(QStringLiteral("stakingIcon"));
    connectionsIcon->setObjectName(QStringLiteral("connectionsIcon"));
    blocksIcon->setObjectName(QStringLiteral("blocksIcon"));
    for (QLabel* icon : {encryptionIcon, stakingIcon, connectionsIcon, blocksIcon})
        layout->addWidget(icon);

    // Without staking no timer runs; setWalletModel tests the same option before it connects
    // showStakingState, and the two must agree.
    if (GetOptionBool("-staking", true)) {
        auto* timer = new QTimer(stakingIcon);
        connect(timer, &QTimer::timeout, this, &TavrinGUI::updateStakingIcon);
        // Refreshes every 20 seconds; the direct call below updates the icon at once. That first
        // call comes before setWalletModel, so updateStakingIcon has to cope without a wallet.
        timer->start(STAKING_ICON_MS);
        updateStakingIcon();
    }

    syncLabel = new QLabel();
    syncLabel->setObjectName(QStringLiteral("syncLabel"));
    syncLabel->setVisible(false);
    syncLabel->setStyleSheet(QStringLiteral("QLabel{color:#ffffff;}"));
    syncProgressBar = new QProgressBar();
    syncProgressBar->setObjectName(QStringLiteral("syncProgressBar"));
    syncProgressBar->setAlignment(Qt::AlignCenter);
    syncProgressBar->setVisible(false);
    const QString strStyle = QString::fromLatin1(QApplication::style()->metaObject()->className());
    if (strStyle == QLatin1String("QWindowsStyle") || strStyle == QLatin1String("QWindowsXPStyle"))
        syncProgressBar->setStyleSheet(QStringLiteral(
            "QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: "
            "7px; padding: 1px; text-align: center; } QProgressBar::chunk { background: "
            "QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #FF8000, stop: 1 orange); "
            "border-radius: 7px; margin: 0px; }"));
    // Ordinary widgets sit on the left and give way to temporary messages; the permanent frame
    // with the icons stays visible on the right.
    statusBar()->addWidget(syncLabel);
    statusBar()->addWidget(syncProgressBar);
    statusBar()->addPermanentWidget(frame);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
}

// exportPage may be empty, which means the page has nothing to export. The tab is checked rather
// than triggered, because a trigger would call the goto method again and recurse.
void TavrinGUI::switchToPage(QWidget* page, QAction* tab, const std::function<void()>& exportPage)
{
    tab->setChecked(true);
    // Checking does not trigger: a page the program itself shows (a URI, an overview row) would
    // leave the previous tab lit.
    for (QAction* member : tabGroup->actions()) {
        // multisigAction is a plain QAction in the same group, so the cast gives null and it is
        // skipped.
        auto* widgetAction = qobject_cast<QWidgetAction*>(member);
        if (auto* picture = widgetAction != nullptr
                                ? qobject_cast<MyWidgetForm*>(widgetAction->defaultWidget())
                                : nullptr)
            picture->changeLogo(tab);
    }
    pageStack->setCurrentWidget(stackEntry(page));
    exportAction->setEnabled(bool(exportPage));
    // Drops every receiver, so that one click exports only the current page; otherwise each visit
    // would add one more export. Nothing else may listen to this signal, as it would be cut off
    // here too.
    disconnect(exportAction, &QAction::triggered, nullptr, nullptr);
    // With page as the context object, the connection ends if the page is deleted.
    if (exportPage)
        connect(exportAction, &QAction::triggered, page, exportPage);
}

void TavrinGUI::gotoOverviewPage()
{
    switchToPage(overviewPage, overviewTab);
}

void TavrinGUI::gotoHistoryPage()
{
    // Shown both from the tab and from a click on a transaction in the overview; the view inside
    // the page does the export, not the page.
    switchToPage(historyPage, historyTab, [this] { transactionView->exportClicked(); });
}

void TavrinGUI::gotoAddressBookPage()
{
    switchToPage(addressBookPage, addressBookTab, [this] { addressBookPage->exportClicked(); });
}

void TavrinGUI::gotoReceiveCoinsPage()
{
    switchToPage(receiveCoinsPage, receiveTab, [this] { receiveCoinsPage->exportClicked(); });
}

void TavrinGUI::gotoSendCoinsPage()
{
    switchToPage(sendCoinsPage, sendTab);
}

void TavrinGUI::gotoMasternodeManagerPage()
{
    switchToPage(masternodeManagerPage, masternodesTab);
}

// Opens a window outside the page stack, so neither the checked tab nor the export action changes.
void TavrinGUI::gotoMultisigPage()
{
    if (multisigDialog == nullptr)
        return;
    multisigDialog->show();
    multisigDialog->setFocus(Qt::OtherFocusReason);
}

void TavrinGUI::gotoSignMessageTab(const QString& addr)
{
    // Opened first, so that presetSignAddress can move the focus to the message box of a visible
    // tab. With an empty address the field keeps its earlier text.
    signVerifyMessageDialog->openSignTab(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog->presetSignAddress(addr);
}

void TavrinGUI::gotoVerifyMessageTab(const QString& addr)
{
    signVerifyMessageDialog->openVerifyTab(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog->presetVerifyAddress(addr);
}

void TavrinGUI::clearExtraPages()
{
    // Leaves the doomed pages first, so that none of them is current while it is removed.
    pageStack->setCurrentIndex(0);
    // Backwards, since each removal shifts the later indices down: with six entries i runs from 5
    // to 1 and the overview at 0 remains.
    for (int i = pageStack->count() - 1; i >= 1; --i) {
        QWidget* page = pageStack->widget(i);
        // removeWidget only takes the holder out of the stack; deleteLater then deletes it
        // together with the page inside, once control is back in the event loop.
        pageStack->removeWidget(page);
        page->deleteLater();
    }
}

void TavrinGUI::stopConsole()
{
    rpcConsole->stopExecutorThread();
}

void TavrinGUI::optionsClicked()
{
    if (clientModel == nullptr || clientModel->optionsModel() == nullptr)
        return;
    OptionsDialog dialog(nullptr);
    dialog.setModel(clientModel->optionsModel());
    PromptSeam::execDialog(&dialog);
}

void TavrinGUI::aboutClicked()
{
    AboutDialog dialog(nullptr);
    dialog.setModel(clientModel);
    PromptSeam::execDialog(&dialog);
}

void TavrinGUI::askPassphrase(int mode)
{
    // The dialog is a local, so execDialog must not return before it is closed; callers can then
    // read the new lock state straight afterwards.
    AskPassphraseDialog dialog(AskPassphraseDialog::Mode(mode), this);
    dialog.setModel(walletModel);
    PromptSeam::execDialog(&dialog);
}

void TavrinGUI::encryptWallet()
{
    if (walletModel == nullptr)
        return;
    askPassphrase(AskPassphraseDialog::ModeEncrypt);
    // Read again whatever the outcome of the dialog, so a cancelled prompt just shows the old
    // state.
    setEncryptionStatus(walletModel->lockState());
}

void TavrinGUI::changePassphrase()
{
    if (walletModel == nullptr)
        return;
    askPassphrase(AskPassphraseDialog::ModeChangePassphrase);
}

// Serves the menu entry and the model's requireUnlock signal, told apart by sender(). An
// unencrypted wallet or one already unlocked leaves at once, as only Locked goes on to the prompt.
void TavrinGUI::unlockWallet()
{
    if (walletModel == nullptr || walletModel->lockState() != WalletModel::Locked)
        return;
    // The menu's unlock is for staking; an operation that needs the keys asks for all of them.
    askPassphrase(sender() == unlockAction ? AskPassphraseDialog::ModeUnlockForStaking
                                           : AskPassphraseDialog::ModeUnlock);
}

void TavrinGUI::lockWallet()
{
    if (walletModel == nullptr)
        return;
    // Locking wipes the keys under cs_wallet: the action thread waits for it, and the lock icon
    // follows the wallet's notice.
    walletModel->changeLockStateAction(true, SecretString(), false, this, [](bool) {});
}

void TavrinGUI::backupWallet()
{
    if (walletModel == nullptr)
        return;
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString strName = PromptSeam::getSaveFileName(this, tr("Backup Wallet"), strFolder,
                                                        tr("Wallet Data (*.dat)"), nullptr);
    // An empty name means the file dialog was cancelled and stops before the copy. Cancelling and
    // success both end silently; only a failed copy goes on to the warning.
    if (strName.isEmpty() || walletModel->copyWalletFile(strName))
        return;
    PromptSeam::messageBox(this, QMessageBox::Warning, tr("Backup Failed"),
                           tr("There was an error trying to save the wallet data to the new "
                              "location."));
}

void TavrinGUI::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model == nullptr) {
        // The console is a window of its own: it may still be open, and hiding it later reaches
        // for the model's peer table, which is deleted after this.
        rpcConsole->setClientModel(nullptr);
        return;
    }
    if (model->onTestNetwork()) {
        // The tag is appended to the title already set, so call this with a test network model
        // only once.
        setWindowTitle(windowTitle() + QLatin1Char(' ') + tr("[testnet]"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":icons/tavrin_testnet")));
        setWindowIcon(QIcon(QStringLiteral(":icons/tavrin_testnet")));
        trayIcon->setToolTip(tr("Pelmora client") + QLatin1Char(' ') + tr("[testnet]"));
        trayIcon->setIcon(QIcon(QStringLiteral(":/icons/toolbar_testnet")));
        showHideAction->setIcon(QIcon(QStringLiteral(":/icons/toolbar_testnet")));
    }
    // The signals below tell only of later changes, so the present values are pushed in first.
    setNumConnections(model->connectionCount());
    connect(model, &ClientModel::numConnectionsChanged, this, &TavrinGUI::setNumConnections);
    setNumBlocks(model->blockCount());
    connect(model, &ClientModel::numBlocksChanged, this, &TavrinGUI::setNumBlocks);
    connect(model, &ClientModel::message, this, &TavrinGUI::message);
    connect(model, &ClientModel::showProgress, this, &TavrinGUI::showProgress);
    overviewPage->setClientModel(model);
    rpcConsole->setClientModel(model);
    addressBookPage->setOptionsModel(model->optionsModel());
    receiveCoinsPage->setOptionsModel(model->optionsModel());
}

void TavrinGUI::setWalletModel(WalletModel* model)
{
    walletModel = model;
    // The masternode page and the multisig window forget a model that goes.
    masternodeManagerPage->setModel(model);
    multisigDialog->setModel(model);
    if (model == nullptr)
        return;
    connect(model, &WalletModel::message, this, &TavrinGUI::message);
    connect(sendCoinsPage, &SendCoinsDialog::message, this, &TavrinGUI::message);
    connect(model, &WalletModel::showProgress, this, &TavrinGUI::showProgress);
    transactionView->setModel(model);
    overviewPage->setWalletModel(model);
    addressBookPage->setModel(model->addressModel());
    receiveCoinsPage->setModel(model->addressModel());
    sendCoinsPage->setModel(model);
    signVerifyMessageDialog->setModel(model);
    setEncryptionStatus(model->lockState());
    connect(model, &WalletModel::encryptionStatusChanged, this, &TavrinGUI::setEncryptionStatus);
    // Only rows added from now on count as incoming: those the model already holds emit nothing.
    connect(model->transactionModel(), &QAbstractItemModel::rowsInserted, this,
            &TavrinGUI::incomingTransaction);
    // The sender here is the model, so unlockWallet asks for the full unlock, not the staking one.
    connect(model, &WalletModel::requireUnlock, this, &TavrinGUI::unlockWallet);
    if (GetOptionBool("-staking", true))
        connect(model, &WalletModel::stakeWeightsRead, this, &TavrinGUI::showStakingState);
}
