// The overview page's mixing box: its refresh, progress and three buttons. The box stays hidden;
// these members keep its widgets current. The pool's fields and the mixing globals are atomics
// read here without their locks; the wallet's mixing balances come with the wallet model's last
// reading of the sums, taken on its balance thread.
#include "qt/overviewpage.h"

#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "qt/clientmodel.h"
#include "qt/promptseam.h"
#include "qt/tavrinunits.h"
#include "qt/veilmixconfig.h"
#include "qt/walletmodel.h"
#include "ui_overviewpage.h"
#include "util/logging.h"
#include "wallet/wallet.h"

#include <QRegularExpression>
#include <QSettings>

#include <climits>
#include <cmath>

namespace {

// The balance below which mixing cannot start (1.49 coins).
constexpr CAmount MIXING_MINIMUM = 149000000;
// Status texts come partly from masternodes: shown and logged at this length at most.
constexpr int MAX_STATUS_CHARS = 200;

// The amount without its decimal point and the digits after it; the unit and markup stay.
QString WithoutFraction(QString text)
{
    // Built once and kept, as it is the same for every call. A text such as "1000.00 X" becomes
    // "1000 X".
    static const QRegularExpression fraction(QStringLiteral("\\.[0-9]+"));
    return text.remove(fraction);
}

float WeightedPart(float fPart, int nWeight, int nTotal)
{
    return std::ceil(fPart * static_cast<float>(nWeight) / static_cast<float>(nTotal) * 100.0f) /
           100.0f;
}

// Capped at 100 percent, since an amount may exceed what can be mixed: 50 of 200 gives 25, and 300
// of 200 gives 100. fMax must not be zero; updateVeilmixProgress returns before calling when it
// is.
float PartOf(CAmount nAmount, float fMax)
{
    return std::min(static_cast<float>(nAmount) / fMax, 1.0f) * 100.0f;
}

QString General(double value)
{
    // Six significant digits without trailing zeros: 33.333332 becomes "33.3333" and 100 stays
    // "100".
    return QString::number(value, 'g', 6);
}

}  // namespace

VeilmixProgressParts ComputeVeilmixProgress(CAmount nDenominated, CAmount nMixedNormalized,
                                            CAmount nAnonymized, CAmount nMaxToMix, int nRounds)
{
    VeilmixProgressParts parts;
    const float fMax = static_cast<float>(nMaxToMix);
    parts.denominated = PartOf(nDenominated, fMax);
    parts.mixed = PartOf(nMixedNormalized, fMax);
    parts.anonymized = PartOf(nAnonymized, fMax);
    // The sum of the three weights: with 4 rounds it is 4 + 1 + 2 = 7.
    const int nTotal = nRounds + 1 + 2;
    parts.overall = WeightedPart(parts.denominated, 1, nTotal) +
                    WeightedPart(parts.mixed, nRounds, nTotal) +
                    WeightedPart(parts.anonymized, 2, nTotal);
    // Rounding each part up can carry the sum past the end. With 4 rounds and all parts at 100,
    // 14.29 + 57.15 + 28.58 makes 100.02, which is cut to 100.
    if (parts.overall >= 100.0f)
        parts.overall = 100.0f;
    return parts;
}

// Run by the timer and after a reset. The pool's cached block count serves as the mark of the last
// height shown: the progress and the enabled label are rewritten only when the height differs from
// it, while the message and denomination are renewed on each pass with mixing on.
void OverviewPage::veilmixStatus()
{
    CVeilmixContext& context = mixingPool->Context();
    const int64_t nHeight = context.BestHeight();
    const int64_t nNowMs = context.NowMilliseconds();
    // Blocks coming faster than one a millisecond (an import) put the refresh off.
    if ((nHeight - mixingPool->CachedBlockCount()) / (nNowMs - nLastProgressCheckMs + 1) > 1)
        return;
    // Set only when the refresh goes ahead, so after a skip the elapsed time keeps growing.
    nLastProgressCheckMs = nNowMs;

    const bool fHeightChanged = nHeight != mixingPool->CachedBlockCount();
    if (!fEnableVeilmix) {
        // With mixing off, the labels already hold their final texts unless the height moved or a
        // button set the cached count to INT_MAX.
        if (!fHeightChanged)
            return;
        mixingPool->SetCachedBlockCount(static_cast<int32_t>(nHeight));
        updateVeilmixProgress();
        ui->veilmixEnabled->setText(tr("Disabled"));
        ui->veilmixStatus->setText(QString());
        ui->toggleVeilmix->setText(tr("Start Veilmix Mixing"));
        return;
    }
    if (fHeightChanged) {
        mixingPool->SetCachedBlockCount(static_cast<int32_t>(nHeight));
        updateVeilmixProgress();
        ui->veilmixEnabled->setText(tr("Enabled"));
    }

    const QString status = QString::fromStdString(SanitizeMasternodeText(mixingPool->StatusText()))
                               .left(MAX_STATUS_CHARS);
    const QString text = tr("Last Veilmix message:\n") + status;
    // Compared before the label is overwritten, so a message is logged when it changes and not at
    // each tick of the timer.
    if (text != ui->veilmixStatus->text())
        LogFormatted("Last Veilmix message: %s\n", status.toStdString());
    ui->veilmixStatus->setText(text);

    const int32_t nDenom = mixingPool->SessionDenominations();
    ui->labelSubmittedDenom->setText(
        nDenom == 0 ? tr("N/A") : QString::fromStdString(DenominationText(nDenom)));
}

