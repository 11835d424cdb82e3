/*
 * Shows the network's masternodes in one table and the user's configured ones in another, and
 * starts the latter on request. A timer rebuilds the first table and then refreshes the status
 * column of the second from the same kind of records. Both start buttons collect their entries and
 * pass through startAndRelock, which registers them as a wallet action, starts the repeat threads,
 * locks the wallet and only then shows the result. model, fSelected and fStarting decide together
 * which start buttons are enabled, so updateStartButtons must follow each change of them.
 */
#include "qt/masternodemanager.h"

#include "chain/base58check.h"
#include "masternode/masternode.h"
#include "masternode/masternodeconf.h"
#include "qt/addeditvertex.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/masternodestart.h"
#include "qt/promptseam.h"
#include "qt/walletmodel.h"
#include "util/options.h"
#include "util/time.h"
#include "wallet/wallet.h"

#include "ui_masternodemanager.h"

#include <QHeaderView>
#include <QTableWidgetItem>
#include <QTimer>

#include <vector>

QString FormatActiveSeconds(int64_t nLastSeen, int64_t nSigTime)
{
    // 93784 seconds give "1d 02h:03m:04s". Leading units that are zero are dropped, so 120 seconds
    // give "02m:00s".
    const auto d = static_cast<uint32_t>(nLastSeen - nSigTime);
    const unsigned int nDays = d / 86400;
    const unsigned int nHours = d / 3600 % 24;
    const unsigned int nMinutes = d / 60 % 60;
    const unsigned int nSeconds = d % 60;
    if (nDays)
        return QString::asprintf("%ud %02uh:%02um:%02us", nDays, nHours, nMinutes, nSeconds);
    if (nHours)
        return QString::asprintf("%02uh:%02um:%02us", nHours, nMinutes, nSeconds);
    return QString::asprintf("%02um:%02us", nMinutes, nSeconds);
}

MasternodeManager::MasternodeManager(QWidget* parent)
    : QWidget(parent), ui(new Ui::MasternodeManager)
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
    // Like Edit, Remove needs a row to act on.
    ui->editButton->setEnabled(false);
    ui->removeButton->setEnabled(false);
    updateStartButtons();
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableWidget_2->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &MasternodeManager::updateNodeList);
    // With -reindexaddr the periodic refresh stays off; the call below still fills both tables
    // once.
    if (!GetOptionBool("-reindexaddr", false))
        refreshTimer->start(30000);
    updateNodeList();
}

MasternodeManager::~MasternodeManager()
{
    StopMasternodeStartThreads();
    delete ui;
}

void MasternodeManager::setModel(WalletModel* walletModel)
{
    model = walletModel;
    updateStartButtons();
}

// Starting one needs a selected row, starting all does not. While a start is running both stay
// disabled, so that a second one cannot overlap it.
void MasternodeManager::updateStartButtons()
{
    // Without a main wallet there is nothing to start from.
    ui->startButton->setEnabled(model && fSelected && !fStarting);
    ui->startAllButton->setEnabled(model != nullptr && !fStarting);
}

void MasternodeManager::updateNodeList()
{
    ui->countLabel->setText(QStringLiteral("Updating..."));
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    // A copy of the records, so the table is filled from one consistent list.
    const std::vector<CMasternodeEntry> records = ClientModel::masternodeEntries();
    // Sorting while a row is half filled would scatter one record's cells over several rows.
    ui->tableWidget->setSortingEnabled(false);
    for (const CMasternodeEntry& record : records) {
        // Each record goes in at the top, pushing earlier ones down; the final order comes from
        // the sorting switched on again below.
        ui->tableWidget->insertRow(0);
        CBase58Address collateral;
        (void)collateral.AssignKeyID(record.pubkey.GetKeyId());
        // The cells stand in column order, and the loop below counts on there being exactly five.
        const QString cells[] = {
            QString::fromStdString(record.addr.ToString()),
            record.nStatus == CMasternodeEntry::ENABLED ? QStringLiteral("1") : QStringLiteral("0"),
            FormatActiveSeconds(record.nLastSeen, record.sigTime),
            QString::fromStdString(FormatTimestamp("%Y-%m-%d %H:%M:%S UTC", record.nLastSeen)),
            QString::fromStdString(collateral.ToString()),
        };
        for (int column = 0; column < 5; column++)
            ui->tableWidget->setItem(0, column, new QTableWidgetItem(cells[column]));
    }
    // Switching sorting on sorts at once by the current sort column.
    ui->tableWidget->setSortingEnabled(true);
    ui->countLabel->setText(QString::number(ui->tableWidget->rowCount()));
    // The configured nodes' status comes from the same list, so it is brought up to date with
    // every refresh.
    on_UpdateButton_clicked();
}

