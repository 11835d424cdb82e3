/*
 * Shows the wallet's transactions in a table and narrows them through one filter proxy. The
 * constructor builds the widgets and wires the signals, but the proxy comes into being in
 * setModel, so the filter slots return early until then. After that a change in the filter bar or
 * the range bar runs a slot that sets one criterion on the proxy, and the table follows. Copying,
 * label editing, details and the sum start from the table's selection and read the row's data by
 * role, so they work on proxy indexes, while focusTransaction takes a source index and maps it.
 * The date and type choices pass through the settings store and are applied again at the end of
 * setModel.
 */
#include "qt/transactionview.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/tableviewlastcolumnresizingfixer.h"
#include "qt/tavrinunits.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/wallettxlistentry.h"
#include "util/uisignals.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using E = WalletTxListEntry;
using Proxy = TransactionFilterProxy;

// Both keys hold the position of the chosen item in its combo box, not the item's data. Inserting
// or reordering items in buildFilterBar therefore changes what an already stored number selects.
const char* const SETTING_DATE = "transactionDate";
const char* const SETTING_TYPE = "transactionType";

// Midnight in local time, the form in which the date choices and the range bar hand their bounds
// to the proxy.
QDateTime StartOfDay(const QDate& date)
{
    return QDateTime(date, QTime(0, 0));
}

}  // namespace

