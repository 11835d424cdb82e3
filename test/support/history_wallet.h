// A wallet whose history holds every kind and state of row the GUI shows, on the in-test chain
// and without a file: receives, sends with change, a multisig receive, payments to self, the
// four mixing kinds, a mixed-funds send, generated coins mature, immature and orphaned, a
// conflicted transaction, two open ones, an offline one, a watch-only receive; an address book
// with awkward labels and two stealth addresses. The fixture holds the key library's contexts
// while it lives.
// AddBulkHistory adds many plain payments for the benchmarks.
#pragma once

#include "chain/base58check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "key/stealth.h"
#include "script/standard.h"
#include "testchain.h"
#include "util/amount.h"
#include "util/timedata.h"
#include "wallet/wallet.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class HistoryWallet
{
public:
    // First member: the keys below need the contexts while the fixture lives.
    KeyContextsHandle keyContexts;
    // Keys of the wallet: receiving (labelled), change (no label), self (labelled), three
    // multisig keys; a watched foreign key; two foreign keys (labelled).
    CKeyID kRecv, kChange, kSelf, kM1, kM2, kM3, kWatch, kForeign1, kForeign2;
    CScript scriptMultisig;
    CStealthAddress sxOwn, sxForeign;

    CTestChain chain;
    std::unique_ptr<CWallet> wallet;
    // Transaction name -> hash.
    std::map<std::string, uint256> tx;
    int64_t nNow = 0;

    // Labels chosen to trip HTML, CSV and spreadsheets.
    static std::string LabelRecv() { return "Bob \"the\" builder, <b>bold</b>"; }
    static std::string LabelSelf() { return "Zo\xc3\xab's na\xc3\xafve piggy bank"; }
    static std::string LabelForeign1() { return "=SUM(A1)\nsecond line"; }
    static std::string LabelForeign2() { return "Shop & Co"; }

    static std::string Address(const CKeyID& key)
    {
        return CBase58Address(CTxDestination(key)).ToString();
    }
    static CScript Pay(const CKeyID& key) { return BuildScriptForDestination(CTxDestination(key)); }

    HistoryWallet()
    {
        nNow = GetPeerAdjustedTime();
        wallet = std::make_unique<CWallet>();
        wallet->SetChainView(&chain);
        LOCK2(cs_main, wallet->cs_wallet);
        kRecv = wallet->GenerateNewKey().GetKeyId();
        kChange = wallet->GenerateNewKey().GetKeyId();
        kSelf = wallet->GenerateNewKey().GetKeyId();
        const CPubKey pM1 = wallet->GenerateNewKey();
        const CPubKey pM2 = wallet->GenerateNewKey();
        const CPubKey pM3 = wallet->GenerateNewKey();
        kM1 = pM1.GetKeyId();
        kM2 = pM2.GetKeyId();
        kM3 = pM3.GetKeyId();
        scriptMultisig = BuildMultisigScript(2, {pM1, pM2, pM3});
        kWatch = ForeignKey();
        (void)wallet->AddWatchScript(Pay(kWatch));
        kForeign1 = ForeignKey();
        kForeign2 = ForeignKey();
        wallet->mapAddressBook[CTxDestination(kRecv)] = LabelRecv();
        wallet->mapAddressBook[CTxDestination(kSelf)] = LabelSelf();
        wallet->mapAddressBook[CTxDestination(kForeign1)] = LabelForeign1();
        wallet->mapAddressBook[CTxDestination(kForeign2)] = LabelForeign2();
        wallet->mapAddressBook[CTxDestination(kWatch)] = "watched";
        std::string strError;
        (void)wallet->NewStealthAddress(strError, "own stealth", sxOwn);
        (void)wallet->AddStealthAddress(sxOwn);
        (void)wallet->NewStealthAddress(strError, "Carol's <stealth>", sxForeign);
        sxForeign.scan_privkey.clear();
        sxForeign.spend_privkey.clear();
        (void)wallet->AddStealthAddress(sxForeign);
        BuildHistory();
    }

    static CKeyID ForeignKey()
    {
        CSecretKey key;
        key.GenerateNew(true);
        return key.GetPubKey().GetKeyId();
    }

    const CWalletTx& Wtx(const std::string& name) const
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(tx.at(name));
    }

    // A transaction spending the inputs (a foreign one when none) into the outputs.
    static CTransaction Make(const std::vector<COutPoint>& vIn,
                             const std::vector<std::pair<CScript, int64_t>>& vOut, uint32_t nSeed)
    {
        CTransaction t;
        t.nTime = 1600000000 + nSeed;
        if (vIn.empty())
            t.vin.emplace_back(uint256(std::string("fe")), nSeed, CScript() << OP_1);
        for (const COutPoint& prevout : vIn)
            t.vin.emplace_back(prevout.hash, prevout.n, CScript() << OP_1);
        for (const auto& out : vOut)
            t.vout.emplace_back(out.second, out.first);
        return t;
    }

    // Records the transaction in the wallet as a loaded file would (in memory, no notice).
    uint256 Add(const std::string& name, const CTransaction& t, const uint256& hashBlock,
                const std::map<std::string, std::string>& values = {}, int64_t nAge = 3600)
    {
        CWalletTx wtx(wallet.get(), t);
        wtx.hashBlock = hashBlock;
        wtx.nIndex = hashBlock == 0 ? -1 : 0;
        wtx.nTimeReceived = static_cast<uint32_t>(nNow - nAge);
        wtx.nTimeSmart = wtx.nTimeReceived;
        wtx.nOrderPos = static_cast<int64_t>(tx.size());
        for (const auto& value : values)
            wtx.mapValue[value.first] = value.second;
        const uint256 hash = t.GetHash();
        (void)wallet->AddToWallet(wtx, true);
        tx[name] = hash;
        return hash;
    }

    COutPoint Out(const std::string& name, uint32_t n) const { return COutPoint(tx.at(name), n); }

