#include "qt/coincontroldialog.h"

#include "chain/base58check.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/tavrinunits.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "util/logging.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

#include "ui_coincontroldialog.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>

namespace {

// Wide enough for every sum of the money range, so that the keys sort as the amounts do.
constexpr int AMOUNT_KEY_WIDTH = 16;

constexpr Qt::ItemFlags OUTPUT_FLAGS =
    Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

bool IsOutputRow(const QTreeWidgetItem* item)
{
    return item->text(CoinControlDialog::ColTxId).length() == 64;
}

// The visible column whose header shows the indicator for a key column.
int VisibleColumn(int column)
{
    switch (column) {
        case CoinControlDialog::ColAmountKey:
            return CoinControlDialog::ColAmount;
        case CoinControlDialog::ColPriorityKey:
            return CoinControlDialog::ColPriority;
        case CoinControlDialog::ColDateKey:
            return CoinControlDialog::ColDate;
        default:
            return column;
    }
}

int KeyColumn(int column)
{
    switch (column) {
        case CoinControlDialog::ColAmount:
            return CoinControlDialog::ColAmountKey;
        case CoinControlDialog::ColPriority:
            return CoinControlDialog::ColPriorityKey;
        case CoinControlDialog::ColDate:
            return CoinControlDialog::ColDateKey;
        default:
            return column;
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

COutPoint OutpointOf(const QTreeWidgetItem* item)
{
    uint256 hash;
    hash.SetHexString(item->text(CoinControlDialog::ColTxId).toStdString());
    return COutPoint(hash, item->text(CoinControlDialog::ColOutputIndex).toUInt());
}

}  // namespace

CoinControlDialog::CoinControlDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_CoinControlDialog)
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    copyTxIdAction = new QAction(tr("Copy transaction ID"), this);
    outputMenu = new QMenu(this);
    outputMenu->addAction(copyAddressAction);
    outputMenu->addAction(copyLabelAction);
    outputMenu->addAction(copyAmountAction);
    outputMenu->addAction(copyTxIdAction);
    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this,
            &CoinControlDialog::showMenu);
    connect(copyAddressAction, &QAction::triggered, this, &CoinControlDialog::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &CoinControlDialog::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &CoinControlDialog::copyAmount);
    connect(copyTxIdAction, &QAction::triggered, this, &CoinControlDialog::copyTransactionHash);

    addSummaryCopyActions(this);

    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    ui->treeWidget->header()->setSectionsClickable(true);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this,
            &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this,
            &CoinControlDialog::buttonSelectAllClicked);

    ui->treeWidget->headerItem()->setText(ColCheck, QString());
    // At least as wide as its title, which the default font may make wider than these.
    const int widths[] = {84, 100, 170, 190, 120, 60, 100, 100};
    for (int col = 0; col < 8; col++)
        ui->treeWidget->setColumnWidth(
            col, std::max(widths[col], ui->treeWidget->header()->sectionSizeHint(col)));
    for (int col = ColTxId; col <= ColDateKey; col++)
        ui->treeWidget->setColumnHidden(col, true);

    applySort(ColAmountKey, Qt::DescendingOrder);
}

CoinControlDialog::~CoinControlDialog()
{
    delete ui;
}

void CoinControlDialog::setModel(WalletModel* model)
{
    walletModel = model;
    if (model && model->optionsModel() && model->addressModel()) {
        updateView();
        updateLabels(model, this);
    }
}

QString CoinControlDialog::padLeft(QString text, int width, const QString& filler)
{
    while (text.length() < width && !filler.isEmpty())
        text.prepend(filler);
    return text;
}

void CoinControlDialog::applySort(int column, Qt::SortOrder direction)
{
    sortKeyColumn = column;
    sortDirection = direction;
    ui->treeWidget->sortItems(column, direction);
    ui->treeWidget->header()->setSortIndicator(VisibleColumn(column), direction);
}

void CoinControlDialog::headerSectionClicked(int section)
{
    if (section == ColCheck) {
        ui->treeWidget->header()->setSortIndicator(VisibleColumn(sortKeyColumn), sortDirection);
        return;
    }
    const int key = KeyColumn(section);
    if (key == sortKeyColumn) {
        sortDirection =
            sortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortKeyColumn = key;
        sortDirection =
            (key == ColLabel || key == ColAddress) ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    applySort(sortKeyColumn, sortDirection);
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
        done(QDialog::Accepted);
}

void CoinControlDialog::buttonSelectAllClicked()
{
    QTreeWidget* tree = ui->treeWidget;
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->checkState(ColCheck) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    tree->setEnabled(false);
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->checkState(ColCheck) != state)
            tree->topLevelItem(i)->setCheckState(ColCheck, state);
    tree->setEnabled(true);
    if (state == Qt::Unchecked)
        coinSelection->setSelected.clear();
    const auto start = std::chrono::steady_clock::now();
    updateLabels(walletModel, this);
    LogFormatted(
        "CoinControlDialog::buttonSelectAllClicked(CoinControlDialog::updateLabels) - Time "
        "elapsed: %f \n",
        SecondsSince(start));
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item)
        return;
    menuItem = item;
    copyTxIdAction->setEnabled(IsOutputRow(item));
    outputMenu->popup(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    if (!menuItem)
        return;
    QString text = menuItem->text(ColAmount);
    text.remove(QChar(' ')).remove(QChar(0x2009));
    GUIUtil::copyToClipboard(text);
}

