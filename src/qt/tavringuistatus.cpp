// What the main window shows of the node and the wallet, and how it talks to the user.
#include "qt/tavringui.h"

#include "chain/chainparams.h"
#include "mining/stakestatus.h"
#include "node/nodestate.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/paymenturi.h"
#include "qt/promptseam.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/tavrinunits.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// A last block of exactly this age already counts as behind, because showSyncStatus asks for a
// smaller value.
constexpr int64_t UP_TO_DATE_SECS = 90 * 60;
constexpr int64_t HOUR_SECS = 3600;
constexpr int64_t DAY_SECS = 86400;
constexpr int64_t WEEK_SECS = 604800;
// The average Gregorian year of 365.2425 days. It is no whole number of weeks, so the remainder in
// timeBehindText can reach 52 weeks.
constexpr int64_t YEAR_SECS = 31556952;
constexpr int NOTICE_MS = 10000;
// A double, so that dividing the network weight by it happens in floating point, where values
// beyond the integer range can still be clamped.
constexpr double COIN_UNITS = 100000000.0;

}  // namespace

void TavrinGUI::setIcon(QLabel* label, const QString& resource)
{
    label->setPixmap(QIcon(resource).pixmap(16, 16));
}

void TavrinGUI::setNumConnections(int count)
{
    const unsigned int n = static_cast<unsigned int>(count);
    // The first bound that matches wins, so the bounds must stay in rising order: 3 peers give
    // connect_1, 4 give connect_2 and 10 give connect_4.
    const char* pszIcon = n == 0   ? ":/icons/connect_0"
                          : n < 4  ? ":/icons/connect_1"
                          : n < 7  ? ":/icons/connect_2"
                          : n < 10 ? ":/icons/connect_3"
                                   : ":/icons/connect_4";
    setIcon(connectionsIcon, QLatin1String(pszIcon));
    connectionsIcon->setToolTip(tr("%n active connection(s) to Pelmora network", "", count));
}

// Moves to the next larger unit once two of it are full, and rounds down: 100000 seconds read as
// 27 hours and 200000 as 2 days. From one year on the rest is added in weeks, so 40000000 seconds
// read as 1 year and 13 weeks.
QString TavrinGUI::timeBehindText(int64_t nSecs)
{
    if (nSecs < 2 * DAY_SECS)
        return tr("%n hour(s)", "", int(nSecs / HOUR_SECS));
    if (nSecs < 2 * WEEK_SECS)
        return tr("%n day(s)", "", int(nSecs / DAY_SECS));
    if (nSecs < YEAR_SECS)
        return tr("%n week(s)", "", int(nSecs / WEEK_SECS));
    return tr("%1 and %2")
        .arg(tr("%n year(s)", "", int(nSecs / YEAR_SECS)))
        .arg(tr("%n week(s)", "", int((nSecs % YEAR_SECS) / WEEK_SECS)));
}

// Turns the time of the last block into an age and hands over the clock, the genesis time and the
// import flag as plain arguments, so showSyncStatus itself depends on neither the clock nor the
// client model. Without a client model the display stays as it is.
void TavrinGUI::setNumBlocks(int count)
{
    if (clientModel == nullptr)
        return;
    const int64_t nSecs = clientModel->lastBlockDate().secsTo(QDateTime::currentDateTime());
    showSyncStatus(count, nSecs, GetUnixTime(), GetCurrentParams().GetGenesisBlock().nTime,
                   clientModel->isImportingBlocks());
}

