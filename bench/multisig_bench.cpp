// Pasting a raw transaction of 100 inputs into the multisig window (decoding it and rebuilding
// 100 input rows, each looking its previous transaction up, and the output rows) beside decoding
// the same text alone, the floor.
#include "qt/multisigdialog.h"
#include "qt/multisigtx.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "../test/support/testchain.h"
#include "key/ecc.h"
#include "key/key.h"
#include "script/standard.h"
#include "support/gui_application.h"
#include "wallet/wallet.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>

#include <memory>

namespace {

// Times the multisig dialog taking in a pasted transaction, and the decoding of that text by
// itself. Both benchmarks share one fixture, whose wallet sees a test chain holding the funding
// transaction that the pasted inputs spend, so the dialog's lookups have something to find.
constexpr int INPUTS = 100;

struct PasteFixture
{
    KeyContextsHandle contexts;
    CTestChain chain;
    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    QString raw;

    PasteFixture()
    {
        wallet = std::make_unique<CWallet>();
        wallet->SetChainView(&chain);
        CPubKey key;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            key = wallet->GenerateNewKey();
        }
        CTransaction funding;
        funding.vin.emplace_back(uint256(std::string("fe")), 0, CScript() << OP_1);
        // One transaction carries all 100 outputs, so the inputs of the spend differ only in their
        // index, 0 to 99.
        for (int i = 0; i < INPUTS; i++)
            funding.vout.emplace_back(COIN, BuildScriptForDestination(key.GetKeyId()));
        chain.AddBlock({funding}, 1600000000);
        CTransaction spend;
        for (int i = 0; i < INPUTS; i++)
            spend.vin.emplace_back(funding.GetHash(), static_cast<uint32_t>(i));
        // Spends 100 coins and pays out 99, leaving one coin as the fee.
        spend.vout.emplace_back(INPUTS * COIN - COIN, BuildScriptForDestination(key.GetKeyId()));
        raw = EncodeRawTransaction(spend);
        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(wallet.get(), options.get());
    }
};

PasteFixture& Fixture()
{
    // Never deleted, so the Qt models and the wallet are not torn down during process exit. The
    // application object must exist before they are built.
    static PasteFixture* fixture = nullptr;
    if (!fixture) {
        EnsureGuiApplication();
        fixture = new PasteFixture();
    }
    return *fixture;
}

void BM_MultisigPaste100Inputs(benchmark::State& state)
{
    PasteFixture& f = Fixture();
    MultisigDialog dialog;
    dialog.setModel(f.model.get());
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("transaction"));
    for (auto _ : state) {
        field->setText(f.raw);
        state.PauseTiming();
        // Qt signals a text change only when the text differs, so without emptying the field the
        // next setText of the same string would trigger no work. Clearing is kept out of the
        // timing.
        field->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MultisigPaste100Inputs)->Unit(benchmark::kMillisecond);

void BM_MultisigDecode100Inputs(benchmark::State& state)
{
    PasteFixture& f = Fixture();
    for (auto _ : state) {
        // A fresh transaction each round, so no decode starts from the inputs of the one before.
        CTransaction tx;
        benchmark::DoNotOptimize(DecodeRawTransaction(f.raw, tx));
    }
}
BENCHMARK(BM_MultisigDecode100Inputs)->Unit(benchmark::kMillisecond);

}  // namespace
