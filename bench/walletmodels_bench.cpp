// The GUI's history models on a wallet of 100,000 transactions: building the table model beside
// decomposing the same transactions alone; a new block with the history's filter proxy attached
// (from the balance poll until the sums' answer is in and the visible rows are read again; the CPU
// column is the GUI thread's own share) beside refreshing the 30 visible rows alone; one keystroke
// in the address filter beside reading the seven filter roles alone; and a CSV export beside
// writing the same fields with QTextStream. The new block's two parts are measured apart too: the
// nine balance sums as the balance thread reads them and the status columns' change, and the
// first reading's announcement beside that change.
#include "chain/blockindex.h"
#include "qt/balanceworker.h"
#include "qt/csvmodelwriter.h"
#include "qt/optionsmodel.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/wallettxlistentry.h"

#include "support/history_fixture.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdlib>
#include <memory>

namespace {

constexpr int VISIBLE_ROWS = 30;

struct Models
{
    OptionsModel options;
    std::unique_ptr<WalletModel> walletModel;
    TransactionFilterProxy proxy;

    // fFirstReading false: the model has not read the sums yet.
    explicit Models(bool fFirstReading = true)
    {
        walletModel = std::make_unique<WalletModel>(BulkHistoryWallet().wallet.get(), &options);
        proxy.setSourceModel(walletModel->transactionModel());
        proxy.setDynamicSortFilter(true);
        proxy.setSortRole(Qt::EditRole);
        proxy.sort(TransactionTableModel::DateColumn, Qt::DescendingOrder);
        if (!fFirstReading)
            return;
        PollAndWait();
        ReadVisible();
    }
    // One poll and, when it asked for the sums, the wait for their answer (sleeping, so that the
    // GUI thread's CPU time is its own work).
    void PollAndWait()
    {
        walletModel->pollBalanceChanged();
        while (walletModel->isReadingBalances())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    void ReadVisible()
    {
        for (int row = 0; row < VISIBLE_ROWS; row++) {
            for (int column = 0; column < 6; column++) {
                const QModelIndex index = proxy.index(row, column);
                for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ForegroundRole})
                    benchmark::DoNotOptimize(index.data(role));
            }
        }
    }
};

// Times work after each new block on the fixture's chain, the block itself left out.
template <typename Work>
void AfterEachNewBlock(benchmark::State& state, Work work)
{
    testsupport::HistoryWallet& fixture = BulkHistoryWallet();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // As the node connects blocks: under cs_main, which the balance thread reads under.
            LOCK(cs_main);
            fixture.chain.AddBlock({}, 1700000000);
        }
        state.ResumeTiming();
        work();
    }
}

void TableModelBuild100k(benchmark::State& state)
{
    CWallet* wallet = BulkHistoryWallet().wallet.get();
    OptionsModel options;
    for (auto _ : state) {
        WalletModel model(wallet, &options);
        benchmark::DoNotOptimize(model.transactionModel()->rowCount());
    }
}

// The floor: the same rows decomposed under the same locks, nothing else.
void DecomposeOnly100k(benchmark::State& state)
{
    CWallet* wallet = BulkHistoryWallet().wallet.get();
    for (auto _ : state) {
        QList<WalletTxListEntry> rows;
        LOCK2(cs_main, wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet) {
            if (WalletTxListEntry::isListed(wallet, item.second))
                rows.append(WalletTxListEntry::fromWalletTx(wallet, item.second));
        }
        benchmark::DoNotOptimize(rows.size());
    }
}

void NewBlockWithHistoryProxy100k(benchmark::State& state)
{
    Models models;
    AfterEachNewBlock(state, [&] {
        models.PollAndWait();
        models.ReadVisible();
    });
}

// The floor: the visible rows' statuses refreshed and read, nothing else.
void RefreshVisibleRowsOnly(benchmark::State& state)
{
    Models models;
    AfterEachNewBlock(state, [&] { models.ReadVisible(); });
}

void FilterKeystroke100k(benchmark::State& state)
{
    Models models;
    bool fOdd = false;
    for (auto _ : state) {
        models.proxy.setAddressFilter(fOdd ? "P" : "Pq");
        fOdd = !fOdd;
        benchmark::DoNotOptimize(models.proxy.rowCount());
    }
}