void OverviewPage::showAmountAndRounds(const QString& text, const QString& toolTip)
{
    ui->labelAmountRounds->setToolTip(toolTip);
    ui->labelAmountRounds->setText(text);
}

// Called from setBalance and from veilmixStatus. It leaves the widgets as they were whenever it
// lacks something: a synced chain, a wallet, a balance reading or an amount to mix.
void OverviewPage::updateVeilmixProgress()
{
    CWallet* pwallet = mixingPool->Context().Wallet();
    if (!mixingPool->IsChainSynced() || ClientModel::shutdownRequested() || !pwallet)
        return;

    // Read once, so that the texts and the weights of one pass use the same number even if the
    // setting changes meanwhile.
    const int nRounds = nVeilmixRounds;
    const CAmount nTarget = static_cast<CAmount>(nAnonymizePelmoraAmount) * COIN;
    const QString targetText = TavrinUnits::formatHtmlWithName(displayUnit, nTarget, false);
    const QString rounds = QStringLiteral(" / ") + tr("%n Rounds", "", nRounds);

    // Only a known empty balance ends here. The -1 that stands for no reading yet goes on and is
    // caught by the hasBalanceReading test.
    if (cachedBalance == 0) {
        ui->veilmixProgress->setValue(0);
        ui->veilmixProgress->setToolTip(tr("No inputs detected"));
        showAmountAndRounds(WithoutFraction(targetText) + rounds, tr("No inputs detected"));
        return;
    }

    // The balance thread's figures, read with the sums: the GUI thread walks no outputs.
    if (!walletModel || !walletModel->hasBalanceReading())
        return;
    const WalletBalances& reading = walletModel->lastBalanceReading();
    const CAmount nDenomConfirmed = reading.denominated;
    const CAmount nDenomUnconfirmed = reading.denominatedUnconfirmed;
    const CAmount nMixable = reading.mixable;
    const CAmount nMixedNormalized = reading.mixedByRounds;
    const double dAverageRounds = reading.averageRounds;

    // What could be mixed, capped at the user's target. With a target of 1000, 300 mixable, 100
    // anonymized and 50 unconfirmed denominated give 450, which takes the red "not enough" branch;
    // 1200 in all would give 1000.
    const CAmount nMaxToMix = std::min(nMixable + cachedAnonymized + nDenomUnconfirmed, nTarget);
    // Also the way out when the target is zero, and it keeps ComputeVeilmixProgress from dividing
    // by zero.
    if (nMaxToMix == 0)
        return;
    if (nMaxToMix >= nTarget) {
        showAmountAndRounds(WithoutFraction(targetText) + rounds,
                            tr("Found enough compatible inputs to anonymize %1").arg(targetText));
    } else {
        const QString maxText = TavrinUnits::formatHtmlWithName(displayUnit, nMaxToMix, false);
        showAmountAndRounds(
            QStringLiteral("<span style='color:red;'>~") + WithoutFraction(maxText) + rounds +
                QStringLiteral("</span>"),
            tr("Not enough compatible inputs to anonymize <span style='color:red;'>%1</span>,<br>"
               "will anonymize <span style='color:red;'>%2</span> instead")
                .arg(targetText, maxText));
    }

    const VeilmixProgressParts parts =
        ComputeVeilmixProgress(nDenomConfirmed + nDenomUnconfirmed, nMixedNormalized,
                               cachedAnonymized, nMaxToMix, nRounds);
    // The cast drops the fraction, so 99.99 shows as 99 and the bar is full only at a whole 100.
    ui->veilmixProgress->setValue(static_cast<int>(parts.overall));
    const QString toolTip =
        QStringLiteral("<b>") + tr("Overall progress") + QStringLiteral(": %1%</b><br/>") +
        tr("Denominated") + QStringLiteral(": %2%<br/>") + tr("Mixed") +
        QStringLiteral(": %3%<br/>") + tr("Anonymized") + QStringLiteral(": %4%<br/>") +
        tr("Denominated inputs have %5 of %n rounds on average", "", nRounds);
    // tr has already put the rounds in place of %n. The five values are filled in by a single arg
    // call, so no value is searched for place markers.
    ui->veilmixProgress->setToolTip(toolTip.arg(General(parts.overall), General(parts.denominated),
                                                General(parts.mixed), General(parts.anonymized),
                                                General(dAverageRounds)));
}

