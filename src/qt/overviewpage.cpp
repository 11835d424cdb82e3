/*
 * Fills the first page's widgets and keeps them in step with the wallet model. The constructor
 * styles the widgets and prepares the mixing box; setWalletModel then builds the short transaction
 * list and connects the signals. From there a balance reading goes through setBalance, which
 * caches the figures before it writes the labels. That cache lets updateDisplayUnit replay the
 * last reading in a new unit, and a cachedBalance of -1 means that no reading has come yet. The
 * delegate holds its own copy of the unit, so both copies must change together before the list is
 * repainted.
 */
#include "qt/overviewpage.h"

#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/tavrinunits.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/wallettxlistentry.h"
#include "ui_overviewpage.h"
#include "util/options.h"
#include "wallet/wallet.h"

#include <QPainter>
#include <QTimer>

namespace {

// Pixels. This one value sets the icon's size, the row height from sizeHint and the start of the
// text in paint, so the three stay matched.
const int DECORATION_SIZE = 64;
// Used both as the filter's row limit and for the list's minimum height, so that a full list fits
// without scrolling.
const int NUM_ITEMS = 6;

const char* const AMOUNT_STYLE = "QLabel{font-weight:bold;font-size:15px;color:#56abd8}";
const char* const CAPTION_STYLE =
    "QLabel{font-family:'DejaVu Sans',sans-serif;font-size:13px;color:#363d47}";
const char* const MIXING_CAPTION_STYLE =
    "QLabel{font-family:'DejaVu Sans',sans-serif;font-size:12px;color:#363d47}";

}  // namespace

// Draws the icon at the left and two lines of text beside it: date and amount share the upper
// line, the address takes the lower one. Everything is read from the index at paint time, so a
// plain repaint is enough to show changed data.
void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    // The view uses the same painter for other rows, so the pens set below must not outlast this
    // call; the restore at the end pairs with this.
    painter->save();

    // Indented from the left; moving the rect instead would push its right edge, and the
    // amounts drawn against it, onto the list's border.
    QRect mainRect = option.rect;
    mainRect.setLeft(option.rect.left() + 16);
    const QRect decorationRect(mainRect.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    // The text starts 8 pixels right of the icon. In a row 300 wide starting at 0, mainRect begins
    // at 16, the text at 88, and the amount's rectangle is 284 - 72 - 16 = 196 wide.
    const int xspace = DECORATION_SIZE + 8;
    const int ypad = 6;
    // The padding is taken off at top and bottom before halving: a row of 64 gives (64 - 12) / 2 =
    // 26, so the lower line starts 32 pixels down.
    const int halfheight = (mainRect.height() - 2 * ypad) / 2;
    const QRect amountRect(mainRect.left() + xspace, mainRect.top() + ypad,
                           mainRect.width() - xspace - 16, halfheight);
    const QRect addressRect(mainRect.left() + xspace, mainRect.top() + ypad + halfheight,
                            mainRect.width() - xspace, halfheight);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    icon.paint(painter, decorationRect);

    const QDateTime date = index.data(TransactionTableModel::EntryDateRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const qint64 amount = index.data(TransactionTableModel::NetAmountRole).toLongLong();
    const bool fInBalance = index.data(TransactionTableModel::InBalanceRole).toBool();
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor textColor = option.palette.color(QPalette::Text);
    // The palette's text colour stands unless the model supplies a brush or a colour for the row.
    QColor foregroundColor = textColor;
    if (foreground.canConvert<QBrush>())
        foregroundColor = qvariant_cast<QBrush>(foreground).color();
    else if (foreground.canConvert<QColor>())
        foregroundColor = qvariant_cast<QColor>(foreground);

    painter->setPen(foregroundColor);
    QRect boundingRect;
    // boundingRect receives the area the address really took up, which the watch-only icon below
    // needs to sit 5 pixels after the text.
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address, &boundingRect);

    if (index.data(TransactionTableModel::WatchOnlyFlagRole).toBool()) {
        const QIcon watchIcon =
            qvariant_cast<QIcon>(index.data(TransactionTableModel::WatchOnlyIconRole));
        const QRect watchRect(boundingRect.right() + 5, mainRect.top() + ypad + halfheight, 16,
                              halfheight);
        watchIcon.paint(painter, watchRect);
    }

    // The sign is tested first, so a negative amount is red even when it does not count toward the
    // balance. The brackets further down depend on fInBalance alone, so such an amount is both red
    // and bracketed.
    if (amount < 0)
        foregroundColor = QColor(255, 0, 0);
    else if (fInBalance)
        foregroundColor = textColor;
    else
        foregroundColor = QColor(128, 128, 128);
    painter->setPen(foregroundColor);
    QString amountText = TavrinUnits::formatWithName(unit, amount, true);
    if (!fInBalance)
        amountText = QStringLiteral("[") + amountText + QStringLiteral("]");
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    // The date goes back to the normal text colour and shares the amount's rectangle, drawn from
    // the left while the amount is drawn from the right.
    painter->setPen(textColor);
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::formatDateTime(date));

    painter->restore();
}

