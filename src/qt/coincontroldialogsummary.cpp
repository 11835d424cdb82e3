// The static side of coin control: the shared selection and amounts, and the estimate of the
// transaction the selection would make, written into labels found by name in either dialog.
#include "qt/coincontroldialog.h"

#include "key/pubkey.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/tavrinunits.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "util/logging.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The function-local static is built on the first call and lives until the program ends, so the
// shared pointer can be set while statics are still being initialized. Nobody may delete what it
// points to, and calling this again would empty the one selection everybody shares.
CCoinSelection* MakeResetSelection()
{
    static CCoinSelection selection;
    selection.Reset();
    return &selection;
}

// Three rules share this limit: a smaller recipient amount sets the low output warning, smaller
// change turns red, and only change below it can be folded into the fee.
constexpr CAmount LOW_OUTPUT_LIMIT = 1000000;
constexpr CAmount SWIFTLOCK_MIN_FEE = 1000000;
constexpr double FREE_PRIORITY_LIMIT = 230400000.0;
constexpr CAmount SMALL_CHANGE_FEE_LIMIT = 100000;
// Added once per output in the size estimate and taken off again when no change is left, so both
// places must use the same figure.
constexpr unsigned int OUTPUT_BYTES = 34;
constexpr unsigned int UNCOMPRESSED_PENALTY = 29;
constexpr unsigned int RED_BYTES = 10000;
constexpr double RED_PRIORITY = 576000.0;

// The script of the placeholder outputs: one push of 24 zero bytes, 25 bytes in all.
CScript PlaceholderScript()
{
    // With 8 bytes for the value and 1 for the script length, such an output comes to 34 bytes,
    // the same as OUTPUT_BYTES.
    CScript script;
    script << std::vector<unsigned char>(24, 0);
    return script;
}

// A change output of this value would be dust at the relay fee the summary assumes.
bool IsDustChange(CAmount nChange)
{
    // The divisor is 3 * (34 + 148) = 546. Change of 54599 gives 99998 and is dust; 54600 gives
    // 100000 and is kept. Multiplying before dividing keeps the integer division from losing the
    // small amounts.
    return nChange * 1000 / (3 * (static_cast<CAmount>(OUTPUT_BYTES) + 148)) <= 99999;
}

// The defaults are also the reading for an empty selection: zero figures and no priority text.
struct Estimate
{
    CAmount nPayTotal = 0;
    bool fDust = false;
    int nQuantity = 0;
    CAmount nAmount = 0;
    unsigned int nBytes = 0;
    double dPriority = 0;
    QString strPriority;
    CAmount nFee = 0;
    CAmount nAfterFee = 0;
    // Negative when the selected coins do not cover the payments plus the fee; updateLabels turns
    // that into the insufficient funds notice.
    CAmount nChange = 0;
};

// Folds change the wallet would not keep into the fee.
void FoldChange(Estimate& e, const CCoinSelection& selection)
{
    // From here on nAmount = nPayTotal + nFee + nChange must hold: each branch below only moves
    // value between fee and change. A negative result passes through all of them untouched.
    e.nChange = e.nAmount - e.nFee - e.nPayTotal;
    if (e.nChange > 0 && selection.fUseVeilmix) {
        e.nFee += e.nChange;
        e.nChange = 0;
    } else {
        // Small change comes with a fee of at least SMALL_CHANGE_FEE_LIMIT. With a fee of 10000
        // and change of 500000, the fee rises to 100000 and the change drops to 410000. Change
        // that is itself below 100000 goes to the fee whole.
        if (e.nFee < SMALL_CHANGE_FEE_LIMIT && e.nChange > 0 && e.nChange < LOW_OUTPUT_LIMIT) {
            if (e.nChange < SMALL_CHANGE_FEE_LIMIT) {
                e.nFee += e.nChange;
                e.nChange = 0;
            } else {
                e.nChange = e.nChange + e.nFee - SMALL_CHANGE_FEE_LIMIT;
                e.nFee = SMALL_CHANGE_FEE_LIMIT;
            }
        }
        // Runs after the step above because that step can shrink change into dust: a fee of 10000
        // with change of 100000 becomes 100000 and 10000, and the 10000 then joins the fee, making
        // 110000.
        if (e.nChange > 0 && e.nChange < LOW_OUTPUT_LIMIT && IsDustChange(e.nChange)) {
            e.nFee += e.nChange;
            e.nChange = 0;
        }
    }
    // The size counted a change output in advance. It goes when change was folded away or came out
    // at exactly zero; the fee stays as computed from the larger size.
    if (e.nChange == 0)
        e.nBytes -= OUTPUT_BYTES;
}