TransactionView::TransactionView(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    QWidget* filterBar = buildFilterBar();

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("transactionTable"));
    QVBoxLayout* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);
    vlayout->addWidget(filterBar);
    vlayout->addWidget(buildRangeFrame());
    vlayout->addWidget(table);
    sumLabel = new QLabel(this);
    sumLabel->setObjectName(QStringLiteral("selectionSum"));
    sumLabel->setTextFormat(Qt::RichText);
    sumLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    vlayout->addWidget(sumLabel);
    // computeSum reaches the label through this signal, so other listeners get the same text. The
    // label is set to rich text because a negative sum arrives wrapped in a red span.
    connect(this, &TransactionView::trxAmount, sumLabel, &QLabel::setText);

    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on to the next widget instead of stepping from cell to cell.
    table->setTabKeyNavigation(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses on the table pass through eventFilter before the table handles them.
    table->installEventFilter(this);

    buildRowMenu();

    // The activated signal comes from a user's choice and not from setCurrentIndex, so restoring
    // the stored positions in code does not run these slots; setModel calls chooseType and
    // chooseDate itself for that reason.
    connect(dateChoice, QOverload<int>::of(&QComboBox::activated), this,
            &TransactionView::chooseDate);
    connect(typeChoice, QOverload<int>::of(&QComboBox::activated), this,
            &TransactionView::chooseType);
    connect(watchOnlyChoice, QOverload<int>::of(&QComboBox::activated), this,
            &TransactionView::chooseWatchonly);
    connect(searchEdit, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(minAmountEdit, &QLineEdit::textChanged, this, &TransactionView::changedAmount);
    // A signal joined to a signal: the double click is passed on to whoever owns this widget, with
    // an index of the proxy.
    connect(table, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(table, &QTableView::clicked, this, &TransactionView::computeSum);
    connect(table, &QWidget::customContextMenuRequested, this, &TransactionView::contextualMenu);
}

// The width fixer was given the table, so it is released while the table still exists; the child
// widgets go later, in the QWidget destructor. The menu was created without a parent, so nothing
// else deletes it. The destructor has to be defined in this file because the header only
// forward-declares the fixer's type, which the unique_ptr must see in full to delete it.
TransactionView::~TransactionView()
{
    widthFixer.reset();
    delete rowMenu;
}

// Creates the three combo boxes and the two text fields. Each combo item carries the value its
// slot will need as item data: a watch-only mode, a DateChoice or a type mask. The parent given at
// creation is provisional, as adding a widget to the bar's layout makes it a child of the bar.
QWidget* TransactionView::buildFilterBar()
{
    QWidget* bar = new QWidget(this);
    QHBoxLayout* hlayout = new QHBoxLayout(bar);
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(0);
    hlayout->addSpacing(23);

    watchOnlyChoice = new QComboBox(this);
    watchOnlyChoice->setObjectName(QStringLiteral("watchOnlyChoice"));
    watchOnlyChoice->setFixedWidth(24);
    watchOnlyChoice->addItem(QString(), Proxy::AllRows);
    watchOnlyChoice->addItem(QIcon(QStringLiteral(":/icons/eye_plus")), QString(),
                             Proxy::OnlyWatchOnly);
    watchOnlyChoice->addItem(QIcon(QStringLiteral(":/icons/eye_minus")), QString(),
                             Proxy::NoWatchOnly);
    hlayout->addWidget(watchOnlyChoice);

    dateChoice = new QComboBox(this);
    dateChoice->setObjectName(QStringLiteral("dateChoice"));
    dateChoice->setFixedWidth(120);
    dateChoice->addItem(tr("All"), All);
    dateChoice->addItem(tr("Today"), Today);
    dateChoice->addItem(tr("This week"), ThisWeek);
    dateChoice->addItem(tr("This month"), ThisMonth);
    dateChoice->addItem(tr("Last month"), LastMonth);
    dateChoice->addItem(tr("This year"), ThisYear);
    dateChoice->addItem(tr("Range..."), Range);
    hlayout->addWidget(dateChoice);

    typeChoice = new QComboBox(this);
    typeChoice->setObjectName(QStringLiteral("typeChoice"));
    typeChoice->setFixedWidth(240);
    typeChoice->addItem(tr("All"), Proxy::AllTypes);
    typeChoice->addItem(tr("Most Common"), Proxy::CommonTypes);
    // A mask may join several type bits, so that one choice keeps rows of either type; chooseType
    // hands the number to the proxy unchanged.
    typeChoice->addItem(tr("Received with"),
                        Proxy::typeBit(E::RecvWithAddress) | Proxy::typeBit(E::RecvFromOther));
    typeChoice->addItem(tr("Sent to"),
                        Proxy::typeBit(E::SendToAddress) | Proxy::typeBit(E::SendToOther));
    typeChoice->addItem(tr("Veilmixed"), Proxy::typeBit(E::Veilmixed));
    typeChoice->addItem(tr("Veilmix Make Collateral Inputs"),
                        Proxy::typeBit(E::VeilmixMakeCollaterals));
    typeChoice->addItem(tr("Veilmix Create Denominations"),
                        Proxy::typeBit(E::VeilmixCreateDenominations));
    typeChoice->addItem(tr("Veilmix Denominate"), Proxy::typeBit(E::VeilmixDenominate));
    typeChoice->addItem(tr("Veilmix Collateral Payment"),
                        Proxy::typeBit(E::VeilmixCollateralPayment));
    typeChoice->addItem(tr("To yourself"), Proxy::typeBit(E::SendToSelf));
    typeChoice->addItem(tr("Mined"), Proxy::typeBit(E::Generated));
    typeChoice->addItem(tr("Other"), Proxy::typeBit(E::Other));
    hlayout->addWidget(typeChoice);

    QSettings settings;
    // A key that was never stored reads as 0, which is the first item, "All", in both boxes. This
    // sets just what the boxes show; the filter itself is set in setModel, once there is a proxy.
    dateChoice->setCurrentIndex(settings.value(SETTING_DATE).toInt());
    typeChoice->setCurrentIndex(settings.value(SETTING_TYPE).toInt());

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(searchEdit, 1);

    minAmountEdit = new QLineEdit(this);
    minAmountEdit->setObjectName(QStringLiteral("minAmountEdit"));
    minAmountEdit->setPlaceholderText(tr("Min amount"));
    // Allows up to eight digits after the decimal point. Partly typed text still passes through
    // textChanged, so changedAmount has to cope with text that is not yet a number.
    minAmountEdit->setValidator(new QDoubleValidator(0, 1e20, 8, this));
    minAmountEdit->setFixedWidth(100);
    hlayout->addWidget(minAmountEdit);

    // Lines the bar up with the table's columns, whose scroll bar is always shown.
    QScrollBar probe(Qt::Vertical);
    hlayout->addSpacing(probe.sizeHint().width());
    return bar;
}

QWidget* TransactionView::buildRangeFrame()
{
    rangeFrame = new QFrame(this);
    rangeFrame->setObjectName(QStringLiteral("rangeFrame"));
    rangeFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    rangeFrame->setContentsMargins(1, 1, 1, 1);
    QHBoxLayout* layout = new QHBoxLayout(rangeFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:"), rangeFrame));

    // Both date fields are set up alike here. The date is set before the signals are connected
    // below, so the starting values do not touch the filter.
    const auto dateEdit = [this](const char* pszName, const QDate& date) {
        QDateTimeEdit* edit = new QDateTimeEdit(rangeFrame);
        edit->setObjectName(QString::fromLatin1(pszName));
        edit->setDisplayFormat(QStringLiteral("dd/MM/yy"));
        edit->setCalendarPopup(true);
        edit->setMinimumWidth(100);
        edit->setDate(date);
        return edit;
    };
    // The range starts as the last seven days up to today: on 10 March it runs from 3 March to 10
    // March.
    rangeFrom = dateEdit("rangeFrom", QDate::currentDate().addDays(-7));
    layout->addWidget(rangeFrom);
    layout->addWidget(new QLabel(tr("to"), rangeFrame));
    rangeTo = dateEdit("rangeTo", QDate::currentDate());
    layout->addWidget(rangeTo);
    layout->addStretch();

    // Hidden explicitly, so that showing the parent does not bring it up; chooseDate shows it for
    // the Range choice.
    rangeFrame->setVisible(false);
    connect(rangeFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(rangeTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    return rangeFrame;
}

// The actions belong to this widget and the menu merely lists them, so deleting the menu in the
// destructor leaves them to the widget. The menu has no parent and is opened from contextualMenu.
void TransactionView::buildRowMenu()
{
    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    QAction* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    QAction* editLabelAction = new QAction(tr("Edit label"), this);
    QAction* showDetailsAction = new QAction(tr("Show transaction details"), this);

    rowMenu = new QMenu();
    rowMenu->addAction(copyAddressAction);
    rowMenu->addAction(copyLabelAction);
    rowMenu->addAction(copyAmountAction);
    rowMenu->addAction(copyTxIDAction);
    rowMenu->addAction(editLabelAction);
    rowMenu->addAction(showDetailsAction);

    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
}

// Connects the view to a wallet. The order matters: the table gets the proxy first, because that
// creates the selection model connected further down, and the columns exist only from then on. The
// stored filter choices come last, when the proxy can take them.
void TransactionView::setModel(WalletModel* model)
{
    walletModel = model;
    if (!model)
        return;
    filterProxy = new TransactionFilterProxy(this);
    filterProxy->setSourceModel(model->transactionModel());
    // Rows are sorted and filtered again when the source model reports changed data, not just when
    // a filter or the sort column changes.
    filterProxy->setDynamicSortFilter(true);
    filterProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    filterProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorting compares the values under the edit role instead of the text shown in the cells.
    filterProxy->setSortRole(Qt::EditRole);

    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setModel(filterProxy);
    // When statuses move, repainting the viewport makes the visible cells ask for their data
    // again, without a sort or filter pass of its own. The viewport is also the connection's
    // context object, so the connection ends when the viewport is destroyed.
    QWidget* rows = table->viewport();
    connect(model->transactionModel(), &TransactionTableModel::statusesMoved, rows,
            [rows] { rows->update(); });
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSortingEnabled(true);
    table->sortByColumn(TransactionTableModel::DateColumn, Qt::DescendingOrder);
    table->verticalHeader()->hide();

    table->setColumnWidth(TransactionTableModel::StatusColumn, 23);
    table->setColumnWidth(TransactionTableModel::WatchOnlyColumn, 23);
    // The short date and time of the widest day in the default font, with the cell's margins.
    const QString widestDate =
        GUIUtil::formatDateTime(QDateTime(QDate(2000, 12, 28), QTime(20, 48), Qt::UTC));
    const int nCellMargins =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    // The date column is at least 120 pixels wide and grows where the font needs more: a text of
    // 130 pixels with margins of 6 gives 130 + 6 + 4 = 140, while a text of 100 stays at 120.
    table->setColumnWidth(
        TransactionTableModel::DateColumn,
        std::max(120, table->fontMetrics().horizontalAdvance(widestDate) + nCellMargins + 4));
    table->setColumnWidth(TransactionTableModel::TypeColumn, 240);
    table->setColumnWidth(TransactionTableModel::AmountColumn, 120);

    // Must follow the table's setModel call, which installs the selection model used here. It
    // keeps the sum right for selections made by keyboard as well as by mouse.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TransactionView::computeSum);
    widthFixer = std::make_unique<GUIUtil::TableViewLastColumnResizingFixer>(table, 120, 23);

    // Sets the state for the wallet as it is now; the connection below follows later changes.
    updateWatchOnlyColumn(model->hasWatchOnly());
    connect(model, &WalletModel::notifyWatchonlyChanged, this,
            &TransactionView::updateWatchOnlyColumn);

    QSettings settings;
    // Applies the stored choices to the new proxy. The boxes already show the same positions, set
    // in buildFilterBar from the same keys.
    chooseType(settings.value(SETTING_TYPE).toInt());
    chooseDate(settings.value(SETTING_DATE).toInt());
}

// The day is a parameter, so the result does not depend on the clock. The start is the midnight
// that opens the period. The open-ended choices run to the proxy's latest date, and LastMonth ends
// at the midnight that opens the current month.
std::pair<QDateTime, QDateTime> TransactionView::dateRangeOf(int choice, const QDate& today)
{
    const QDate firstOfMonth(today.year(), today.month(), 1);
    switch (choice) {
        case Today:
            return {StartOfDay(today), Proxy::LatestDate};
        case ThisWeek:
            // Qt counts the days of the week from Monday as 1 to Sunday as 7. On a Wednesday, 3 -
            // 1 = 2 days are taken off, which gives Monday; on a Monday nothing is taken off.
            return {StartOfDay(today.addDays(-(today.dayOfWeek() - 1))), Proxy::LatestDate};
        case ThisMonth:
            return {StartOfDay(firstOfMonth), Proxy::LatestDate};
        case LastMonth:
            // Going back from the first of the month crosses the year correctly: for 15 January
            // 2024 the range runs from 1 December 2023 to 1 January 2024. Starting from the first
            // also avoids days that the shorter month lacks.
            return {StartOfDay(firstOfMonth.addMonths(-1)), StartOfDay(firstOfMonth)};
        case ThisYear:
            return {StartOfDay(QDate(today.year(), 1, 1)), Proxy::LatestDate};
        default:
            return {Proxy::EarliestDate, Proxy::LatestDate};
    }
}

// Takes a position in the date box, from the user or from the settings store, and looks up the
// choice behind it. The range bar is hidden first and comes back just for Range.
void TransactionView::chooseDate(int idx)
{
    if (!filterProxy)
        return;
    rangeFrame->setVisible(false);
    const int choice = dateChoice->itemData(idx).toInt();
    if (choice == Range) {
        rangeFrame->setVisible(true);
        // Applies the dates already in the range bar at once, without waiting for an edit. The
        // return skips the store below, so Range is not remembered and the last fixed choice is
        // what a later start restores.
        dateRangeChanged();
        return;
    }
    const std::pair<QDateTime, QDateTime> range = dateRangeOf(choice, QDate::currentDate());
    filterProxy->setDateRange(range.first, range.second);
    QSettings().setValue(SETTING_DATE, idx);
}

void TransactionView::chooseType(int idx)
{
    if (!filterProxy)
        return;
    filterProxy->setTypeMask(typeChoice->itemData(idx).toUInt());
    QSettings().setValue(SETTING_TYPE, idx);
}

// Unlike the date and type choices, this one is not written to the settings store.
void TransactionView::chooseWatchonly(int idx)
{
    if (!filterProxy)
        return;
    filterProxy->setWatchOnlyMode(
        static_cast<Proxy::WatchOnlyMode>(watchOnlyChoice->itemData(idx).toInt()));
}

void TransactionView::changedPrefix(const QString& prefix)
{
    if (!filterProxy)
        return;
    filterProxy->setAddressFilter(prefix);
}

// Reads the text in the wallet's display unit, so the same digits mean another amount after the
// unit changes. Text that does not parse sets the minimum to 0.
void TransactionView::changedAmount(const QString& amount)
{
    if (!filterProxy)
        return;
    QString text = amount;
    // A comma is accepted as the decimal sign: "1,5" is parsed as "1.5".
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    qint64 amountParsed = 0;
    const int unit = walletModel->optionsModel()->displayUnit();
    if (TavrinUnits::parse(unit, text, &amountParsed))
        filterProxy->setMinimumAmount(amountParsed);
    else
        filterProxy->setMinimumAmount(0);
}

// Writes the rows as the table has them, since the writer reads from the proxy: rows hidden by a
// filter are left out, and the order is the table's.
void TransactionView::exportClicked()
{
    if (!filterProxy)
        return;
    const QString filename = GUIUtil::askSaveFileName(
        this, tr("Export Transaction Data"), QString(), tr("Comma separated file (*.csv)"));
    // An empty name means that no file was chosen, so the export ends without a message.
    if (filename.isEmpty())
        return;
    CSVModelWriter writer(filename);
    writer.setModel(filterProxy);
    // Column 0 stands for the row as a whole here and the role picks the value; the type and
    // watch-only texts are instead read from their own columns. The order of these calls is the
    // order of the columns in the file.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::InBalanceRole);
    // The extra column appears just for wallets that have watch-only entries, so the number of
    // columns in the file can differ between wallets.
    if (walletModel->hasWatchOnly())
        writer.addColumn(tr("Watch-only"), TransactionTableModel::WatchOnlyColumn, Qt::EditRole);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::EntryDateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::TypeColumn, Qt::EditRole, true);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::CounterpartyLabelRole, true);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::CounterpartyRole, true);
    writer.addColumn(TavrinUnits::amountColumnTitle(walletModel->optionsModel()->displayUnit()), 0,
                     TransactionTableModel::PlainAmountTextRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::RowIdRole);

    // The outcome goes to the owner and is shown here as well, so it is never lost.
    if (writer.write()) {
        const QString text =
            tr("The transaction history was successfully saved to %1.").arg(filename);
        Q_EMIT message(tr("Exporting Successful"), text, CClientUISignals::StyleInformation);
        PromptSeam::messageBox(this, QMessageBox::Information, tr("Exporting Successful"), text);
    } else {
        const QString text =
            tr("There was an error trying to save the transaction history to %1.").arg(filename);
        Q_EMIT message(tr("Exporting Failed"), text, CClientUISignals::StyleError);
        PromptSeam::messageBox(this, QMessageBox::Critical, tr("Exporting Failed"), text);
    }
}

// The point is relative to the table's viewport, which is what indexAt expects, whereas the menu
// needs a screen position and so takes the cursor's. A click below the last row hits no index and
// opens nothing.
void TransactionView::contextualMenu(const QPoint& point)
{
    const QModelIndex index = table->indexAt(point);
    if (index.isValid())
        rowMenu->exec(QCursor::pos());
}

// This and the next three slots differ just in the role they read; column 0 serves for each of
// them.
void TransactionView::copyAddress()
{
    GUIUtil::copySelectedCell(table, 0, TransactionTableModel::CounterpartyRole);
}

void TransactionView::copyLabel()
{
    GUIUtil::copySelectedCell(table, 0, TransactionTableModel::CounterpartyLabelRole);
}

void TransactionView::copyAmount()
{
    GUIUtil::copySelectedCell(table, 0, TransactionTableModel::PlainAmountTextRole);
}

void TransactionView::copyTxID()
{
    // The transaction's own id: the row id's "-NNN" output suffix is no id anything accepts.
    GUIUtil::copySelectedCell(table, 0, TransactionTableModel::TxHashTextRole);
}

// Works on the first selected row. An address that is already in the address book is opened for
// editing; an unknown one is offered as a new sending entry with the address filled in. Rows
// without a counterparty address are left alone.
void TransactionView::editLabel()
{
    if (!table->selectionModel() || !walletModel)
        return;
    const QModelIndexList selection = table->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    AddressTableModel* addressBook = walletModel->addressModel();
    if (!addressBook)
        return;
    const QString address =
        selection.at(0).data(TransactionTableModel::CounterpartyRole).toString();
    if (address.isEmpty())
        return;
    const int idx = addressBook->rowOfAddress(address);
    if (idx == -1) {
        EditAddressDialog dlg(EditAddressDialog::CreateSending, this);
        dlg.setModel(addressBook);
        dlg.presetAddress(address);
        PromptSeam::execDialog(&dlg);
        return;
    }
    const QString type =
        addressBook->index(idx, 0).data(AddressTableModel::AddressTypeRole).toString();
    // The entry's stored type decides the dialog's mode, not the kind of transaction that was
    // clicked.
    EditAddressDialog dlg(type == AddressTableModel::ReceivingType
                              ? EditAddressDialog::ChangeReceiving
                              : EditAddressDialog::ChangeSending,
                          this);
    dlg.setModel(addressBook);
    dlg.showRow(idx);
    PromptSeam::execDialog(&dlg);
}

void TransactionView::showDetails()
{
    if (!table->selectionModel())
        return;
    const QModelIndexList selection = table->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    TransactionDescDialog dlg(selection.at(0));
    PromptSeam::execDialog(&dlg);
}

// The upper bound is the midnight after the last day, so that the whole of that day counts: with
// 10 March as the end, the bound is 11 March 00:00. Runs on an edit of either date and when Range
// is chosen.
void TransactionView::dateRangeChanged()
{
    if (!filterProxy)
        return;
    filterProxy->setDateRange(StartOfDay(rangeFrom->date()),
                              StartOfDay(rangeTo->date().addDays(1)));
}

void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!filterProxy)
        return;
    // The caller's index belongs to the transaction model, whose row numbers differ from the
    // table's once rows are sorted or filtered.
    const QModelIndex targetIdx = filterProxy->mapFromSource(idx);
    table->selectRow(targetIdx.row());
    computeSum();
    table->scrollTo(targetIdx);
    table->setCurrentIndex(targetIdx);
    table->setFocus();
}