// The height must not fall below the icon's size, since paint draws the icon unscaled from the top
// of the row.
QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(DECORATION_SIZE, DECORATION_SIZE);
}

OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::OverviewPage),
      txDelegate(new TxViewDelegate(this)),
      mixingPool(&veilmixPool)
{
    ui->setupUi(this);
    applyLook();

    ui->listTransactions->setItemDelegate(txDelegate);
    ui->listTransactions->setIconSize(QSize(DECORATION_SIZE, DECORATION_SIZE));
    // Two spare pixels a row: 6 * (64 + 2) = 396.
    ui->listTransactions->setMinimumHeight(NUM_ITEMS * (DECORATION_SIZE + 2));
    ui->listTransactions->setMinimumWidth(300);
    connect(ui->listTransactions, &QListView::clicked, this,
            &OverviewPage::handleTransactionClicked);

    const QString outOfSync = QStringLiteral("(") + tr("out of sync") + QStringLiteral(")");
    ui->labelWalletStatus->setText(outOfSync);
    ui->labelVeilmixSyncStatus->setText(outOfSync);
    ui->labelTransactionsStatus->setText(outOfSync);
    // Alert texts come from the network: shown as they are, never as markup.
    ui->labelAlerts->setTextFormat(Qt::PlainText);
    ui->labelAlerts->setVisible(false);
    // So is the mixing status, which may carry a masternode's words.
    ui->veilmixStatus->setTextFormat(Qt::PlainText);

    // Must come before setUpMixingBox, which reads the lite mode back from ClientModel to decide
    // whether to start a timer.
    ClientModel::setLiteMode(GetOptionBool("-litemode", false));
    setUpMixingBox();

    // The page starts out marked as out of sync, and stays so until setSyncWarningVisible(false)
    // is called.
    setSyncWarningVisible(true);
    // Comes after setUpMixingBox, so the box is hidden whichever of its branches ran.
    ui->frameVeilmix->setVisible(false);
}

// The timer is a child of this page and is destroyed only by the base class, after ui is gone. It
// is disconnected first because veilmixStatus writes to ui's widgets. The pointer is null in lite
// mode and on a masternode, where no timer is made.
OverviewPage::~OverviewPage()
{
    if (veilmixTimer)
        disconnect(veilmixTimer, &QTimer::timeout, this, &OverviewPage::veilmixStatus);
    delete ui;
}

void OverviewPage::applyLook()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE9, 0xE9, 0xE8));
    setPalette(pal);
    // A child widget does not paint its own background by default, so without this the Window
    // colour set above would not show.
    setAutoFillBackground(true);

    ui->frame->setStyleSheet(QStringLiteral("QFrame{background-color:#ffffff;}"));
    ui->listTransactions->setStyleSheet(QStringLiteral("QListView{background-color:#ffffff;}"));
    ui->label->setMinimumHeight(335);
    ui->label->setStyleSheet(QStringLiteral("QLabel{image: url(:res/icons/timg.png);}"));
    // The %1 is filled in with the icon's file name for each of the three labels below.
    const QString iconStyle =
        QStringLiteral("QLabel{min-width:20px;min-height:20px;image: url(:res/icons/%1.png);}");
    ui->lb_icon->setText(QString());
    ui->lb_icon->setStyleSheet(iconStyle.arg(QStringLiteral("icon_account")));
    ui->lb_icon2->setText(QString());
    ui->lb_icon2->setStyleSheet(iconStyle.arg(QStringLiteral("icon_history")));
    ui->lb_icon3->setText(QString());
    ui->lb_icon3->setStyleSheet(iconStyle.arg(QStringLiteral("icon_send")));
    ui->label_4->setStyleSheet(
        QStringLiteral("QLabel{font-weight:bold;font-size:15px;color:#010101}"));
    for (QLabel* amount :
         {ui->labelBalance, ui->labelStake, ui->labelUnconfirmed, ui->labelImmature, ui->labelTotal,
          ui->labelWatchAvailable, ui->labelWatchStake, ui->labelWatchPending,
          ui->labelWatchImmature, ui->labelWatchTotal})
        amount->setStyleSheet(QString::fromLatin1(AMOUNT_STYLE));
    for (QLabel* caption :
         {ui->label_10, ui->labelBalanceText, ui->labelPendingText, ui->labelImmatureText})
        caption->setStyleSheet(QString::fromLatin1(CAPTION_STYLE));
    ui->labelTotalText->setStyleSheet(
        QStringLiteral("QLabel{font-family:'DejaVu Sans',sans-serif;font-size:13px;"
                       "color:#363d47;padding-left:26px}"));
    for (QLabel* caption :
         {ui->label_6, ui->label_7, ui->label_8, ui->label_9, ui->labelAnonymizedText})
        caption->setStyleSheet(QString::fromLatin1(MIXING_CAPTION_STYLE));
    ui->veilmixProgress->setStyleSheet(QStringLiteral("border-image:url(:res/icons/process.png)"));
}