// False (and no estimate) while the wallet is busy.
bool ComputeEstimate(const WalletModel* model, Estimate& e)
{
    const CCoinSelection& selection = *CoinControlDialog::coinSelection;
    CTransaction scratch;
    // Amounts of zero or less get no placeholder output. The scratch transaction serves only to
    // show minimumSendFee the values being paid.
    for (const CAmount amount : CoinControlDialog::recipientAmounts) {
        e.nPayTotal += amount;
        if (amount > 0) {
            if (amount < LOW_OUTPUT_LIMIT)
                e.fDust = true;
            scratch.vout.emplace_back(amount, PlaceholderScript());
        }
    }

    const std::vector<COutPoint> outpoints(selection.setSelected.begin(),
                                           selection.setSelected.end());
    std::vector<CSpendableOutput> outputs;
    if (!model->outputsForOutpoints(outpoints, outputs))
        return false;
    unsigned int nInputBytes = 0;
    unsigned int nUncompressed = 0;
    double dInputPriority = 0;
    CoinControlDialog::InputBytesCache inputSizes;
    for (const CSpendableOutput& out : outputs) {
        const CTxOut& txout = out.tx->vout[out.i];
        e.nQuantity++;
        e.nAmount += txout.nValue;
        // Each coin weighs its value times one more than its depth: 100000000 at depth 9 adds
        // 1000000000. Converting to double first keeps the product from overflowing an integer.
        dInputPriority += static_cast<double>(txout.nValue) * (out.nDepth + 1);
        const unsigned int nIn =
            CoinControlDialog::inputBytes(model, txout.scriptPubKey, &inputSizes);
        nInputBytes += nIn;
        // Recognizes an uncompressed key by the size inputBytes returns, so the 180 here and there
        // must change together.
        if (nIn == 180)
            nUncompressed++;
    }
    // Still a success, so that updateLabels clears the old figures to zero. The payment total and
    // low output flag are already set and stay valid without any inputs.
    if (e.nQuantity == 0)
        return true;

    const unsigned int nOutputs = CoinControlDialog::recipientAmounts.isEmpty()
                                      ? 2
                                      : CoinControlDialog::recipientAmounts.size() + 1;
    // One output per recipient plus one for change, or two when no recipients are listed. One
    // 148-byte input and two outputs make 148 + 68 + 10 = 226 bytes.
    e.nBytes = nInputBytes + nOutputs * OUTPUT_BYTES + 10;
    // Inputs are left out of the divisor except for the penalty on uncompressed keys. The 226-byte
    // case divides by 78, so a weight of 1000000000 gives about 12820513, "medium"; with an
    // uncompressed key it divides by 107.
    const unsigned int nDivisor = e.nBytes - nInputBytes + UNCOMPRESSED_PENALTY * nUncompressed;
    e.dPriority = dInputPriority / nDivisor;
    e.strPriority = CoinControlDialog::priorityText(e.dPriority);

    // The rate is charged per started 1000 bytes: 226 bytes cost it once, and exactly 1000 bytes
    // already cost it twice.
    e.nFee = nPayTxFee.load() * (1 + static_cast<CAmount>(e.nBytes) / 1000);
    if (selection.fUseSwiftlock && e.nFee < SWIFTLOCK_MIN_FEE)
        e.nFee = SWIFTLOCK_MIN_FEE;
    const CAmount nMinFee =
        WalletModel::minimumSendFee(scratch, e.nBytes, e.dPriority > FREE_PRIORITY_LIMIT);
    e.nFee = std::max(e.nFee, nMinFee);

    // Without a payment there is nothing to measure change against, so change stays zero and the
    // size keeps its change output.
    if (e.nPayTotal > 0)
        FoldChange(e, selection);
    // A fee larger than the selected coins shows as zero rather than as a negative amount.
    e.nAfterFee = std::max<CAmount>(e.nAmount - e.nFee, 0);
    return true;
}

// Searches all descendants by object name and gives null when there is no such label. The helpers
// below then do nothing, so a dialog may lack some labels, but a renamed label silently stops
// updating.
QLabel* SummaryLabel(QDialog* dialog, const char* pszName)
{
    return dialog->findChild<QLabel*>(QString::fromLatin1(pszName));
}

void SetLabel(QDialog* dialog, const char* pszName, const QString& text)
{
    if (QLabel* label = SummaryLabel(dialog, pszName))
        label->setText(text);
}