// Adds up the net amounts of the selected rows and emits the text in the display unit. With
// nothing selected it emits a sum of zero.
void TransactionView::computeSum()
{
    if (!walletModel || !walletModel->optionsModel())
        return;
    const int unit = walletModel->optionsModel()->displayUnit();
    if (!table->selectionModel())
        return;
    qint64 amount = 0;
    // selectedRows gives one index for each selected row, so a row counts once although all its
    // cells are selected.
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        amount += index.data(TransactionTableModel::NetAmountRole).toLongLong();
    QString strAmount = TavrinUnits::formatWithName(unit, amount, true);
    if (amount < 0)
        strAmount =
            QStringLiteral("<span style='color:red;'>") + strAmount + QStringLiteral("</span>");
    Q_EMIT trxAmount(strAmount);
}

// The filter box and the table column appear and vanish together.
void TransactionView::updateWatchOnlyColumn(bool fHaveWatchOnly)
{
    watchOnlyChoice->setVisible(fHaveWatchOnly);
    table->setColumnHidden(TransactionTableModel::WatchOnlyColumn, !fHaveWatchOnly);
}

void TransactionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes can arrive before setModel has created the fixer.
    if (widthFixer)
        widthFixer->fitColumnToView(TransactionTableModel::AddressColumn);
}

// Ctrl+C on a current cell in the amount column copies the plain amount. Returning true keeps the
// table from handling the key too, as its own copy would replace the clipboard with the text shown
// in the cell. Other cells and keys go on as usual.
bool TransactionView::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == table && event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_C && ke->modifiers().testFlag(Qt::ControlModifier)) {
            const QModelIndex i = table->currentIndex();
            if (i.isValid() && i.column() == TransactionTableModel::AmountColumn) {
                GUIUtil::copyToClipboard(
                    i.data(TransactionTableModel::PlainAmountTextRole).toString());
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}