// Turns mixing off if it is on; otherwise checks the balance, then the lock, and only then turns
// it on. Each refusal returns with fEnableVeilmix still false.
void OverviewPage::toggleVeilmix()
{
    QSettings settings;
    // The stored key makes the hint appear on the first press only; clearing the settings brings
    // it back.
    if (settings.value(QStringLiteral("hasMixed")).toString().isEmpty()) {
        PromptSeam::messageBox(
            this, QMessageBox::Information, QStringLiteral("Veilmix"),
            QStringLiteral("If you don't want to see internal Veilmix fees/transactions select "
                           "\"Received By\" as Type on the \"Transactions\" tab."));
        settings.setValue(QStringLiteral("hasMixed"), QStringLiteral("hasMixed"));
    }

    if (fEnableVeilmix) {
        fEnableVeilmix = false;
        // No block height matches INT_MAX, so the next veilmixStatus sees a changed height and
        // rewrites the labels without waiting for a block.
        mixingPool->SetCachedBlockCount(INT_MAX);
        ui->toggleVeilmix->setText(tr("Start Veilmix Mixing"));
        mixingPool->UnlockSessionCoins();
        if (walletModel)
            walletModel->endMixingUnlock();
        return;
    }

    // The -1 held before the first balance reading is below the minimum too, so mixing cannot be
    // started until a balance is known.
    if (static_cast<float>(cachedBalance) < static_cast<float>(MIXING_MINIMUM)) {
        PromptSeam::messageBox(
            this, QMessageBox::Warning, QStringLiteral("Veilmix"),
            tr("Veilmix requires at least %1 to use.")
                .arg(TavrinUnits::formatWithName(displayUnit, MIXING_MINIMUM, false)));
        return;
    }

    if (walletModel && walletModel->lockState() == WalletModel::Locked) {
        WalletModel::UnlockScope scope(walletModel->askUnlock());
        // Reached when the wallet is still locked after the prompt. Mixing was not on at this
        // point, so only the labels need the forced refresh.
        if (!scope.isValid()) {
            mixingPool->SetCachedBlockCount(INT_MAX);
            const QString declined =
                QStringLiteral("Wallet is locked and user declined to unlock. Disabling Veilmix.");
            PromptSeam::messageBox(this, QMessageBox::Warning, QStringLiteral("Veilmix"), declined);
            if (fDebugLogging)
                LogFormatted("%s\n", declined.toStdString());
            return;
        }
        // Mixing signs with the wallet's keys for as long as it runs, so the unlock stays.
        walletModel->keepUnlockedForMixing(scope);
    }

    fEnableVeilmix = true;
    mixingPool->SetCachedBlockCount(INT_MAX);
    ui->toggleVeilmix->setText(tr("Stop Veilmix Mixing"));

    // With a target of zero the progress code finds nothing to mix, so the user is asked for the
    // rounds and amount right away. Mixing is already on while the dialog is open.
    if (nAnonymizePelmoraAmount == 0) {
        VeilmixConfig dialog(this);
        dialog.setModel(walletModel);
        PromptSeam::execDialog(&dialog);
    }
}

// The pool's result is discarded and no widget is touched; a change in the pool's status text
// shows at the next veilmixStatus.
void OverviewPage::veilmixAuto()
{
    (void)mixingPool->DoAutomaticDenominating();
}

void OverviewPage::veilmixReset()
{
    mixingPool->Reset();
    // Refreshes the box before the message opens, so that the state after the reset is already in
    // place while the user reads it.
    veilmixStatus();
    PromptSeam::messageBox(this, QMessageBox::Warning, QStringLiteral("Veilmix"),
                           QStringLiteral("Veilmix was successfully reset."));
}
