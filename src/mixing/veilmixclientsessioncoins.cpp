// Preparing coins for mixing: splitting a value into denominations, making a collateral-sized
// coin, and the conversions between amounts and denomination masks. Every new output pays a key
// reserved from the wallet's pool; the keys leave the pool only once the payment is committed.
#include "mixing/veilmixclientsession.h"

#include "script/standard.h"
#include "util/logging.h"
#include "wallet/wallet.h"

namespace {

// In coins these are 0.04 for a collateral output, 0.01 that a split leaves over, and 0.1 as the
// balance a payment to self must exceed.
constexpr int64_t COLLATERAL_OUTPUT = 4000000LL;
constexpr int64_t SPLIT_LEAVES_AT_LEAST = 1000000LL;
constexpr int SPLIT_MAX_PER_DENOMINATION = 11;
constexpr int64_t RANDOM_PAYMENT_KEEPS = 10000000LL;
constexpr double RANDOM_PAYMENT_SHARE = 0.35;

CScript ScriptOfKey(const CPubKey& pubkey)
{
    return BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
}

// The script of a freshly reserved key; false, logged for the caller, when the pool and the
// default key give none.
bool ReserveScript(CReserveKey& reservekey, CScript& scriptRet, const char* pszCaller)
{
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey)) {
        LogFormatted("%s: Error - no key could be reserved\n", pszCaller);
        return false;
    }
    scriptRet = ScriptOfKey(pubkey);
    return true;
}

}  // namespace

std::vector<int64_t> PlanDenominatedSplit(int64_t nTotalValue, bool fWithCollateral,
                                          int64_t& nLeftRet)
{
    std::vector<int64_t> vAmounts;
    int64_t nValueLeft = nTotalValue;
    if (fWithCollateral) {
        vAmounts.push_back(COLLATERAL_OUTPUT);
        nValueLeft -= COLLATERAL_OUTPUT;
    }
    for (auto it = vecVeilmixDenominations.rbegin(); it != vecVeilmixDenominations.rend(); ++it) {
        int nOutputs = 0;
        // The remainder must stay at 0.01 coin or more, so the planned outputs do not use up the
        // whole total. The cap of 11 passes what is left on to the next denomination.
        while (nValueLeft - *it >= SPLIT_LEAVES_AT_LEAST && nOutputs < SPLIT_MAX_PER_DENOMINATION) {
            vAmounts.push_back(*it);
            nOutputs++;
            nValueLeft -= *it;
            LogFormatted("CreateDenominated1 %d\n", nValueLeft);
        }
        // The inner loop cannot reach zero itself, so this applies when nothing was left to begin
        // with, as with a total of exactly 0.04 coin and a collateral output.
        if (nValueLeft == 0)
            break;
    }
    LogFormatted("CreateDenominated2 %d\n", nValueLeft);
    nLeftRet = nValueLeft;
    return vAmounts;
}

// Splits the value into denominated outputs paid to the wallet's own keys. True means the
// transaction was committed. Each earlier return leaves the reserved keys unkept.
bool CVeilmixClientSession::CreateDenominated(int64_t nTotalValue)
{
    CWallet* pwallet = context.Wallet();
    if (!pwallet)
        return false;
    CReserveKeys reservekeys(pwallet);
    CReserveKey reservekeyChange(pwallet);
    // Without a confirmed collateral-sized coin the split makes one as well, which saves a
    // separate MakeCollateralAmounts transaction.
    const bool fWithCollateral = !pwallet->OwnsCollateralInputs(true);
    int64_t nLeft = 0;
    const std::vector<int64_t> vAmounts = PlanDenominatedSplit(nTotalValue, fWithCollateral, nLeft);

    // Every output's key at once: one top-up of the pool, and one erasure batch on commit.
    std::vector<CPubKey> vKeys;
    // Asks for exactly one key per amount, because the loop below pairs the two lists by index.
    if (!reservekeys.GetReservedKeys(vAmounts.size(), vKeys)) {
        LogFormatted("CreateDenominated: Error - no key could be reserved\n");
        return false;
    }
    std::vector<std::pair<CScript, int64_t>> vecSend;
    for (size_t i = 0; i < vAmounts.size(); i++)
        vecSend.emplace_back(ScriptOfKey(vKeys[i]), vAmounts[i]);

    CWalletTx wtx;
    int64_t nFee = 0;
    int32_t nChangePos = -1;
    std::string strFail;
    if (!pwallet->CreateTransaction(vecSend, wtx, reservekeyChange, nFee, nChangePos, strFail,
                                    nullptr, OUTPUTS_PLAIN)) {
        LogFormatted("CreateDenominated: Error - %s\n", strFail);
        return false;
    }
    if (!pwallet->CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogFormatted("CreateDenominated: CommitTransaction failed!\n");
        return false;
    }
    // Must follow the commit: keys kept earlier would be used up by a payment that then failed.
    // The change key is separate and was handed to CommitTransaction.
    reservekeys.Keep();
    // Starts the spacing that PrepareToJoin checks, giving the new outputs some blocks before the
    // next run.
    nLastSuccessHeight = context.BestHeight();
    LogFormatted("CreateDenominated: tx %s\n", wtx.GetHash().ToString());
    return true;
}