void TavrinGUI::showSyncStatus(int count, int64_t nSecs, int64_t nNow, int64_t nGenesis,
                               bool fImporting)
{
    QString tip = tr("Processed %1 blocks of transaction history.").arg(count);
    if (nSecs < UP_TO_DATE_SECS) {
        tip = tr("Up to date") + QStringLiteral(".<br>") + tip;
        // After this movie() no longer equals syncSpinner, which is what makes the other branch
        // attach the spinner again when the node falls behind later.
        blocksIcon->setMovie(nullptr);
        setIcon(blocksIcon, QStringLiteral(":/icons/synced"));
        overviewPage->setSyncWarningVisible(false);
        syncLabel->setVisible(false);
        syncProgressBar->setVisible(false);
    } else {
        const QString behind = timeBehindText(nSecs);
        syncLabel->setText(fImporting ? tr("Importing blocks...")
                                      : tr("Synchronizing with network..."));
        syncLabel->setVisible(true);
        syncProgressBar->setFormat(tr("%1 behind").arg(behind));
        // The bar measures time, not blocks: its full length runs from the genesis block to now,
        // and its value ends at the last block. With a genesis 1000 days ago and a last block 100
        // days old it stands at 90 percent.
        syncProgressBar->setMaximum(int(nNow - nGenesis));
        syncProgressBar->setValue(int(nNow - nGenesis - nSecs));
        syncProgressBar->setVisible(true);
        tip = tr("Catching up...") + QStringLiteral("<br>") + tip;
        if (blocksIcon->movie() != syncSpinner) {
            blocksIcon->setMovie(syncSpinner);
            // A movie shows nothing before its first frame, and at block 0 no new block brings one.
            if (syncSpinner->currentFrameNumber() < 0)
                syncSpinner->jumpToNextFrame();
        }
        // The spinner moves one frame when the block count has changed since the last call, so its
        // motion reflects arriving blocks and repeated calls with the same count leave it still.
        if (count != lastBlockCount)
            syncSpinner->jumpToNextFrame();
        lastBlockCount = count;
        overviewPage->setSyncWarningVisible(true);
        tip += QStringLiteral("<br>") +
               tr("Last received block was generated %1 ago.").arg(behind) +
               QStringLiteral("<br>") + tr("Transactions after this will not yet be visible.");
    }
    // Keeps the rich text from wrapping by itself; the lines break where the <br> tags stand.
    tip = QStringLiteral("<nobr>") + tip + QStringLiteral("</nobr>");
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // three different widget classes.
    for (QWidget* widget : {static_cast<QWidget*>(blocksIcon), static_cast<QWidget*>(syncLabel),
                            static_cast<QWidget*>(syncProgressBar)})
        widget->setToolTip(tip);
    statusBar()->setVisible(true);
}

void TavrinGUI::updateWeight()
{
    // The weight walks the wallet's coins: the balance thread computes it, and its answer
    // shows through showStakingState.
    if (walletModel != nullptr)
        walletModel->refreshStakeWeights();
}

// Estimates the wait as 64 seconds times the network weight over the wallet's own weight: 1000
// against 250 gives 256 seconds. Without any weight of its own the result is 0, which also avoids
// the division by zero.
uint32_t TavrinGUI::expectedStakeSeconds(double dNetworkWeight, uint64_t nStakeWeight)
{
    if (nStakeWeight == 0)
        return 0;
    // The estimate may be negative or beyond any integer; the product 64 x weight too.
    const double dMax = 9223372036854775808.0;
    // NaN must be caught before the clamp, since comparisons with it are false and it would pass
    // through min and max unpredictably.
    const double dWeight =
        std::isnan(dNetworkWeight) ? 0.0 : std::min(std::max(dNetworkWeight, 0.0), dMax);
    const double dSecs = 64.0 * std::floor(dWeight) / double(nStakeWeight);
    // Converting a double that does not fit into uint32_t is undefined behaviour, so large results
    // stop at the maximum.
    return dSecs >= 4294967295.0 ? UINT32_MAX : uint32_t(dSecs);
}

// Shows one unit, rounded down: 90 seconds read as 1 minute and 7200 as 2 hours. Even the largest
// uint32_t gives 49710 days, which fits the int that tr takes.
QString TavrinGUI::stakingTimeText(uint32_t nSecs)
{
    if (nSecs < 60)
        return tr("%n second(s)", "", int(nSecs));
    if (nSecs < HOUR_SECS)
        return tr("%n minute(s)", "", int(nSecs / 60));
    if (nSecs < DAY_SECS)
        return tr("%n hour(s)", "", int(nSecs / HOUR_SECS));
    return tr("%n day(s)", "", int(nSecs / DAY_SECS));
}

QString TavrinGUI::stakingToolTip(uint64_t nStakeWeight, double dNetworkWeight)
{
    const double dClamped = std::isnan(dNetworkWeight) ? 0.0 : std::max(dNetworkWeight, 0.0);
    // Both weights are shown in whole coins with the fraction dropped. The network weight is
    // printed in 'f' format without decimals, because the default number format would switch to an
    // exponent for large values.
    return tr("Staking.<br>Your weight is %1<br>Network weight is %2<br>Expected time to earn "
              "reward is %3")
        .arg(nStakeWeight / 100000000)
        .arg(QString::number(std::floor(std::min(dClamped, 9.2e18) / COIN_UNITS), 'f', 0))
        .arg(stakingTimeText(expectedStakeSeconds(dNetworkWeight, nStakeWeight)));
}