void SetStyle(QDialog* dialog, const char* pszName, bool fRed)
{
    // The empty style sheet takes the red off again and returns the label to its inherited look.
    if (QLabel* label = SummaryLabel(dialog, pszName))
        label->setStyleSheet(fRed ? QStringLiteral("color:red;") : QString());
}

void SetToolTips(QDialog* dialog, const char* pszValue, const char* pszText, const QString& tip)
{
    if (QLabel* label = SummaryLabel(dialog, pszValue))
        label->setToolTip(tip);
    if (QLabel* label = SummaryLabel(dialog, pszText))
        label->setToolTip(tip);
}

void SetEnabled(QDialog* dialog, const char* pszName, bool fEnabled)
{
    if (QLabel* label = SummaryLabel(dialog, pszName))
        label->setEnabled(fEnabled);
}

// Rewritten on each update because the limit is spelled out in the current display unit, which can
// change between updates.
void WriteToolTips(QDialog* dialog, int unit)
{
    const QString x = TavrinUnits::formatWithName(unit, LOW_OUTPUT_LIMIT);
    SetToolTips(dialog, "labelCoinControlBytes", "labelCoinControlBytesText",
                CoinControlDialog::tr("This label turns red, if the transaction size is bigger "
                                      "than 10000 bytes.\n\n This means a fee of at least %1 per "
                                      "kb is required.\n\n Can vary +/- 1 Byte per input.")
                    .arg(x));
    SetToolTips(dialog, "labelCoinControlPriority", "labelCoinControlPriorityText",
                CoinControlDialog::tr("Transactions with higher priority get more likely into a "
                                      "block.\n\nThis label turns red, if the priority is smaller "
                                      "than \"medium\".\n\n This means a fee of at least %1 per "
                                      "kb is required.")
                    .arg(x));
    SetToolTips(dialog, "labelCoinControlLowOutput", "labelCoinControlLowOutputText",
                CoinControlDialog::tr("This label turns red, if any recipient receives an amount "
                                      "smaller than %1.\n\n This means a fee of at least %2 is "
                                      "required. \n\n Amounts below 0.546 times the minimum "
                                      "relay fee are shown as DUST.")
                    .arg(x, x));
    SetToolTips(dialog, "labelCoinControlChange", "labelCoinControlChangeText",
                CoinControlDialog::tr("This label turns red, if the change is smaller than "
                                      "%1.\n\n This means a fee of at least %2 is required.")
                    .arg(x, x));
}

}  // namespace

CCoinSelection* CoinControlDialog::coinSelection = MakeResetSelection();
QList<CAmount> CoinControlDialog::recipientAmounts;

// Falls back to 148 when the script has no destination, the destination is not a key, or the
// wallet cannot supply the key. Compressed public keys start with byte 2 or 3; any other first
// byte counts as uncompressed. Results for keys are cached, failed lookups included, so a cache
// should not outlive the pass it was made for.
unsigned int CoinControlDialog::inputBytes(const WalletModel* model, const CScript& script,
                                           InputBytesCache* pCache)
{
    CTxDestination dest;
    if (!ExtractScriptDestination(script, dest))
        return 148;
    const CKeyID* keyId = boost::get<CKeyID>(&dest);
    if (!keyId)
        return 148;
    if (pCache) {
        const auto it = pCache->find(*keyId);
        if (it != pCache->end())
            return it->second;
    }
    CPubKey pubkey;
    const unsigned int nBytes =
        model->lookupPubKey(*keyId, pubkey) && pubkey.size() > 0 && pubkey[0] != 2 && pubkey[0] != 3
            ? 180
            : 148;
    if (pCache)
        pCache->emplace(*keyId, nBytes);
    return nBytes;
}

// The bounds are exclusive: exactly 576000 reads "low-medium". RED_PRIORITY is that same bound
// tested with <=, so the label is red just when the text is below "medium"; move both together.
QString CoinControlDialog::priorityText(double dPriority)
{
    if (dPriority > 5760000000.0)
        return tr("highest");
    if (dPriority > 576000000.0)
        return tr("high");
    if (dPriority > 57600000.0)
        return tr("medium-high");
    if (dPriority > 576000.0)
        return tr("medium");
    if (dPriority > 5760.0)
        return tr("low-medium");
    if (dPriority > 58.0)
        return tr("low");
    return tr("lowest");
}