// Pays a single output of 0.04 coin to a key of the wallet, for when PrepareCoins finds no
// collateral-sized coin at all.
bool CVeilmixClientSession::MakeCollateralAmounts()
{
    CWallet* pwallet = context.Wallet();
    if (!pwallet)
        return false;
    // Two reservations, since the collateral output and the change need different keys. The first
    // is kept here after the commit, while the second goes along with CommitTransaction.
    CReserveKey reservekeyCollateral(pwallet);
    CReserveKey reservekeyChange(pwallet);
    CScript scriptCollateral;
    if (!ReserveScript(reservekeyCollateral, scriptCollateral, "MakeCollateralAmounts"))
        return false;
    const std::vector<std::pair<CScript, int64_t>> vecSend = {
        {scriptCollateral, COLLATERAL_OUTPUT}};
    CWalletTx wtx;
    int64_t nFee = 0;
    int32_t nChangePos = -1;
    std::string strFail;
    if (!pwallet->CreateTransaction(vecSend, wtx, reservekeyChange, nFee, nChangePos, strFail,
                                    nullptr, OUTPUTS_PLAIN)) {
        LogFormatted("MakeCollateralAmounts: ONLY_NONDENOMINATED_NOT1000IFMN Error - %s\n",
                     strFail);
        // The second attempt differs only in the kind of coins it may spend. The run fails only
        // when both are refused, and strFail then holds the later reason.
        if (!pwallet->CreateTransaction(vecSend, wtx, reservekeyChange, nFee, nChangePos, strFail,
                                        nullptr, OUTPUTS_NOT_NODE_COLLATERAL)) {
            LogFormatted("MakeCollateralAmounts: ONLY_NOT1000IFMN Error - %s\n", strFail);
            return false;
        }
    }
    LogFormatted("MakeCollateralAmounts: tx %s\n", wtx.GetHash().ToString());
    if (!pwallet->CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogFormatted("MakeCollateralAmounts: CommitTransaction failed!\n");
        return false;
    }
    reservekeyCollateral.Keep();
    nLastSuccessHeight = context.BestHeight();
    return true;
}

bool CVeilmixClientSession::SendRandomPaymentToSelf()
{
    CWallet* pwallet = context.Wallet();
    if (!pwallet)
        return false;
    const int64_t nBalance = pwallet->GetBalance();
    // The draw is taken modulo the balance, and the fallback keeps 0.1 coin back.
    if (nBalance <= RANDOM_PAYMENT_KEEPS)
        return false;
    // At most 32767 units, which is below any balance that passed the check above, so the modulo
    // leaves it unchanged. For a balance of 1 coin and a draw of 20000, the payment is 35000000 +
    // 20000 = 35020000 units.
    const int64_t r = context.RandomBelow(32768);
    int64_t nPayment = static_cast<int64_t>(static_cast<double>(r % nBalance) +
                                            static_cast<double>(nBalance) * RANDOM_PAYMENT_SHARE);
    if (nPayment > nBalance)
        nPayment = static_cast<int64_t>(static_cast<double>(nBalance - RANDOM_PAYMENT_KEEPS));
    CReserveKey reservekey(pwallet);
    CScript script;
    if (!ReserveScript(reservekey, script, "SendRandomPaymentToSelf"))
        return false;
    CWalletTx wtx;
    int64_t nFee = 0;
    int32_t nChangePos = -1;
    std::string strFail;
    if (!pwallet->CreateTransaction({{script, nPayment}}, wtx, reservekey, nFee, nChangePos,
                                    strFail, nullptr, OUTPUTS_DENOMINATED)) {
        LogFormatted("SendRandomPaymentToSelf: Error - %s\n", strFail);
        return false;
    }
    (void)pwallet->CommitTransaction(wtx, reservekey, "tx");
    LogFormatted("SendRandomPaymentToSelf Success: tx %s\n", wtx.GetHash().ToString());
    return true;
}

// Breaks an amount down greedily and returns the mask of the denominations used. A nonzero
// nDenomTarget limits it to the bits set there: 5 allows only indexes 0 and 2. The outputs carry
// empty scripts because they exist only to be passed to the free DenominationBits function.
int32_t CVeilmixClientSession::GetDenominationsByAmount(int64_t nAmount, int32_t nDenomTarget)
{
    std::vector<CTxOut> vout;
    int64_t nValueLeft = nAmount;
    // Testing before decrementing lets the unsigned index run from the last entry down to 0
    // without wrapping round.
    for (size_t k = vecVeilmixDenominations.size(); k-- > 0;) {
        const int64_t nDenom = vecVeilmixDenominations[k];
        if (nDenomTarget != 0 && !(nDenomTarget & (1 << k)))
            continue;
        int nOutputs = 0;
        // Unlike PlanDenominatedSplit, this may use the amount up completely. The limit still
        // comes to 11 outputs, as the count is tested before each one is added.
        while (nValueLeft - nDenom >= 0 && nOutputs <= 10) {
            vout.emplace_back(nDenom, CScript());
            nValueLeft -= nDenom;
            nOutputs++;
        }
        LogFormatted("GetDenominationsByAmount --- %d nOutputs %d\n", nDenom, nOutputs);
    }
    return ::DenominationBits(vout, false, context);
}

// Builds outputs from the amounts in reverse order and, unlike the two neighbouring methods,
// passes true as the second argument of the free function.
int32_t CVeilmixClientSession::RandomDenominationOfAmounts(const std::vector<int64_t>& vAmounts)
{
    std::vector<CTxOut> vout;
    for (auto it = vAmounts.rbegin(); it != vAmounts.rend(); ++it)
        vout.emplace_back(*it, CScript());
    return ::DenominationBits(vout, true, context);
}

// Copies the entries into plain CTxOut objects for the shared function. The leading :: is needed,
// since the bare name would find this class's own member first.
int32_t CVeilmixClientSession::DenominationBits(const std::vector<CVeilmixEntryOutput>& vout)
{
    return ::DenominationBits(std::vector<CTxOut>(vout.begin(), vout.end()), false, context);
}