// The floor: the seven filter roles of every row read once.
void ReadSevenRoles100k(benchmark::State& state)
{
    Models models;
    TransactionTableModel* table = models.walletModel->transactionModel();
    for (auto _ : state) {
        for (int row = 0; row < table->rowCount(); row++) {
            const QModelIndex index = table->index(row, 0);
            for (int role :
                 {TransactionTableModel::EntryTypeRole, TransactionTableModel::EntryDateRole,
                  TransactionTableModel::WatchOnlyFlagRole, TransactionTableModel::CounterpartyRole,
                  TransactionTableModel::CounterpartyLabelRole,
                  TransactionTableModel::NetAmountRole, TransactionTableModel::EntryStateRole})
                benchmark::DoNotOptimize(index.data(role));
        }
    }
}

// The history page's export columns.
const std::vector<std::pair<int, int>> exportColumns = {
    {0, TransactionTableModel::InBalanceRole},
    {0, TransactionTableModel::EntryDateRole},
    {TransactionTableModel::TypeColumn, Qt::EditRole},
    {0, TransactionTableModel::CounterpartyLabelRole},
    {0, TransactionTableModel::CounterpartyRole},
    {0, TransactionTableModel::PlainAmountTextRole},
    {0, TransactionTableModel::TxHashTextRole},
};

void CsvExport100k(benchmark::State& state)
{
    Models models;
    QTemporaryDir dir;
    for (auto _ : state) {
        CSVModelWriter writer(dir.filePath("history.csv"));
        writer.setModel(&models.proxy);
        for (const auto& column : exportColumns)
            writer.addColumn("title", column.first, column.second, true);
        if (!writer.write())
            std::abort();
    }
}

// The floor: the same fields read and written, quoted, through a QTextStream.
void QTextStreamSameFields100k(benchmark::State& state)
{
    Models models;
    QTemporaryDir dir;
    for (auto _ : state) {
        QFile file(dir.filePath("plain.csv"));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        QTextStream out(&file);
        out.setCodec("UTF-8");
        for (int row = 0; row < models.proxy.rowCount(); row++) {
            for (size_t i = 0; i < exportColumns.size(); i++) {
                const QString field = models.proxy.index(row, exportColumns[i].first)
                                          .data(exportColumns[i].second)
                                          .toString();
                out << (i ? ",\"" : "\"") << field << "\"";
            }
            out << "\n";
        }
    }
}

}  // namespace

BENCHMARK(TableModelBuild100k)->Unit(benchmark::kMillisecond);
BENCHMARK(DecomposeOnly100k)->Unit(benchmark::kMillisecond);
BENCHMARK(NewBlockWithHistoryProxy100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshVisibleRowsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterKeystroke100k)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSevenRoles100k)->Unit(benchmark::kMillisecond);
BENCHMARK(CsvExport100k)->Unit(benchmark::kMillisecond);
BENCHMARK(QTextStreamSameFields100k)->Unit(benchmark::kMillisecond);
namespace {

// The new block's two parts apart: the nine balance sums as the balance thread reads them, and
// the status columns' change passing through the proxy.
void NineBalanceSums100k(benchmark::State& state)
{
    Models models;
    CWallet& wallet = *BulkHistoryWallet().wallet;
    AfterEachNewBlock(state, [&] {
        WalletBalances balances;
        if (!TryReadWalletBalances(wallet, true, balances))
            state.SkipWithError("the core's locks were busy");
        benchmark::DoNotOptimize(balances.balance);
    });
}

void StatusColumnsChanged100k(benchmark::State& state)
{
    Models models;
    AfterEachNewBlock(state,
                      [&] { models.walletModel->transactionModel()->updateConfirmations(); });
}

// The first reading's announcement after start, every status read before (as a status sort
// does): beside StatusColumnsChanged100k, every row announced, which the first reading did until
// the table kept the block its statuses were read at.
void FirstReadingAnnouncement100k(benchmark::State& state)
{
    CWallet& wallet = *BulkHistoryWallet().wallet;
    for (auto _ : state) {
        state.PauseTiming();
        Models models(false);
        TransactionTableModel* table = models.walletModel->transactionModel();
        for (int row = 0; row < table->rowCount(); row++)
            benchmark::DoNotOptimize(
                table->index(row, 0).data(TransactionTableModel::EntryStateRole));
        const CBlockIndexEntry* pTip = WITH_LOCK(cs_main, wallet.Chain().BestEntry());
        state.ResumeTiming();
        table->updateConfirmations(pTip);
        state.PauseTiming();
        models.walletModel->stopBalanceReadings();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(NineBalanceSums100k)->Unit(benchmark::kMillisecond);
BENCHMARK(StatusColumnsChanged100k)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstReadingAnnouncement100k)->Unit(benchmark::kMillisecond)->Iterations(3);