void CoinControlDialog::copyLabel()
{
    if (!menuItem)
        return;
    if (ui->radioTreeMode->isChecked() && menuItem->text(ColLabel).isEmpty() && menuItem->parent())
        GUIUtil::copyToClipboard(menuItem->parent()->text(ColLabel));
    else
        GUIUtil::copyToClipboard(menuItem->text(ColLabel));
}

void CoinControlDialog::copyAddress()
{
    if (!menuItem)
        return;
    if (ui->radioTreeMode->isChecked() && menuItem->text(ColAddress).isEmpty() &&
        menuItem->parent())
        GUIUtil::copyToClipboard(menuItem->parent()->text(ColAddress));
    else
        GUIUtil::copyToClipboard(menuItem->text(ColAddress));
}

void CoinControlDialog::copyTransactionHash()
{
    if (menuItem)
        GUIUtil::copyToClipboard(menuItem->text(ColTxId));
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    if (checked && walletModel)
        updateView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && walletModel)
        updateView();
}

int CoinControlDialog::outputRounds(const QTreeWidgetItem* item) const
{
    if (!walletModel || !walletModel->coreWallet())
        return -1;
    return walletModel->inputRounds(OutpointOf(item));
}

void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != ColCheck)
        return;
    if (IsOutputRow(item)) {
        const COutPoint outpoint = OutpointOf(item);
        if (item->checkState(ColCheck) == Qt::Unchecked) {
            coinSelection->setSelected.erase(outpoint);
        } else if (item->flags() & Qt::ItemIsEnabled) {
            coinSelection->setSelected.insert(outpoint);
            if (coinSelection->fUseVeilmix && outputRounds(item) < nVeilmixRounds.load()) {
                PromptSeam::messageBox(
                    this, QMessageBox::Warning, windowTitle(),
                    tr("Non-anonymized input selected. <b>Veilmix will be disabled.</b><br><br>If "
                       "you still want to use Veilmix, please deselect all non-nonymized inputs "
                       "first and then check Veilmix checkbox again."),
                    QMessageBox::Ok, QMessageBox::Ok);
                coinSelection->fUseVeilmix = false;
            }
        } else {
            item->setCheckState(ColCheck, Qt::Unchecked);
        }
        if (ui->treeWidget->isEnabled())
            updateLabels(walletModel, this);
    } else if (item->childCount() > 0 &&
               item->child(0)->checkState(ColCheck) == Qt::PartiallyChecked &&
               item->checkState(ColCheck) == Qt::PartiallyChecked) {
        // The first child first: a group's own state is read from all its children, and every
        // child's change comes here for its group.
        item->setCheckState(ColCheck, Qt::Checked);
    }
}

void CoinControlDialog::parentViewItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != ColCheck)
        return;
    if (IsOutputRow(item)) {
        viewItemChanged(item, ColCheck);
        return;
    }
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < item->childCount(); i++)
        if (item->child(i)->checkState(ColCheck) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    ui->treeWidget->setEnabled(false);
    for (int i = 0; i < item->childCount(); i++)
        if (item->child(i)->checkState(ColCheck) != state)
            item->child(i)->setCheckState(ColCheck, state);
    ui->treeWidget->setEnabled(true);
    if (state == Qt::Unchecked)
        coinSelection->setSelected.clear();
    updateLabels(walletModel, this);
}