private:
    uint256 BlockOf(const std::vector<CTransaction>& vtx, uint32_t nTime)
    {
        return chain.AddBlock(vtx, nTime).GetHash();
    }

    CTransaction Coinbase(const CKeyID& key, int64_t nValue, uint32_t nSeed)
    {
        CTransaction t;
        t.nTime = 1600000000 + nSeed;
        t.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_2);
        t.vin[0].prevout.SetNull();
        t.vout.emplace_back(nValue, Pay(key));
        return t;
    }

    CTransaction Coinstake(const COutPoint& in, int64_t nOut1, int64_t nOut2, uint32_t nSeed)
    {
        CTransaction t =
            Make({in}, {{CScript(), 0}, {Pay(kRecv), nOut1}, {Pay(kRecv), nOut2}}, nSeed);
        return t;
    }

    void BuildHistory()
    {
        const int64_t mill = COIN / 1000;
        (void)BlockOf({}, 1600000000);  // genesis
        // Height 1.
        const CTransaction receive =
            Make({}, {{Pay(kRecv), 10 * COIN}, {Pay(ForeignKey()), COIN}}, 1);
        const CTransaction multisig = Make({}, {{scriptMultisig, 3 * COIN}}, 2);
        const CTransaction receive2 = Make({}, {{Pay(kRecv), 20 * COIN}}, 3);
        const CTransaction denomsource =
            Make({}, {{Pay(kSelf), 1000010000}, {Pay(kSelf), 1000010000}}, 4);
        const CTransaction stakesource =
            Make({}, {{Pay(kRecv), 40 * COIN}, {Pay(kRecv), 40 * COIN}}, 5);
        const CTransaction coinbaseMature = Coinbase(kRecv, 50 * COIN, 6);
        const CTransaction watchReceive = Make({}, {{Pay(kWatch), 7 * COIN}}, 7);
        const uint256 h1 = BlockOf(
            {coinbaseMature, receive, multisig, receive2, denomsource, stakesource, watchReceive},
            1600000100);
        Add("receive", receive, h1);
        Add("multisig", multisig, h1, {{"from", "Alice"}});
        Add("receive2", receive2, h1);
        Add("denomsource", denomsource, h1);
        Add("stakesource", stakesource, h1);
        Add("coinbase_mature", coinbaseMature, h1);
        Add("watchreceive", watchReceive, h1);

        // Height 2: a send with change and a mature stake.
        const CTransaction send = Make(
            {Out("receive", 0)}, {{Pay(kForeign1), 5 * COIN}, {Pay(kChange), 5 * COIN - mill}}, 8);
        const CTransaction stakeMature = Coinstake(Out("stakesource", 0), 21 * COIN, 20 * COIN, 9);
        const uint256 h2 = BlockOf({send, stakeMature}, 1600000200);
        Add("send", send, h2);
        Add("coinstake_mature", stakeMature, h2);

        // Height 3: a payment to self; two foreign outputs after the change output.
        const CTransaction self = Make(
            {Out("multisig", 0)}, {{Pay(kSelf), 2 * COIN}, {Pay(kChange), 98 * COIN / 100}}, 10);
        const CTransaction sendtwo =
            Make({Out("send", 1)},
                 {{Pay(kChange), COIN}, {Pay(kForeign1), COIN}, {Pay(kForeign2), 2 * COIN}}, 11);
        const uint256 h3 = BlockOf({self, sendtwo}, 1600000300);
        Add("self", self, h3);
        Add("sendtwo", sendtwo, h3);

        (void)BlockOf({}, 1600000400);
        // Height 5: the mixing kinds, a mixed-funds send, a transaction with foreign inputs.
        const CTransaction denominate =
            Make({Out("denomsource", 0), COutPoint(uint256(std::string("fd")), 0)},
                 {{Pay(kRecv), 1000010000}, {Pay(ForeignKey()), 1000010000}}, 12);
        const CTransaction collateralpay =
            Make({Out("denomsource", 1)}, {{Pay(kSelf), 1000010000 - 1000000}}, 13);
        const CTransaction makecollaterals =
            Make({Out("self", 0)}, {{Pay(kSelf), 3000000}, {Pay(kChange), 195990000}}, 14);
        const CTransaction createdenoms =
            Make({Out("receive2", 0)}, {{Pay(kSelf), 10000100}, {Pay(kChange), 1989998900}}, 15);
        const CTransaction vmsend =
            Make({Out("sendtwo", 0)}, {{Pay(kForeign2), 90 * COIN / 100}}, 16);
        const CTransaction other =
            Make({Out("coinbase_mature", 0), COutPoint(uint256(std::string("fc")), 1)},
                 {{Pay(ForeignKey()), 60 * COIN}}, 17);
        const uint256 h5 = BlockOf(
            {denominate, collateralpay, makecollaterals, createdenoms, vmsend, other}, 1600000500);
        Add("denominate", denominate, h5);
        Add("collateralpay", collateralpay, h5);
        Add("makecollaterals", makecollaterals, h5);
        Add("createdenoms", createdenoms, h5);
        Add("vmsend", vmsend, h5, {{"VM", "1"}});
        Add("other", other, h5);

        for (int h = 6; h < 12; h++)
            (void)BlockOf({}, 1600000000 + 100 * h);
        // Height 12: confirming (8 deep at the end).
        const CTransaction confirming = Make({}, {{Pay(kRecv), 4 * COIN}}, 18);
        Add("confirming", confirming, BlockOf({confirming}, 1600001200));
        for (int h = 13; h < 15; h++)
            (void)BlockOf({}, 1600000000 + 100 * h);
        // Height 15: an immature coinbase; height 17: an immature stake nobody asked for.
        const CTransaction coinbaseImmature = Coinbase(kRecv, 50 * COIN, 19);
        Add("coinbase_immature", coinbaseImmature, BlockOf({coinbaseImmature}, 1600001500));
        (void)BlockOf({}, 1600001600);
        const CTransaction stakeImmature =
            Coinstake(Out("stakesource", 1), 21 * COIN, 20 * COIN, 20);
        const uint256 h17 = BlockOf({stakeImmature}, 1600001700);
        Add("coinstake_immature", stakeImmature, h17, {}, 7200);
        WITH_LOCK(wallet->cs_wallet, wallet->mapRequestCount[h17] = 0);
        (void)BlockOf({}, 1600001800);
        (void)BlockOf({}, 1600001900);
        // Height 20, then taken off the main chain: an orphaned stake.
        const CTransaction stakeOrphan = Coinstake(Out("receive", 1), COIN, COIN, 21);
        const uint256 h20 = BlockOf({stakeOrphan}, 1600002000);
        (void)chain.DisconnectTip();
        Add("coinstake_orphan", stakeOrphan, h20);
        const CTransaction coinbaseOrphan = Coinbase(kRecv, 50 * COIN, 22);
        Add("coinbase_orphan", coinbaseOrphan, h20);

        // Best height 19. Unconfirmed: in the memory pool, or nowhere (conflicted).
        const CTransaction conflicted = Make({}, {{Pay(kRecv), COIN}}, 23);
        Add("conflicted", conflicted, uint256());
        CTransaction openblock = Make({}, {{Pay(kRecv), 2 * COIN}}, 24);
        openblock.nLockTime = 19 + 50;
        openblock.vin[0].nSequence = 0;
        CTransaction opendate = Make({}, {{Pay(kRecv), 3 * COIN}}, 25);
        opendate.nLockTime = 4000000000u;
        opendate.vin[0].nSequence = 0;
        const CTransaction offline = Make({}, {{Pay(kRecv), 5 * COIN}}, 26);
        const CTransaction unconfirmed = Make({}, {{Pay(kRecv), 6 * COIN}}, 27);
        for (const CTransaction* p :
             std::vector<const CTransaction*>{&openblock, &opendate, &offline, &unconfirmed})
            chain.mapPool[p->GetHash()] = *p;
        Add("openblock", openblock, uint256());
        Add("opendate", opendate, uint256());
        Add("offline", offline, uint256());
        WITH_LOCK(wallet->cs_wallet, wallet->mapRequestCount[tx["offline"]] = 0);
        Add("unconfirmed", unconfirmed, uint256(), {}, 0);
    }
};