// Asks for a new reading, then shows the last one at once. The icon may therefore still reflect
// older weights until showStakingState runs again with the new answer.
void TavrinGUI::updateStakingIcon()
{
    updateWeight();
    showStakingState();
}

void TavrinGUI::showStakingState()
{
    // The weights of the balance thread's last reading (none without a wallet).
    const StakeWeights weights =
        walletModel != nullptr ? walletModel->lastStakeWeights() : StakeWeights();
    stakeWeight = weights.wallet;
    // Staking counts as on when a stake search interval is recorded and the wallet has weight;
    // either one being zero leads to the explanations below.
    if (nLastStakeSearchInterval.load() != 0 && stakeWeight != 0) {
        setIcon(stakingIcon, QStringLiteral(":/icons/staking_on"));
        stakingIcon->setToolTip(stakingToolTip(stakeWeight, weights.network));
        return;
    }
    setIcon(stakingIcon, QStringLiteral(":/icons/staking_off"));
    const bool fNoPeers = ClientModel::seesNoPeers();
    CWallet* pWallet = pwalletMain;
    // The first reason that applies is the one shown, so the order is a ranking: a locked wallet
    // without peers reports the lock, and missing mature coins are mentioned only once the node
    // has peers and has caught up.
    QString tip;
    if (pWallet != nullptr && pWallet->IsLocked())
        tip = tr("Not staking because wallet is locked");
    else if (fNoPeers)
        tip = tr("Not staking because wallet is offline");
    else if (IsCatchingUp())
        tip = tr("Not staking because wallet is syncing");
    else if (stakeWeight == 0)
        tip = tr("Not staking because you don't have mature coins");
    else
        tip = tr("Not staking");
    stakingIcon->setToolTip(tip);
}

// Maps the wallet's state to one table row and applies its icon, tool tip and action states
// together, so the menu entries cannot disagree with the icon. A status outside the known range
// changes nothing.
void TavrinGUI::setEncryptionStatus(int status)
{
    struct Row
    {
        const char* pszIcon;
        const char* pszTip;
        bool fChangePassphrase, fUnlockVisible, fLockVisible, fEncrypt;
    };
    // Row 0 is the staking-only unlock; the rows after it follow the order of the WalletModel
    // states. The texts are only marked for translation here and translated when used, so the
    // static table does not hold on to one language.
    static const Row rows[] = {
        {":/icons/lock_open",
         QT_TR_NOOP("Wallet is <b>encrypted</b> and currently <b>unlocked for staking only</b>"),
         false, true, true, false},
        {":/icons/lock_open", QT_TR_NOOP("Wallet is <b>not encrypted</b>"), false, false, false,
         true},
        {":/icons/lock_closed",
         QT_TR_NOOP("Wallet is <b>encrypted</b> and currently <b>locked</b>"), true, true, false,
         false},
        {":/icons/lock_open",
         QT_TR_NOOP("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"), true, false, true,
         false},
    };
    int nRow = -1;
    // The staking-only flag goes first and overrides the status, which is not looked at in that
    // case. Otherwise status + 1 picks the row, which requires the states to be numbered from 0 in
    // table order.
    if (fStakingOnlyUnlock.load())
        nRow = 0;
    else if (status >= WalletModel::Unencrypted && status <= WalletModel::Unlocked)
        nRow = status + 1;
    if (nRow < 0)
        return;
    const Row& row = rows[nRow];
    setIcon(encryptionIcon, QLatin1String(row.pszIcon));
    encryptionIcon->setToolTip(tr(row.pszTip));
    changePassphraseAction->setEnabled(row.fChangePassphrase);
    unlockAction->setVisible(row.fUnlockVisible);
    lockAction->setVisible(row.fLockVisible);
    encryptAction->setEnabled(row.fEncrypt);
}

// Drives one dialog through its whole life: 0 creates it, 100 closes it, and values between move
// the bar. A sequence therefore has to start with 0; without a dialog the other values have no
// effect.
void TavrinGUI::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        progressDialog = new QProgressDialog(title, QString(), 0, 100);
        progressDialog->setWindowModality(Qt::ApplicationModal);
        // Without this QProgressDialog would wait a few seconds before it appears.
        progressDialog->setMinimumDuration(0);
        progressDialog->setCancelButton(nullptr);
        // Reaching the maximum must not close the dialog by itself, since the branch for 100 does
        // that and also clears the pointer.
        progressDialog->setAutoClose(false);
        progressDialog->setValue(0);
    } else if (nProgress == 100) {
        if (progressDialog != nullptr) {
            progressDialog->close();
            // Deletion waits for the event loop, so the dialog is not destroyed while one of its
            // own functions may still be running further up the stack.
            progressDialog->deleteLater();
            progressDialog = nullptr;
        }
    } else if (progressDialog != nullptr) {
        progressDialog->setValue(nProgress);
    }
}