// Leaves the box in one of three states: hidden in lite mode, disabled on a masternode, or live
// with a refresh timer. In the first two veilmixTimer stays null.
void OverviewPage::setUpMixingBox()
{
    if (ClientModel::liteMode()) {
        ui->frameVeilmix->setVisible(false);
        return;
    }
    if (fMasternodeMode) {
        const QString disabled = QStringLiteral("(") + tr("Disabled") + QStringLiteral(")");
        ui->toggleVeilmix->setText(disabled);
        ui->veilmixAuto->setText(disabled);
        ui->veilmixReset->setText(disabled);
        ui->frameVeilmix->setEnabled(false);
        return;
    }
    ui->toggleVeilmix->setText(fEnableVeilmix ? tr("Stop Veilmix Mixing")
                                              : tr("Start Veilmix Mixing"));
    veilmixTimer = new QTimer(this);
    connect(veilmixTimer, &QTimer::timeout, this, &OverviewPage::veilmixStatus);
    // With -reindexaddr the timer exists but is not started, so the status is not refreshed every
    // 60 seconds; setBalance still updates the progress.
    if (!GetOptionBool("-reindexaddr", false))
        veilmixTimer->start(60000);
}

// Meant to be called once with a live model: each such call makes another filter and adds the
// connections again. A null model is only stored, and updateDisplayUnit then returns at once.
void OverviewPage::setWalletModel(WalletModel* model)
{
    walletModel = model;
    if (model && model->optionsModel()) {
        recentFilter = new TransactionFilterProxy(this);
        recentFilter->setSourceModel(model->transactionModel());
        recentFilter->setRowLimit(NUM_ITEMS);
        // Keeps the rows sorted as transactions arrive or change, with no further call to sort.
        recentFilter->setDynamicSortFilter(true);
        recentFilter->setSortRole(Qt::EditRole);
        recentFilter->setInactiveShown(false);
        recentFilter->sort(TransactionTableModel::StatusColumn, Qt::DescendingOrder);
        ui->listTransactions->setModel(recentFilter);
        QWidget* rows = ui->listTransactions->viewport();
        // The delegate reads statuses while painting, so repainting the viewport is enough.
        // Passing the viewport as context ends the connection when it is destroyed, so the
        // captured pointer is not used after that.
        connect(model->transactionModel(), &TransactionTableModel::statusesMoved, rows,
                [rows] { rows->update(); });
        // The list shows one column, so the indexes given to paint and to the click handler belong
        // to the address column, and their display text is the address.
        ui->listTransactions->setModelColumn(TransactionTableModel::AddressColumn);

        // The sums come from the balance thread: the last reading now, or the first one when
        // it is in.
        if (model->hasBalanceReading())
            ShowBalances(*this, model->lastBalanceReading());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->optionsModel(), &OptionsModel::displayUnitChanged, this,
                &OverviewPage::updateDisplayUnit);
        connect(ui->veilmixAuto, &QPushButton::clicked, this, &OverviewPage::veilmixAuto);
        connect(ui->veilmixReset, &QPushButton::clicked, this, &OverviewPage::veilmixReset);
        connect(ui->toggleVeilmix, &QPushButton::clicked, this, &OverviewPage::toggleVeilmix);
        // Sets the present state by hand, since the signal connected next reports later changes
        // only.
        updateWatchOnlyLabels(model->hasWatchOnly());
        connect(model, &WalletModel::notifyWatchonlyChanged, this,
                &OverviewPage::updateWatchOnlyLabels);
    }
    // Comes last because sums shown above were formatted with the unit the page had before; this
    // fetches the user's unit and formats them again.
    updateDisplayUnit();
}

void OverviewPage::setSyncWarningVisible(bool fShow)
{
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelVeilmixSyncStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}