void MasternodeManager::on_UpdateButton_clicked()
{
    // A configured entry is matched by text, so its ip must be written exactly as the record's
    // address prints. If several records share the address, the last one decides the status, as
    // the loop runs to its end.
    const std::vector<CMasternodeEntry> records = ClientModel::masternodeEntries();
    for (const CMasternodeConfLine& entry : masternodeConfFile.GetEntries()) {
        const QString alias = QString::fromStdString(entry.alias);
        const QString ip = QString::fromStdString(entry.ip);
        QString status = tr("Not in the masternode list.");
        // The record's own status: an expired or spent one is not running.
        for (const CMasternodeEntry& record : records)
            if (record.addr.ToString() == entry.ip)
                status = QString::fromStdString(record.StatusText());
        updateVertex(alias, ip, QString(), QString::fromStdString(entry.txHash),
                     QString::fromStdString(entry.outputIndex), status);
    }
}

// The alias is the row's key: a known one has its cells replaced, a new one gets a row at the top.
// Two configured entries with the same alias therefore share one row, which shows the later. Only
// alias, address and status are displayed.
void MasternodeManager::updateVertex(QString alias, QString addr, QString privkey, QString txHash,
                                     QString txIndex, QString status)
{
    (void)privkey, (void)txHash, (void)txIndex;
    QTableWidget* table = ui->tableWidget_2;
    int row = -1;
    for (int i = 0; i < table->rowCount() && row < 0; i++)
        if (table->item(i, 0) && table->item(i, 0)->text() == alias)
            row = i;
    if (row < 0) {
        table->insertRow(0);
        row = 0;
    }
    // The table takes ownership of each new item and deletes the one it replaces.
    table->setItem(row, 0, new QTableWidgetItem(alias));
    table->setItem(row, 1, new QTableWidgetItem(addr));
    table->setItem(row, 2, new QTableWidgetItem(status));
}

void MasternodeManager::on_createButton_clicked()
{
    AddEditVertex dialog;
    PromptSeam::execDialog(&dialog);
}

void MasternodeManager::on_tableWidget_2_itemSelectionChanged()
{
    // Losing the selection changes nothing here, so the buttons stay enabled;
    // on_startButton_clicked therefore checks the selection again for itself.
    if (!ui->tableWidget_2->selectedItems().isEmpty()) {
        ui->editButton->setEnabled(true);
        ui->removeButton->setEnabled(true);
        fSelected = true;
        updateStartButtons();
    }
}