// Sets the message box icon and the notification class in pairs, because which of them is used is
// decided at the end by modal.
void TavrinGUI::message(const QString& title, const QString& text, bool modal, unsigned int style)
{
    QString caption = tr("Pelmora") + QStringLiteral(" - ");
    QMessageBox::Icon icon = QMessageBox::Information;
    Notificator::Class cls = Notificator::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The three presets are compared as whole values, not as bits, and replace the caller's title
    // with a fixed word. Other values are read as a combination of icon and button flags and keep
    // the title.
    if (style == CClientUISignals::StyleWarning) {
        caption += tr("Warning");
        icon = QMessageBox::Warning;
        cls = Notificator::Warning;
    } else if (style == CClientUISignals::StyleError) {
        caption += tr("Error");
        icon = QMessageBox::Critical;
        cls = Notificator::Critical;
    } else if (style == CClientUISignals::StyleInformation) {
        caption += tr("Information");
    } else {
        caption += title;
        if (style & CClientUISignals::IconError) {
            icon = QMessageBox::Critical;
            cls = Notificator::Critical;
        } else if (style & CClientUISignals::IconWarning) {
            icon = QMessageBox::Warning;
            cls = Notificator::Warning;
        }
        // The button bits are handed to QMessageBox unchanged, so they must carry the same values
        // as its StandardButton flags. When none is set, the Ok button from above stays.
        const unsigned int nButtons = style & CClientUISignals::ButtonMask;
        if (nButtons != 0)
            buttons = QMessageBox::StandardButtons(int(nButtons));
    }
    if (modal)
        PromptSeam::messageBox(nullptr, icon, caption, text, buttons);
    else
        notificator->notify(cls, caption, text, QIcon(), NOTICE_MS);
}

// Unlike message, this uses the title as given, without the application's caption, and makes the
// modal box a child of this window.
void TavrinGUI::error(const QString& title, const QString& text, bool modal)
{
    if (modal)
        PromptSeam::messageBox(this, QMessageBox::Critical, title, text, QMessageBox::Ok,
                               QMessageBox::Ok);
    else
        notificator->notify(Notificator::Critical, title, text, QIcon(), NOTICE_MS);
}

