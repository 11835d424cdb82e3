// The wallet pages on big wallets: the address book page over 10,000 entries (attaching it,
// which loads the rows through its proxy and sorts them by label) beside copying the wallet's
// address book alone; and the overview page attached to a history of 100,000 rows (its recent
// list sorts on the status column, which asks every row's status) beside sorting the rows'
// order keys alone.
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include "support/history_fixture.h"

#include <benchmark/benchmark.h>

#include <QTableView>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int BOOK_ENTRIES = 10000;

// A wallet whose address book holds 10,000 labelled foreign addresses, built once.
testsupport::HistoryWallet& BookWallet()
{
    static std::unique_ptr<testsupport::HistoryWallet> fixture;
    if (!fixture) {
        EnsureWalletBenchEnv();
        EnsureGuiApplication();
        fixture = std::make_unique<testsupport::HistoryWallet>();
        LOCK(fixture->wallet->cs_wallet);
        for (int i = 0; i < BOOK_ENTRIES; i++) {
            std::vector<unsigned char> id(20);
            for (int b = 0; b < 4; b++)
                id[b] = static_cast<unsigned char>(i >> (8 * b));
            id[19] = 0x5a;
            fixture->wallet->mapAddressBook[CTxDestination(CKeyID(uint160(id)))] =
                "supplier " + std::to_string((i * 7919) % BOOK_ENTRIES);
        }
    }
    return *fixture;
}

void AddressBookPageLoadSort10k(benchmark::State& state)
{
    OptionsModel options;
    WalletModel model(BookWallet().wallet.get(), &options);
    for (auto _ : state) {
        AddressBookPage page(AddressBookPage::ManageAddresses, AddressBookPage::SendingBook);
        page.setModel(model.addressModel());
        benchmark::DoNotOptimize(page.findChild<QTableView*>()->model()->rowCount());
    }
}

// The floor: the wallet's address book copied out under its lock.
void CopyAddressBookOnly10k(benchmark::State& state)
{
    CWallet* wallet = BookWallet().wallet.get();
    for (auto _ : state) {
        std::map<CTxDestination, std::string> copy;
        {
            LOCK(wallet->cs_wallet);
            copy = wallet->mapAddressBook;
        }
        benchmark::DoNotOptimize(copy.size());
    }
}

void OverviewAttach100k(benchmark::State& state)
{
    OptionsModel options;
    WalletModel model(BulkHistoryWallet().wallet.get(), &options);
    for (auto _ : state) {
        OverviewPage page;
        page.setWalletModel(&model);
    }
}

// The floor: every row's order key read once and sorted.
void SortOrderKeysOnly100k(benchmark::State& state)
{
    OptionsModel options;
    WalletModel model(BulkHistoryWallet().wallet.get(), &options);
    TransactionTableModel* table = model.transactionModel();
    for (auto _ : state) {
        std::vector<QString> keys;
        keys.reserve(table->rowCount());
        for (int row = 0; row < table->rowCount(); row++)
            keys.push_back(table->index(row, TransactionTableModel::StatusColumn)
                               .data(Qt::EditRole)
                               .toString());
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

}  // namespace

BENCHMARK(AddressBookPageLoadSort10k)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAddressBookOnly10k)->Unit(benchmark::kMillisecond);
BENCHMARK(OverviewAttach100k)->Unit(benchmark::kMillisecond);
BENCHMARK(SortOrderKeysOnly100k)->Unit(benchmark::kMillisecond);