void CoinControlDialog::addOutputRow(QTreeWidgetItem* group, const QString& groupAddress,
                                     const QString& groupLabel, const CSpendableOutput& output,
                                     bool fTreeMode, int unit, double& dGroupPriority,
                                     unsigned int& nGroupInputSize)
{
    const CWalletTx& wtx = *output.tx;
    const CTxOut& txout = wtx.vout[output.i];
    const CAmount nValue = txout.nValue;
    const int nDepth = output.nDepth;

    QTreeWidgetItem* item =
        fTreeMode ? new QTreeWidgetItem(group) : new QTreeWidgetItem(ui->treeWidget);
    item->setFlags(OUTPUT_FLAGS);
    item->setCheckState(ColCheck, Qt::Unchecked);

    QString address;
    CTxDestination dest;
    if (ExtractScriptDestination(txout.scriptPubKey, dest))
        address = QString::fromStdString(CBase58Address(dest).ToString());
    if (!fTreeMode || address != groupAddress)
        item->setText(ColAddress, address);
    const unsigned int nInputSize = inputBytes(walletModel, txout.scriptPubKey, &inputBytesCache);

    if (address != groupAddress) {
        item->setToolTip(ColLabel, tr("change from %1 (%2)").arg(groupLabel, groupAddress));
        item->setText(ColLabel, tr("(change)"));
    } else if (!fTreeMode) {
        const QString label = walletModel->addressModel()->labelOf(address);
        item->setText(ColLabel, label.isEmpty() ? tr("(no label)") : label);
    }

    item->setText(ColAmount, TavrinUnits::format(unit, nValue));
    item->setText(ColAmountKey,
                  padLeft(QString::number(nValue), AMOUNT_KEY_WIDTH, QStringLiteral(" ")));
    item->setText(ColDate, GUIUtil::formatTimestamp(wtx.DisplayTime()));
    item->setText(ColDateKey, padLeft(QString::number(wtx.DisplayTime()), 20, QStringLiteral(" ")));

    if (wtx.IsCoinstakeTx() && walletModel->isImmatureStake(wtx)) {
        item->setBackground(ColConfirmations, Qt::red);
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }

    // A transaction's id is its hash over all its outputs: worked out once for its rows.
    if (&wtx != lastHashedTx) {
        lastHashedTx = &wtx;
        lastTxHash = wtx.GetHash();
        lastTxIdText = QString::fromStdString(lastTxHash.GetHexString());
    }
    item->setText(ColTxId, lastTxIdText);
    item->setText(ColOutputIndex, QString::number(output.i));
    const int nRounds = outputRounds(item);
    item->setText(ColVeilmixRounds, padLeft(nRounds < 0 ? tr("n/a") : QString::number(nRounds), 15,
                                            QStringLiteral(" ")));
    item->setText(ColConfirmations, padLeft(QString::number(nDepth), 8, QStringLiteral(" ")));

    const double dPriority = static_cast<double>(nValue) / (nInputSize + 78) * (nDepth + 1);
    item->setText(ColPriority, priorityText(dPriority));
    item->setText(ColPriorityKey, padLeft(QString::number(static_cast<int64_t>(dPriority)), 20,
                                          QStringLiteral(" ")));
    dGroupPriority += static_cast<double>(nValue) * (nDepth + 1);
    nGroupInputSize += nInputSize;

    if (coinSelection->Contains(lastTxHash, static_cast<unsigned int>(output.i)))
        item->setCheckState(ColCheck, Qt::Checked);
}

void CoinControlDialog::updateView()
{
    if (!walletModel || !walletModel->optionsModel() || !walletModel->addressModel())
        return;
    // The tree is read in one go with the core's locks held, or not at all: a busy core leaves
    // the rows as they are and the dialog tries again shortly.
    const WalletModel::CoreReadLock core(*walletModel);
    QMap<QString, std::vector<CSpendableOutput>> grouped;
    if (!core.held() || !walletModel->groupedSpendableOutputs(grouped)) {
        if (!fViewRetryPending) {
            fViewRetryPending = true;
            QTimer::singleShot(BUSY_RETRY_MS, this, [this] {
                fViewRetryPending = false;
                updateView();
            });
        }
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool fTreeMode = ui->radioTreeMode->isChecked();
    QTreeWidget* tree = ui->treeWidget;
    tree->clear();
    lastHashedTx = nullptr;
    inputBytesCache.clear();
    tree->setEnabled(false);
    tree->setAlternatingRowColors(!fTreeMode);

    const int unit = walletModel->optionsModel()->displayUnit();
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        const QString& groupAddress = it.key();
        QString groupLabel = walletModel->addressModel()->labelOf(groupAddress);
        if (groupLabel.isEmpty())
            groupLabel = tr("(no label)");
        QTreeWidgetItem* group = nullptr;
        if (fTreeMode) {
            group = new QTreeWidgetItem(tree);
            group->setFlags(OUTPUT_FLAGS | Qt::ItemIsAutoTristate);
            group->setCheckState(ColCheck, Qt::Unchecked);
            group->setText(ColLabel, groupLabel);
            group->setText(ColAddress, groupAddress);
        }
        CAmount nSum = 0;
        double dGroupPriority = 0;
        unsigned int nGroupInputSize = 0;
        for (const CSpendableOutput& output : it.value()) {
            nSum += output.tx->vout[output.i].nValue;
            addOutputRow(group, groupAddress, groupLabel, output, fTreeMode, unit, dGroupPriority,
                         nGroupInputSize);
        }
        if (fTreeMode) {
            const double dPriority = dGroupPriority / (nGroupInputSize + 78);
            group->setText(ColCheck, QStringLiteral("(") + QString::number(it.value().size()) +
                                         QStringLiteral(")"));
            group->setText(ColAmount, TavrinUnits::format(unit, nSum));
            group->setText(ColAmountKey,
                           padLeft(QString::number(nSum), AMOUNT_KEY_WIDTH, QStringLiteral(" ")));
            group->setText(ColPriority, priorityText(dPriority));
            group->setText(ColPriorityKey, padLeft(QString::number(static_cast<int64_t>(dPriority)),
                                                   20, QStringLiteral(" ")));
        }
    }
    if (fTreeMode)
        for (int i = 0; i < tree->topLevelItemCount(); i++)
            if (tree->topLevelItem(i)->checkState(ColCheck) == Qt::PartiallyChecked)
                tree->topLevelItem(i)->setExpanded(true);

    applySort(sortKeyColumn, sortDirection);
    tree->setEnabled(true);
    LogFormatted("CoinControlDialog::updateView - Time elapsed: %f \n", SecondsSince(start));
}