// The answer travels back through payFee: Yes sets it to true, any other result to false. If the
// client model or its options are missing, *payFee is not written and keeps the value the caller
// gave it.
void TavrinGUI::askFee(qlonglong nFeeRequired, bool* payFee)
{
    if (clientModel == nullptr || clientModel->optionsModel() == nullptr)
        return;
    const QString text =
        tr("This transaction is over the size limit. You can still send it for a fee of %1, "
           "which goes to the nodes that process your transaction and helps to support the "
           "network. Do you want to pay the fee?")
            .arg(TavrinUnits::formatWithName(clientModel->optionsModel()->displayUnit(),
                                             nFeeRequired));
    const QMessageBox::StandardButton answer =
        PromptSeam::messageBox(this, QMessageBox::Question, tr("Confirm transaction fee"), text,
                               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    *payFee = answer == QMessageBox::Yes;
}

// Announces the row at start, not the rest of an inserted range. It keeps quiet while the node is
// catching up or queued transactions are being processed, when a burst of old transactions would
// flood the user with balloons.
void TavrinGUI::incomingTransaction(const QModelIndex& parent, int start, int)
{
    if (clientModel == nullptr || walletModel == nullptr || clientModel->isCatchingUp() ||
        walletModel->isProcessingQueuedTransactions())
        return;
    const QAbstractItemModel* ttm = walletModel->transactionModel();
    // The column numbers 2 to 5 must match the layout of the transaction table model. The amount
    // is read through the edit role to get the raw number, whose sign chooses the title below.
    const qint64 nAmount = ttm->index(start, 5, parent).data(Qt::EditRole).toLongLong();
    const QString date = ttm->index(start, 2, parent).data().toString();
    const QString type = ttm->index(start, 3, parent).data().toString();
    const QString address = ttm->index(start, 4, parent).data().toString();
    const QIcon icon = qvariant_cast<QIcon>(ttm->index(start, 4, parent).data(Qt::DecorationRole));
    const int nUnit = walletModel->optionsModel()->displayUnit();
    notificator->notify(
        Notificator::Information, nAmount < 0 ? tr("Sent transaction") : tr("Incoming transaction"),
        tr("Date: %1\nAmount: %2\nType: %3\nAddress: %4\n")
            .arg(date, TavrinUnits::formatWithName(nUnit, nAmount, true), type, address),
        icon, NOTICE_MS);
}

void TavrinGUI::warnUser(const QString& title, const QString& text)
{
    // Without a tray a warning balloon would go nowhere.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        notificator->notify(Notificator::Warning, title, text, QIcon(), NOTICE_MS);
    else
        statusBar()->showMessage(text, NOTICE_MS);
}

// A parsed URI brings the window back and opens the send page. Passing false matters: with true, a
// window already in front would be hidden instead.
void TavrinGUI::handleURI(const QString& strURI)
{
    if (sendCoinsPage->fillFromUri(strURI)) {
        showNormalIfMinimized(false);
        gotoSendCoinsPage();
        return;
    }
    warnUser(tr("URI handling"), tr("URI can not be parsed! This can be caused by an invalid "
                                    "Pelmora address or malformed URI parameters."));
}

// Qt delivers a drop only after the drag was accepted here, so drags without URLs do not reach
// dropEvent.
void TavrinGUI::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TavrinGUI::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        bool fAny = false;
        // The call stands before the || so that each URL is tried even after one has succeeded.
        // One usable URL is enough to open the send page; the warning appears when none could be
        // read.
        for (const QUrl& url : event->mimeData()->urls())
            fAny = sendCoinsPage->fillFromUri(url.toString()) || fAny;
        if (fAny)
            gotoSendCoinsPage();
        else
            warnUser(tr("URI handling"),
                     tr("URI can not be parsed! This can be caused by an invalid Pelmora address "
                        "or malformed URI parameters."));
    }
    event->acceptProposedAction();
}

// Hiding to a tray that is not there would leave no way back to the window.
static bool CanHideToTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Takes one step per call, testing the states in this order: hidden, minimised, covered. Only a
// window that is none of these can be hidden, and only when the caller asks for toggling.
void TavrinGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isWindowCovered(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        toggleHiddenExt();
    }
}

void TavrinGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

void TavrinGUI::toggleHiddenExt()
{
    // Hidden without a tray, the window could not be brought back.
    if (CanHideToTray())
        hide();
    else
        showMinimized();
}

void TavrinGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Going through the action makes a click on the tray icon follow the same path as choosing
    // that action. Other activation reasons are ignored.
    if (reason == QSystemTrayIcon::Trigger)
        showHideAction->trigger();
}

void TavrinGUI::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Without a tray the window simply stays minimised. This also stops toggleHiddenExt, which
    // minimises in that case, from ending up hidden.
    if (event->type() != QEvent::WindowStateChange || clientModel == nullptr ||
        clientModel->optionsModel() == nullptr || !clientModel->optionsModel()->minimizeToTray() ||
        !CanHideToTray())
        return;
    auto* stateEvent = static_cast<QWindowStateChangeEvent*>(event);
    // Comparing with the old state limits this to the moment of minimising, so other state changes
    // of an already minimised window do not hide it again.
    if (!(stateEvent->oldState() & Qt::WindowMinimized) && isMinimized()) {
        // The zero timer hides the window once the event loop runs again, after the current state
        // change has been handled.
        QTimer::singleShot(0, this, &TavrinGUI::hide);
        event->ignore();
    }
}

void TavrinGUI::closeEvent(QCloseEvent* event)
{
    if (clientModel != nullptr) {
        const OptionsModel* options = clientModel->optionsModel();
        // Either option keeps the program running after the window closes. Missing options count
        // as neither, so closing then quits.
        const bool fKeep =
            options != nullptr && (options->minimizeToTray() || options->minimizeOnClose());
        if (!fKeep) {
            rpcConsole->close();
            QApplication::quit();
        } else if (!CanHideToTray()) {
            // Only minimise: a hidden window could not be brought back.
            event->ignore();
            showMinimized();
            return;
        }
    }
    // With a tray and one of the options set, control arrives here and the default handling closes
    // the window without quitting.
    QMainWindow::closeEvent(event);
}

void TavrinGUI::detectShutdown()
{
    // The queued call makes quit run from the event loop instead of inside the caller.
    if (ClientModel::shutdownRequested())
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}
