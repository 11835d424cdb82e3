// Coin control on a wallet of 10,000 spendable outputs: building the dialog's tree beside the
// wallet model's grouped outputs alone, the summary of 1,000 selected outputs beside looking
// those outputs up alone, and "(un)select all" both ways.
#include "qt/coincontroldialog.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "support/history_fixture.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

// Must stay a multiple of OUTPUTS_PER_TX: the division gives the number of transactions, 10000 /
// 500 = 20, and a remainder would be dropped, leaving fewer outputs than the benchmark names
// promise.
constexpr int SPENDABLE_OUTPUTS = 10000;
constexpr int OUTPUTS_PER_TX = 500;
// Must not exceed SPENDABLE_OUTPUTS, since it is used as an offset from outpoints.begin(). The
// first 1,000 entries are all the outputs of the first two transactions.
constexpr size_t SELECTED_OUTPUTS = 1000;

// The outpoints are in order of transaction, then output index: entry 1234 is output 234 of the
// third transaction (1234 = 2 * 500 + 234).
struct CoinWallet
{
    std::unique_ptr<testsupport::HistoryWallet> fixture;
    std::vector<COutPoint> outpoints;
};

// The history wallet and 10,000 more outputs of its receiving key, built once, 5 blocks deep.
CoinWallet& ManyCoinsWallet()
{
    // Static, because the library may run a benchmark function several times to settle its
    // iteration count, and every benchmark here shares the wallet. The null fixture marks it as
    // not built yet.
    static CoinWallet coins;
    if (!coins.fixture) {
        EnsureWalletBenchEnv();
        EnsureGuiApplication();
        coins.fixture = std::make_unique<testsupport::HistoryWallet>();
        testsupport::HistoryWallet& f = *coins.fixture;
        std::vector<CTransaction> vtx;
        for (int t = 0; t < SPENDABLE_OUTPUTS / OUTPUTS_PER_TX; t++) {
            std::vector<std::pair<CScript, int64_t>> vOut;
            // Amounts run from COIN to COIN + 9999 without a repeat: output 3 of transaction 2
            // pays COIN + 1003.
            for (int i = 0; i < OUTPUTS_PER_TX; i++)
                vOut.emplace_back(testsupport::HistoryWallet::Pay(f.kRecv),
                                  COIN + t * OUTPUTS_PER_TX + i);
            vtx.push_back(testsupport::HistoryWallet::Make({}, vOut, 5000 + t));
        }
        const uint256 hashBlock = f.chain.AddBlock(vtx, 1650000000).GetHash();
        for (int h = 0; h < 5; h++)
            (void)f.chain.AddBlock({}, 1650000100 + h);
        // Held over the whole insertion, cs_main before cs_wallet.
        LOCK2(cs_main, f.wallet->cs_wallet);
        for (size_t t = 0; t < vtx.size(); t++) {
            // The entry's block, position and times are filled in by hand from the block added
            // above. The order positions, 1000000 to 1000019, follow the order of vtx.
            CWalletTx wtx(f.wallet.get(), vtx[t]);
            wtx.hashBlock = hashBlock;
            wtx.nIndex = static_cast<int>(t);
            wtx.nTimeReceived = 1650000000;
            wtx.nOrderPos = 1000000 + static_cast<int64_t>(t);
            (void)f.wallet->AddToWallet(wtx, true);
            for (int i = 0; i < OUTPUTS_PER_TX; i++)
                coins.outpoints.emplace_back(vtx[t].GetHash(), i);
        }
    }
    // The rounds warning would ask the user: these benchmarks select without mixing.
    CoinControlDialog::coinSelection->Reset();
    // The selection and the recipient amounts are static members shared by all dialogs, so they
    // are set on each call, not just when the wallet is built. Otherwise one benchmark would start
    // from what another left.
    CoinControlDialog::coinSelection->fUseVeilmix = false;
    CoinControlDialog::recipientAmounts = {COIN};
    return coins;
}

// Each pass pays for constructing and destroying a dialog as well as for setModel; the wallet
// model is made once, outside the timing.
void CoinControlTreeBuild10k(benchmark::State& state)
{
    CoinWallet& coins = ManyCoinsWallet();
    OptionsModel options;
    WalletModel model(coins.fixture->wallet.get(), &options);
    for (auto _ : state) {
        CoinControlDialog dialog;
        dialog.setModel(&model);
    }
}

// The floor: the wallet model's grouped spendable outputs alone.
void GroupedSpendableOutputsOnly10k(benchmark::State& state)
{
    CoinWallet& coins = ManyCoinsWallet();
    OptionsModel options;
    WalletModel model(coins.fixture->wallet.get(), &options);
    for (auto _ : state) {
        QMap<QString, std::vector<CSpendableOutput>> grouped;
        // A false return leaves nothing worth timing, so the run is reported as an error.
        if (!model.groupedSpendableOutputs(grouped)) {
            state.SkipWithError("the wallet's locks were busy");
            break;
        }
        benchmark::DoNotOptimize(grouped.size());
    }
}

void CoinControlUpdateLabels1000(benchmark::State& state)
{
    CoinWallet& coins = ManyCoinsWallet();
    OptionsModel options;
    WalletModel model(coins.fixture->wallet.get(), &options);
    // Filled directly rather than through the tree. The dialog below gets no model, so no tree is
    // built and the loop times the summary alone.
    CoinControlDialog::coinSelection->setSelected.insert(
        coins.outpoints.begin(), coins.outpoints.begin() + SELECTED_OUTPUTS);
    CoinControlDialog dialog;
    for (auto _ : state)
        CoinControlDialog::updateLabels(&model, &dialog);
    CoinControlDialog::coinSelection->setSelected.clear();
}

// The floor: the 1,000 selected outputs looked up alone.
void OutputsForOutpointsOnly1000(benchmark::State& state)
{
    CoinWallet& coins = ManyCoinsWallet();
    OptionsModel options;
    WalletModel model(coins.fixture->wallet.get(), &options);
    // The same outpoints the label benchmark selects, so the two times can be compared.
    const std::vector<COutPoint> selected(coins.outpoints.begin(),
                                          coins.outpoints.begin() + SELECTED_OUTPUTS);
    for (auto _ : state) {
        std::vector<CSpendableOutput> outputs;
        if (!model.outputsForOutpoints(selected, outputs))
            state.SkipWithError("the wallet was busy");
        benchmark::DoNotOptimize(outputs.size());
    }
}

// One press checks every output, the next unchecks them all.
void CoinControlSelectAll10k(benchmark::State& state)
{
    CoinWallet& coins = ManyCoinsWallet();
    OptionsModel options;
    WalletModel model(coins.fixture->wallet.get(), &options);
    CoinControlDialog dialog;
    dialog.setModel(&model);
    // Found by object name; findChild gives null if the form has no such button, and the clicks
    // below would then crash.
    QPushButton* button = dialog.findChild<QPushButton*>(QStringLiteral("pushButtonSelectAll"));
    for (auto _ : state) {
        // Two clicks per pass return the selection to empty, so every pass starts alike. The
        // reported time covers both.
        button->click();
        button->click();
    }
    CoinControlDialog::coinSelection->setSelected.clear();
}

}  // namespace

BENCHMARK(CoinControlTreeBuild10k)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupedSpendableOutputsOnly10k)->Unit(benchmark::kMillisecond);
BENCHMARK(CoinControlUpdateLabels1000)->Unit(benchmark::kMillisecond);
BENCHMARK(OutputsForOutpointsOnly1000)->Unit(benchmark::kMillisecond);
BENCHMARK(CoinControlSelectAll10k)->Unit(benchmark::kMillisecond);