// Meant to run once per dialog: a second run would add a second copy action to each label.
void CoinControlDialog::addSummaryCopyActions(QDialog* dialog)
{
    // QT_TR_NOOP only marks the texts for translation; tr() translates them when the actions are
    // made. The two flags say how to reduce a label to its number, so "~226" is copied as "226".
    const struct
    {
        const char* pszLabel;
        const char* pszText;
        bool fCutAtSpace;
        bool fDropTilde;
    } copies[] = {
        {"labelCoinControlQuantity", QT_TR_NOOP("Copy quantity"), false, false},
        {"labelCoinControlAmount", QT_TR_NOOP("Copy amount"), true, false},
        {"labelCoinControlFee", QT_TR_NOOP("Copy fee"), true, true},
        {"labelCoinControlAfterFee", QT_TR_NOOP("Copy after fee"), true, true},
        {"labelCoinControlBytes", QT_TR_NOOP("Copy bytes"), false, true},
        {"labelCoinControlPriority", QT_TR_NOOP("Copy priority"), false, false},
        {"labelCoinControlLowOutput", QT_TR_NOOP("Copy low output"), false, false},
        {"labelCoinControlChange", QT_TR_NOOP("Copy change"), true, true},
    };
    for (const auto& copy : copies) {
        QLabel* label = SummaryLabel(dialog, copy.pszLabel);
        if (!label)
            continue;
        auto* action = new QAction(tr(copy.pszText), dialog);
        // Copied into locals because the table is gone by the time the action is triggered. The
        // label is the connection's context, so the lambda cannot run after the label is
        // destroyed.
        const bool fCutAtSpace = copy.fCutAtSpace;
        const bool fDropTilde = copy.fDropTilde;
        connect(action, &QAction::triggered, label, [label, fCutAtSpace, fDropTilde] {
            QString copied = label->text();
            const int space = copied.indexOf(' ');
            if (fCutAtSpace && space >= 0)
                copied = copied.left(space);
            if (fDropTilde)
                copied.remove('~');
            GUIUtil::copyToClipboard(copied);
        });
        label->addAction(action);
    }
}

// Computes the whole estimate before touching a label, so the dialog never shows a mix of old and
// new figures.
void CoinControlDialog::updateLabels(WalletModel* model, QDialog* dialog)
{
    if (!model)
        return;
    const auto start = std::chrono::steady_clock::now();
    // A busy wallet leaves the labels at their last reading; the next change reads again.
    Estimate e;
    if (!ComputeEstimate(model, e))
        return;
    const int unit = model->optionsModel() ? model->optionsModel()->displayUnit() : 0;

    // Low output and change mean something only when an amount is being paid, so otherwise they
    // are greyed out with their captions.
    const bool fPaying = e.nPayTotal > 0;
    for (const char* pszName : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                                "labelCoinControlChangeText", "labelCoinControlChange"})
        SetEnabled(dialog, pszName, fPaying);

    SetLabel(dialog, "labelCoinControlQuantity", QString::number(e.nQuantity));
    SetLabel(dialog, "labelCoinControlAmount", TavrinUnits::formatWithName(unit, e.nAmount));
    SetLabel(dialog, "labelCoinControlFee", TavrinUnits::formatWithName(unit, e.nFee));
    SetLabel(dialog, "labelCoinControlAfterFee", TavrinUnits::formatWithName(unit, e.nAfterFee));
    // The tilde marks an estimate; the zero of an empty selection is exact and goes without it.
    SetLabel(dialog, "labelCoinControlBytes",
             e.nBytes > 0 ? QStringLiteral("~") + QString::number(e.nBytes) : QStringLiteral("0"));
    SetLabel(dialog, "labelCoinControlPriority", e.strPriority);
    SetLabel(dialog, "labelCoinControlLowOutput", e.fDust ? tr("yes") : tr("no"));
    SetLabel(dialog, "labelCoinControlChange", TavrinUnits::formatWithName(unit, e.nChange));

    SetStyle(dialog, "labelCoinControlBytes", e.nBytes >= RED_BYTES);
    SetStyle(dialog, "labelCoinControlPriority", e.dPriority <= RED_PRIORITY);
    SetStyle(dialog, "labelCoinControlLowOutput", e.fDust);
    // Zero change is not marked, and negative change is reported by the insufficient funds label
    // below instead.
    SetStyle(dialog, "labelCoinControlChange", e.nChange > 0 && e.nChange < LOW_OUTPUT_LIMIT);

    WriteToolTips(dialog, unit);
    if (QLabel* insufficient = SummaryLabel(dialog, "labelCoinControlInsuffFunds"))
        insufficient->setVisible(e.nChange < 0);

    LogFormatted("CoinControlDialog::updateLabels() - Time elapsed: %f \n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