// Also called by updateDisplayUnit with the cached figures, so it must give the same result when
// run again with the same values.
void OverviewPage::setBalance(CAmount balance, CAmount stake, CAmount unconfirmedBalance,
                              CAmount immatureBalance, CAmount anonymizedBalance,
                              CAmount watchOnlyBalance, CAmount watchOnlyStake,
                              CAmount watchUnconfBalance, CAmount watchImmatureBalance)
{
    cachedBalance = balance;
    cachedStake = stake;
    cachedUnconfirmed = unconfirmedBalance;
    cachedImmature = immatureBalance;
    cachedAnonymized = anonymizedBalance;
    cachedWatchBalance = watchOnlyBalance;
    cachedWatchStake = watchOnlyStake;
    cachedWatchUnconfirmed = watchUnconfBalance;
    cachedWatchImmature = watchImmatureBalance;

    const int unit = displayUnit;
    ui->labelBalance->setText(TavrinUnits::formatWithName(unit, balance, false));
    ui->labelStake->setText(TavrinUnits::formatWithName(unit, stake, false));
    ui->labelUnconfirmed->setText(TavrinUnits::formatWithName(unit, unconfirmedBalance, false));
    ui->labelImmature->setText(TavrinUnits::formatWithName(unit, immatureBalance, false));
    ui->labelAnonymized->setText(TavrinUnits::formatWithName(unit, anonymizedBalance, false));
    // The anonymized sum is left out of the total. Balance 100, stake 20, unconfirmed 5 and
    // immature 0 give 125, whatever the anonymized figure is.
    ui->labelTotal->setText(TavrinUnits::formatWithName(
        unit, balance + stake + unconfirmedBalance + immatureBalance, false));
    ui->labelWatchAvailable->setText(
        TavrinUnits::formatWithNameDigits(unit, watchOnlyBalance, false));
    ui->labelWatchStake->setText(TavrinUnits::formatWithNameDigits(unit, watchOnlyStake, false));
    ui->labelWatchPending->setText(
        TavrinUnits::formatWithNameDigits(unit, watchUnconfBalance, false));
    ui->labelWatchImmature->setText(
        TavrinUnits::formatWithNameDigits(unit, watchImmatureBalance, false));
    ui->labelWatchTotal->setText(TavrinUnits::formatWithNameDigits(
        unit, watchOnlyBalance + watchOnlyStake + watchUnconfBalance + watchImmatureBalance,
        false));

    // The own immature amount and its caption also appear when only the watch-only side has some,
    // so that the watch-only figure has its caption; the own amount then reads zero.
    const bool showImmature = immatureBalance != 0 || watchImmatureBalance != 0;
    ui->labelImmature->setVisible(showImmature);
    ui->labelImmatureText->setVisible(showImmature);
    ui->labelWatchImmature->setVisible(watchImmatureBalance != 0);

    // Needs the cache filled above: it reads cachedBalance and cachedAnonymized, not this call's
    // arguments.
    updateVeilmixProgress();

    // The list is repainted only when the count of completed locks has moved since the last look,
    // not at every balance reading.
    const int nLocks = CompletedLockCount();
    if (nLocks != lastCompletedSwiftlocks) {
        lastCompletedSwiftlocks = nLocks;
        ui->listTransactions->viewport()->update();
    }
}

void OverviewPage::updateWatchOnlyLabels(bool showWatchOnly)
{
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->labelSpendable, ui->labelWatchonly, ui->lineWatchBalance, ui->labelWatchStake,
             ui->labelWatchAvailable, ui->labelWatchPending, ui->labelWatchTotal})
        widget->setVisible(showWatchOnly);
    // labelWatchImmature is hidden here but never shown here: setBalance shows it when its amount
    // is not zero.
    if (!showWatchOnly) {
        ui->labelWatchImmature->hide();
        return;
    }
    for (QLabel* amount : {ui->labelBalance, ui->labelStake, ui->labelUnconfirmed,
                           ui->labelImmature, ui->labelTotal})
        amount->setIndent(20);
}

void OverviewPage::updateDisplayUnit()
{
    if (!walletModel || !walletModel->optionsModel())
        return;
    displayUnit = walletModel->optionsModel()->displayUnit();
    // Before the first reading the cache holds -1, which must not be shown as an amount.
    if (cachedBalance != -1)
        setBalance(cachedBalance, cachedStake, cachedUnconfirmed, cachedImmature, cachedAnonymized,
                   cachedWatchBalance, cachedWatchStake, cachedWatchUnconfirmed,
                   cachedWatchImmature);
    txDelegate->unit = displayUnit;
    ui->listTransactions->update();
    // An item view draws its rows on the viewport, so updating the list widget alone would not
    // redraw the amounts.
    ui->listTransactions->viewport()->update();
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    // The click carries an index of the filter, while listeners get one of the transaction table
    // itself. Without a filter there is nothing to map, and the click is dropped.
    if (recentFilter)
        Q_EMIT transactionClicked(recentFilter->mapToSource(index));
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}