// Tells the user and returns false when the wallet is locked. It reads model without a check, so
// callers must test that first.
bool MasternodeManager::walletReadyToStart()
{
    if (!model->coreWallet()->IsLocked())
        return true;
    PromptSeam::messageBox(this, QMessageBox::Warning, tr("Masternode Start Failed"),
                           tr("Wallet is currently encrypted! \nPlease unlock your wallet before "
                              "continuing"),
                           QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

namespace {

MasternodeStartTexts TextsOf(const CMasternodeConfLine& entry)
{
    return {entry.ip, entry.privKey, entry.txHash, entry.outputIndex};
}

// With Qt::RichText the caller has to escape names and error texts itself; with Qt::PlainText they
// can be passed as they are.
void ShowResult(const QString& text, Qt::TextFormat format)
{
    QMessageBox box;
    box.setTextFormat(format);
    box.setText(text);
    PromptSeam::execDialog(&box);
}

}  // namespace

void MasternodeManager::on_startButton_clicked()
{
    const QList<QTableWidgetItem*> selected = ui->tableWidget_2->selectedItems();
    if (selected.isEmpty() || !model || fStarting)
        return;
    // Any cell of the row may be the selected one, so the alias is read from column 0 of its row.
    const QString alias = ui->tableWidget_2->item(selected.first()->row(), 0)->text();
    if (!walletReadyToStart())
        return;
    std::vector<MasternodeStartTexts> starts;
    for (const CMasternodeConfLine& entry : masternodeConfFile.GetEntries()) {
        if (entry.alias == alias.toStdString()) {
            starts.push_back(TextsOf(entry));
            // Only the first entry with this alias is started. If none has it any more, starts
            // stays empty and the box shows just the alias.
            break;
        }
    }
    startAndRelock(
        std::move(starts), startThreads, [alias](const std::vector<StartOutcome>& outcomes) {
            QString status =
                QStringLiteral("<center>") + tr("Alias: ") + GUIUtil::escapeHtml(alias);
            for (const StartOutcome& outcome : outcomes) {
                if (outcome.fStarted)
                    status += QStringLiteral("<br>") + tr("Successfully started masternode") + ".";
                else
                    status += QStringLiteral("<br>") + tr("Failed to start masternode") +
                              QStringLiteral(".<br>Error: ") +
                              GUIUtil::escapeHtmlString(outcome.strError);
            }
            status += QStringLiteral("</center>");
            ShowResult(status, Qt::RichText);
        });
}

void MasternodeManager::on_startAllButton_clicked()
{
    if (!model || fStarting || !walletReadyToStart())
        return;
    std::vector<MasternodeStartTexts> starts;
    // Runs parallel to starts: startAndRelock yields one outcome for each start in the same order,
    // so outcomes[i] belongs to aliases[i].
    std::vector<std::string> aliases;
    for (const CMasternodeConfLine& entry : masternodeConfFile.GetEntries()) {
        starts.push_back(TextsOf(entry));
        aliases.push_back(entry.alias);
    }
    startAndRelock(
        std::move(starts), startAllThreads, [aliases](const std::vector<StartOutcome>& outcomes) {
            int nOk = 0;
            int nFailed = 0;
            QString failures;
            for (size_t i = 0; i < outcomes.size(); i++) {
                if (outcomes[i].fStarted) {
                    nOk++;
                } else {
                    nFailed++;
                    failures += QStringLiteral("\n") + tr("Failed to start") + " " +
                                QString::fromStdString(aliases[i]) +
                                ". Error: " + QString::fromStdString(outcomes[i].strError);
                }
            }
            // Two successes and one failure read "Successfully started 2 masternodes, failed to
            // start 1, total 3", followed by one line for the failure.
            QString text = tr("Successfully started") + " " + QString::number(nOk) + " " +
                           tr("masternodes, failed to start") + " " + QString::number(nFailed) +
                           tr(", total") + " " + QString::number(int(outcomes.size()));
            if (nFailed > 0)
                text += failures;
            ShowResult(text, Qt::PlainText);
        });
}

// Runs in two wallet actions, the second begun from the answer to the first: register every entry,
// start the threads, lock the wallet, then call done. The method returns before that is through,
// so the lambdas hold copies of starts and done. threads is held by reference and must outlive
// both actions.
void MasternodeManager::startAndRelock(std::vector<MasternodeStartTexts> starts,
                                       MasternodeStartThread& threads, StartsDone done)
{
    fStarting = true;
    updateStartButtons();
    // Holds on to the wallet the start began with, so that the same one is locked at the end even
    // if setModel changes model meanwhile.
    WalletModel* walletModel = model;
    walletModel->runAction<std::vector<StartOutcome>>(
        this,
        [starts]() {
            std::vector<StartOutcome> outcomes;
            for (const MasternodeStartTexts& texts : starts) {
                StartOutcome outcome;
                // A failure is recorded with its text and the loop goes on, so one bad entry does
                // not keep the others from starting.
                outcome.fStarted = RegisterMasternode(texts, outcome.strError);
                outcomes.push_back(std::move(outcome));
            }
            return outcomes;
        },
        [this, walletModel, starts, &threads,
         done = std::move(done)](const std::vector<StartOutcome>& outcomes) {
            // Every entry gets its thread, including those whose registration has just failed.
            for (const MasternodeStartTexts& texts : starts)
                threads.Start(texts);
            // The wallet locks after the re-register threads started, as it did before the
            // starts moved off this thread; the result shows once it is locked.
            walletModel->runAction<bool>(
                this, [walletModel]() { return walletModel->coreWallet()->Lock(); },
                [this, outcomes, done](const bool&) {
                    // Cleared only here, at the end of the chain, and before done: the result box
                    // is modal, and the buttons should be right again while it is open.
                    fStarting = false;
                    updateStartButtons();
                    done(outcomes);
                },
                WalletModel::ActionLocks::WalletOnly);
        });
}