// Adds nTx plain payments (received, then every third one sent on) in blocks of 1,000 on top of
// the chain: the history of a long-used wallet.
inline void AddBulkHistory(CWallet& wallet, CTestChain& chain, const CKeyID& keyOwn, int nTx)
{
    const CScript scriptOwn = BuildScriptForDestination(CTxDestination(keyOwn));
    const CScript scriptForeign = CScript()
                                  << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x42)
                                  << OP_EQUALVERIFY << OP_CHECKSIG;
    LOCK2(cs_main, wallet.cs_wallet);
    std::vector<CTransaction> vBlock;
    std::vector<CWalletTx> vPending;
    uint256 hashPrevReceive;
    for (int i = 0; i < nTx; i++) {
        CTransaction t;
        t.nTime = 1650000000 + i;
        if (i % 3 == 2 && hashPrevReceive != 0) {
            t.vin.emplace_back(hashPrevReceive, 0, CScript() << OP_1);
            t.vout.emplace_back(COIN / 2, scriptForeign);
            t.vout.emplace_back(COIN / 2 - 10000, scriptOwn);
        } else {
            t.vin.emplace_back(uint256(std::string("ee")), static_cast<uint32_t>(i),
                               CScript() << OP_1);
            t.vout.emplace_back(COIN, scriptOwn);
            hashPrevReceive = t.GetHash();
        }
        vBlock.push_back(t);
        CWalletTx wtx(&wallet, t);
        wtx.nTimeReceived = static_cast<uint32_t>(t.nTime);
        wtx.nOrderPos = 1000000 + i;
        vPending.push_back(wtx);
        if (vBlock.size() == 1000 || i + 1 == nTx) {
            const uint256 hashBlock = chain.AddBlock(vBlock, 1650000000 + i).GetHash();
            for (CWalletTx& pending : vPending) {
                pending.hashBlock = hashBlock;
                pending.nIndex = 0;
                (void)wallet.AddToWallet(pending, true);
            }
            vBlock.clear();
            vPending.clear();
        }
    }
}

}  // namespace testsupport
