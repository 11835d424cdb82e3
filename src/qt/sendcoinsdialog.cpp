/*
 * Runs a payment as a chain of callbacks: the send button collects the rows, confirmAndSend starts
 * the build, askAndCommit shows the fee and total, sendCommitted reports the result, and
 * endSendAttempt hands what is left to the model. What must survive between these steps lives in
 * `attempt`, while fSending and fAcceptNewRecipients keep the rows from changing under it. Coin
 * control works on the selection object shared with CoinControlDialog: the switches and the change
 * address write to it, and the labels are refreshed from it. Sending, balances and those labels do
 * nothing until setModel has supplied a model.
 */
#include "qt/sendcoinsdialog.h"

#include "chain/base58check.h"
#include "key/pubkey.h"
#include "qt/addresstablemodel.h"
#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/guiconstants.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/paymenturi.h"
#include "qt/pendingsendtransaction.h"
#include "qt/promptseam.h"
#include "qt/sendcoinsentry.h"
#include "qt/tavrinunits.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

#include "ui_sendcoinsdialog.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

namespace {

// The unit a Veilmix payment is rounded up to.
constexpr CAmount VEILMIX_ROUNDING = 10000000;
// The insane-fee rule: this many times the minimum fee per recipient.
constexpr int INSANE_FEE_FACTOR = 10000;
// Used here for the wording of the InsaneFee warning alone; the verdict itself arrives as a status
// from the model. With these values the limit reads as 10000 times 100000, or 1000000000 base
// units per recipient.
constexpr CAmount MIN_FEE_PER_RECIPIENT = 100000;
// Caps the recipient lines in the confirmation box, not the number of recipients that are paid.
constexpr int MAX_CONFIRMATION_LINES = 10;

// The constructor reads both keys, setBalance writes the first and updateSwiftlock the second.
// Renaming a key loses the user's stored choice, because the constructor would then find it absent
// and store false.
const char* const SETTING_VEILMIX = "bUseVeilmix";
const char* const SETTING_SWIFTLOCK = "bUseSwiftlock";

}  // namespace

// Order matters here: the coin control panel is rearranged first, then one row is added so that
// its height can be measured, and the switches get their stored state before their signals are
// connected. The model is still null, so the label refreshes that addEntry triggers return at
// once.
SendCoinsDialog::SendCoinsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SendCoinsDialog)
{
    ui->setupUi(this);
    ui->lineEditCoinControlChange->setPlaceholderText(
        tr("Enter a Pelmora address (e.g. %1)").arg(QString::fromLatin1(EXAMPLE_ADDRESS)));
    ui->lineEditCoinControlChange->setFont(GUIUtil::monospaceFont());
    // In the 440 px window a ticked coin's summary would push the recipient's fields out of
    // sight: the panel's title goes beside its button, the panel and the page keep thin margins,
    // the summary scrolls, and the recipients keep the room one of them needs.
    ui->verticalLayoutCoinControl->removeWidget(ui->labelCoinControlFeatures);
    // The title was taken out of its old layout just before; index 0 puts it to the left of
    // whatever that row already holds.
    ui->horizontalLayoutCoinControl1->insertWidget(0, ui->labelCoinControlFeatures);
    ui->verticalLayoutCoinControl2->setContentsMargins(6, 2, 6, 2);
    {
        QMargins margins = ui->verticalLayout->contentsMargins();
        margins.setTop(3);
        margins.setBottom(3);
        ui->verticalLayout->setContentsMargins(margins);
        ui->verticalLayout->setSpacing(3);
    }
    coinControlSummary = new QScrollArea(ui->frameCoinControl);
    coinControlSummary->setFrameShape(QFrame::NoFrame);
    coinControlSummary->setWidgetResizable(true);
    coinControlSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // replaceWidget() returns the layout item of the widget it took out, and the caller owns that
    // item, hence the delete. The summary widget itself survives and becomes the scroll area's
    // content on the next line.
    delete ui->verticalLayoutCoinControl->replaceWidget(ui->widgetCoinControl, coinControlSummary);
    coinControlSummary->setWidget(ui->widgetCoinControl);
    coinControlSummary->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns automatic background filling on for the widget it
    // receives. With both fills off, the panel's own background shows through.
    ui->widgetCoinControl->setAutoFillBackground(false);
    coinControlSummary->setVisible(!ui->widgetCoinControl->isHidden());
    // A scroll area would not go below the height of its scroll bar's parts: one line will do.
    coinControlSummary->setMinimumHeight(ui->labelCoinControlQuantityText->sizeHint().height() + 4);

    addEntry();
    // rows().front() needs the row added just above. The frame width counts twice, for the top and
    // the bottom edge.
    ui->scrollArea->setMinimumHeight(rows().front()->sizeHint().height() +
                                     2 * ui->scrollArea->frameWidth());

    // The send button is missing from these connections because setupUi() connects
    // on_sendButton_clicked by its name; renaming that slot would silently cut the button off.
    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this,
            &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this,
            &SendCoinsDialog::coinControlChangeChecked);
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this,
            &SendCoinsDialog::coinControlChangeEdited);

    // Absent settings are written out as false, so the two reads below find a value in either
    // case.
    QSettings settings;
    for (const char* pszKey : {SETTING_VEILMIX, SETTING_SWIFTLOCK})
        if (!settings.contains(QLatin1String(pszKey)))
            settings.setValue(QLatin1String(pszKey), false);
    const bool fUseVeilmix = settings.value(QLatin1String(SETTING_VEILMIX)).toBool();
    const bool fUseSwiftlock = settings.value(QLatin1String(SETTING_SWIFTLOCK)).toBool();
    CCoinSelection& selection = *CoinControlDialog::coinSelection;
    // In lite mode both switches are hidden, so the shared selection has to be switched off too:
    // the user would have no control left to clear a flag that stayed on.
    if (ClientModel::liteMode()) {
        ui->checkUseVeilmix->setChecked(false);
        ui->checkUseVeilmix->setVisible(false);
        ui->checkSwiftlock->setVisible(false);
        selection.fUseVeilmix = false;
        selection.fUseSwiftlock = false;
    } else {
        ui->checkUseVeilmix->setChecked(fUseVeilmix);
        ui->checkSwiftlock->setChecked(fUseSwiftlock);
        selection.fUseVeilmix = fUseVeilmix;
        selection.fUseSwiftlock = fUseSwiftlock;
    }
    // After the switches took their settings, so that doing so refreshes nothing.
    connect(ui->checkUseVeilmix, &QCheckBox::stateChanged, this,
            &SendCoinsDialog::updateDisplayUnit);
    connect(ui->checkSwiftlock, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateSwiftlock);

    CoinControlDialog::addSummaryCopyActions(this);
}

// When a send is still running, its transaction and unlock go to the model with a null context and
// an empty callback, so nothing calls back into the page once it is gone.
SendCoinsDialog::~SendCoinsDialog()
{
    // An attempt cut short ends on the action thread too: its change key and unlock need the
    // wallet's lock.
    if (fSending && model)
        model->endSendAction(std::move(attempt.pending), std::move(attempt.scope), nullptr, [] {});
    delete ui;
}

// Falls back to the main unit while there is no model or no options model, so callers can format
// amounts at any time.
int SendCoinsDialog::displayUnit() const
{
    return model && model->optionsModel() ? model->optionsModel()->displayUnit()
                                          : TavrinUnits::UnitMain;
}

// Builds the list from the layout, so it follows the order on screen. The test is isHidden() and
// not isVisible(): a row on a page that has not been shown yet still counts, which the constructor
// relies on, while a row hidden by removeEntry drops out before it is destroyed.
QList<SendCoinsEntry*> SendCoinsDialog::rows() const
{
    QList<SendCoinsEntry*> list;
    for (int i = 0; i < ui->entries->count(); i++)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget()))
            if (!entry->isHidden())
                list << entry;
    return list;
}

// Gives the model to the existing rows, which empties them, then shows the last balance and
// connects the updates. These are plain connections, so a second call with the same model would
// run the slots twice per signal.
void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model || !model->optionsModel())
        return;
    for (SendCoinsEntry* entry : rows())
        entry->setModel(model);
    // The last reading of the balance thread, or the first one when it is in.
    if (model->hasBalanceReading())
        ShowBalances(*this, model->lastBalanceReading());
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    OptionsModel* options = model->optionsModel();
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();
    connect(options, &OptionsModel::displayUnitChanged, this,
            &SendCoinsDialog::coinControlUpdateLabels);
    connect(options, &OptionsModel::coinControlFeaturesChanged, this,
            &SendCoinsDialog::coinControlFeatureChanged);
    connect(options, &OptionsModel::transactionFeeChanged, this,
            &SendCoinsDialog::coinControlUpdateLabels);
    ui->frameCoinControl->setVisible(options->coinControlFeatures());
    // Called again although updateDisplayUnit() ends with the same refresh, because that method
    // returns early while the chain is busy and would leave the labels unset.
    coinControlUpdateLabels();
}

// Shows the one amount the current switch can spend: the anonymized balance when the Veilmix box
// is ticked, the plain balance otherwise. The other amounts are ignored. This is also the place
// where the state of the box is stored in the settings.
void SendCoinsDialog::setBalance(CAmount balance, CAmount, CAmount, CAmount,
                                 CAmount anonymizedBalance, CAmount, CAmount, CAmount, CAmount)
{
    if (!model || !model->optionsModel())
        return;
    const bool fVeilmix = ui->checkUseVeilmix->isChecked();
    QSettings().setValue(QLatin1String(SETTING_VEILMIX), fVeilmix);
    ui->labelBalance->setText(
        TavrinUnits::formatWithName(displayUnit(), fVeilmix ? anonymizedBalance : balance));
}

// Serves both a change of display unit and a click on the Veilmix box. While the chain is busy it
// returns before touching the balance, the selection or the labels.
void SendCoinsDialog::updateDisplayUnit()
{
    if (!model)
        return;
    if (model->chainBusy())
        return;
    if (model->hasBalanceReading())
        ShowBalances(*this, model->lastBalanceReading());
    // Must be written before the label refresh, since coinControlUpdateLabels() sets the box from
    // this flag and would otherwise flip the user's click back.
    CoinControlDialog::coinSelection->fUseVeilmix = ui->checkUseVeilmix->isChecked();
    coinControlUpdateLabels();
}

void SendCoinsDialog::updateSwiftlock()
{
    const bool fSwiftlock = ui->checkSwiftlock->isChecked();
    QSettings().setValue(QLatin1String(SETTING_SWIFTLOCK), fSwiftlock);
    CoinControlDialog::coinSelection->fUseSwiftlock = fSwiftlock;
    coinControlUpdateLabels();
}

// Creates a row, connects it, empties it and scrolls to it. Because setModel() runs before
// payAmountChanged is connected, the clearing it does causes no label refresh.
SendCoinsEntry* SendCoinsDialog::addEntry()
{
    auto* entry = new SendCoinsEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::payAmountChanged, this,
            &SendCoinsDialog::coinControlUpdateLabels);
    updateTabsAndLabels();
    entry->clear();
    entry->focusAddress();
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // Lets the layout take in the new row first; the scroll bar's maximum read below would
    // otherwise still be that of the shorter list.
    QCoreApplication::processEvents();
    if (QScrollBar* bar = ui->scrollArea->verticalScrollBar())
        bar->setValue(bar->maximum());
    return entry;
}

// Hides the row first so that rows() no longer counts it; if it was the last one, a blank row
// takes its place and the page is never left without one. The deletion is deferred because the
// call comes from a signal of the row itself, whose code is still running.
void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    entry->hide();
    if (rows().isEmpty())
        addEntry();
    entry->deleteLater();
    updateTabsAndLabels();
}

// takeAt() removes an item from the layout and passes its ownership to the caller, so the item is
// deleted here, whereas its widget waits for the event loop. The loop ends when takeAt() returns
// null, and a single blank row is added afterwards.
void SendCoinsDialog::clear()
{
    while (QLayoutItem* item = ui->entries->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    addEntry();
    updateTabsAndLabels();
}

// Replaces QDialog's closing behaviour, so Escape empties the form and leaves the page open.
void SendCoinsDialog::reject()
{
    // The rows stay as they are while their payment is being sent.
    if (fSending)
        return;
    clear();
}

// Empties the form without closing the page. Unlike reject() it does not test fSending, because
// sendCommitted calls it while the attempt is still marked as running.
void SendCoinsDialog::accept()
{
    clear();
}

void SendCoinsDialog::updateTabsAndLabels()
{
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

// Links the rows in screen order, then send, clear and add. A null prev, as passed by
// updateTabsAndLabels, merely skips the first link, since setTabOrder() ignores null widgets.
QWidget* SendCoinsDialog::chainTabOrder(QWidget* prev)
{
    for (SendCoinsEntry* entry : rows())
        prev = entry->chainTabOrder(prev);
    QWidget::setTabOrder(prev, ui->sendButton);
    QWidget::setTabOrder(ui->sendButton, ui->clearButton);
    QWidget::setTabOrder(ui->clearButton, ui->addButton);
    return ui->addButton;
}

// Checks the rows, puts the payment-wide choices on the first recipient, prepares the text for the
// confirmation and obtains an unlock if the wallet needs one. Nothing is built here; that starts
// in confirmAndSend.
void SendCoinsDialog::on_sendButton_clicked()
{
    if (!model || !model->optionsModel())
        return;
    QList<SendCoinsRecipient> recipients;
    bool fValid = true;
    // The loop carries on after a failed row so that faults in later rows get marked in the same
    // pass.
    for (SendCoinsEntry* entry : rows()) {
        if (entry->validate())
            recipients.append(entry->getValue());
        else
            fValid = false;
    }
    if (!fValid || recipients.isEmpty())
        return;

    const int unit = displayUnit();
    QString strFunds =
        tr("using") + QStringLiteral(" <b>") + tr("anonymous funds") + QStringLiteral("</b>");
    QString strFeeNote;
    // The source of the coins and the Swiftlock choice concern the whole payment, yet they travel
    // on the first recipient; the others keep their defaults. The list was found non-empty above,
    // so first() is valid.
    SendCoinsRecipient& first = recipients.first();
    if (ui->checkUseVeilmix->isChecked()) {
        first.coinSource = 2;
        strFeeNote = tr("(veilmix requires this amount to be rounded up to the nearest %1).")
                         .arg(TavrinUnits::formatWithName(unit, VEILMIX_ROUNDING));
    } else {
        first.coinSource = 1;
        strFunds = tr("using") + QStringLiteral(" <b>") +
                   tr("any available funds (not recommended)") + QStringLiteral("</b>");
    }
    first.useSwiftlock = ui->checkSwiftlock->isChecked();
    if (first.useSwiftlock)
        strFunds += QStringLiteral(" ") + tr("and Swiftlock");

    QStringList lines;
    for (const SendCoinsRecipient& rcp : recipients) {
        const QString amount = QStringLiteral("<b>") +
                               TavrinUnits::formatHtmlWithName(unit, rcp.amount) +
                               QStringLiteral("</b> ") + strFunds;
        const QString address = QStringLiteral("<span style='font-family: monospace;'>") +
                                rcp.address + QStringLiteral("</span>");
        lines << tr("%1 to %2").arg(amount, address);
    }

    // The recipients are already copied, so a row filled by a payment URI from now on would not be
    // part of this payment and would be wiped by accept() after a success. Each path out of the
    // attempt sets the flag back to true.
    fAcceptNewRecipients = false;
    const int state = model->lockState();
    // A wallet that is neither locked nor limited to mixing needs no prompt, so the attempt goes
    // on with a null scope.
    if (state != WalletModel::Locked && state != WalletModel::UnlockedForMixingOnly) {
        confirmAndSend(recipients, strFeeNote, lines, nullptr);
        return;
    }
    if (fStakingOnlyUnlock) {
        PromptSeam::messageBox(
            this, QMessageBox::Warning, tr("Send Transaction Failed"),
            tr("Wallet is currently unlocked for Staking or unlocked for Veilmix Anonymization "
               "only! "
               "\nPlease unlock your wallet manually or wait for Veilmix mixing to complete before "
               "continuing"),
            QMessageBox::Ok);
        fAcceptNewRecipients = true;
        return;
    }
    // Kept in a shared pointer because the unlock has to outlast this method: it moves into the
    // attempt and is released through endSendAction. An invalid scope means the unlock was not
    // obtained, and the rows become open to payment URIs again.
    auto scope = std::make_shared<WalletModel::UnlockScope>(model->askUnlock());
    if (scope->isValid())
        confirmAndSend(recipients, strFeeNote, lines, std::move(scope));
    else
        fAcceptNewRecipients = true;
}

// Disables the controls that could alter the payment or start another one, and enables the same
// set again at the end. Disabling the scroll area covers the rows inside it.
void SendCoinsDialog::setSending(bool sending)
{
    fSending = sending;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->sendButton, ui->clearButton, ui->addButton, ui->scrollArea,
             ui->pushButtonCoinControl, ui->checkUseVeilmix, ui->checkSwiftlock})
        widget->setEnabled(!sending);
    if (sending)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// Stores the state of the attempt and starts the build, then returns; askAndCommit picks up when
// the model reports back. A null selection is passed when the coin control feature is off, so
// coins ticked earlier do not take part.
void SendCoinsDialog::confirmAndSend(const QList<SendCoinsRecipient>& recipients,
                                     const QString& feeNote, const QStringList& recipientLines,
                                     std::shared_ptr<WalletModel::UnlockScope> scope)
{
    attempt = SendAttempt();
    // The one selection both steps see: the transaction confirmed is the one committed.
    attempt.selection =
        model->optionsModel()->coinControlFeatures() ? CoinControlDialog::coinSelection : nullptr;
    attempt.pending = std::make_shared<PendingSendTransaction>(recipients);
    attempt.scope = std::move(scope);
    attempt.feeNote = feeNote;
    attempt.recipientLines = recipientLines;
    setSending(true);
    model->prepareSendAction(attempt.pending, attempt.selection, this,
                             [this](WalletModel::SendOutcome prepared) { askAndCommit(prepared); });
}

// Second step of an attempt. A failed build or any answer but Yes ends it through endSendAttempt;
// Yes starts the commit of the same pending transaction, with sendCommitted as the last step.
void SendCoinsDialog::askAndCommit(WalletModel::SendOutcome prepared)
{
    const int unit = displayUnit();
    const PendingSendTransaction& pending = *attempt.pending;
    const QList<SendCoinsRecipient> recipients = pending.recipientList();
    const CAmount nFee = pending.fee();
    // Called for a success too, which shows nothing. The fee text matters for
    // AmountWithFeeExceedsBalance alone.
    reportSendStatus(prepared, TavrinUnits::formatWithName(unit, nFee));
    if (prepared.status != WalletModel::OK) {
        endSendAttempt();
        return;
    }

    // The %1 stays open until the end of the assembly, when the recipient lines fill it. Text
    // added in between must therefore contain no place marker of its own; the pieces that use
    // markers are filled before they are appended.
    QString question = tr("Are you sure you want to send?") + QStringLiteral("<br /><br />%1");
    if (nFee > 0) {
        question += QStringLiteral("<hr /><span style='color:#aa0000;'>") +
                    TavrinUnits::formatHtmlWithName(unit, nFee) + QStringLiteral("</span> ") +
                    tr("are added as transaction fee") + QStringLiteral(" ") + attempt.feeNote +
                    QStringLiteral(" (") +
                    QString::number(pending.transactionSize() / 1000.0, 'g', 6) +
                    QStringLiteral(" kB)");
    }
    question += QStringLiteral("<hr />");
    // The fee is added to the amounts, so the box shows what leaves the wallet. The same total is
    // repeated in the remaining units below.
    const CAmount total = pending.totalAmount() + nFee;
    QStringList alternatives;
    for (const TavrinUnits::UnitId other : TavrinUnits::allUnits())
        if (other != unit)
            alternatives << TavrinUnits::formatHtmlWithName(other, total);
    question += tr("Total Amount = <b>%1</b><br />= %2")
                    .arg(TavrinUnits::formatHtmlWithName(unit, total),
                         alternatives.join(QStringLiteral("<br />= ")));
    // With 12 recipients the box lists the first 10 and says "10 of 12 entries displayed"; with 3
    // it lists all 3. The total covers the unlisted ones as well.
    const QStringList kept = attempt.recipientLines.mid(0, MAX_CONFIRMATION_LINES);
    question += QStringLiteral("<hr />") +
                tr("<b>(%1 of %2 entries displayed)</b>").arg(kept.size()).arg(recipients.size());
    question = question.arg(kept.join(QStringLiteral("<br />")));

    // Cancel is the default button, so pressing Enter by reflex sends nothing.
    const QMessageBox::StandardButton answer =
        PromptSeam::messageBox(this, QMessageBox::Question, tr("Confirm send coins"), question,
                               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) {
        endSendAttempt();
        return;
    }
    model->commitSendAction(attempt.pending, this,
                            [this](WalletModel::SendOutcome sent) { sendCommitted(sent); });
}

// On success the form is emptied and the ticked coins are dropped, because they are now spent and
// must not be offered to the next payment. After a failure the rows and the selection stay for
// another try. Both ways end the attempt.
void SendCoinsDialog::sendCommitted(WalletModel::SendOutcome sent)
{
    reportSendStatus(sent, QString());
    if (sent.status == WalletModel::OK) {
        accept();
        CoinControlDialog::coinSelection->setSelected.clear();
        coinControlUpdateLabels();
    }
    endSendAttempt();
}

void SendCoinsDialog::endSendAttempt()
{
    // Moved out and reset first, so the page keeps no reference to the transaction or the unlock
    // while the model disposes of them.
    SendAttempt ended = std::move(attempt);
    attempt = SendAttempt();
    if (!model) {
        setSending(false);
        fAcceptNewRecipients = true;
        return;
    }
    // The controls come back in the callback and not here, so a new attempt cannot begin before
    // the model has finished with the old one.
    model->endSendAction(std::move(ended.pending), std::move(ended.scope), this, [this]() {
        setSending(false);
        fAcceptNewRecipients = true;
    });
}

// Turns a status into a translated message and a style, warning unless a case sets error.
// WalletUnlockedForMixingOnly opens its own box and returns, so it does not also go out through
// the signal.
void SendCoinsDialog::reportSendStatus(WalletModel::SendOutcome outcome, const QString& feeText)
{
    QString text;
    unsigned int style = CClientUISignals::StyleWarning;
    switch (outcome.status) {
        case WalletModel::InvalidAmount:
            text = tr("The amount to pay must be larger than 0.");
            break;
        case WalletModel::InvalidAddress:
            text = tr("The recipient address is not valid, please recheck.");
            break;
        case WalletModel::AmountExceedsBalance:
            text = tr("The amount exceeds your balance.");
            break;
        case WalletModel::AmountWithFeeExceedsBalance:
            text = tr("The total exceeds your balance when the %1 transaction fee is included.")
                       .arg(feeText);
            break;
        case WalletModel::DuplicateAddress:
            text = tr(
                "Duplicate address found, can only send to each address once per send operation.");
            break;
        case WalletModel::TransactionCreationFailed:
            text = tr("Error: Transaction creation failed!");
            style = CClientUISignals::StyleError;
            break;
        // Both operands are integers in base units, so the limit is shown in whole coins with any
        // fraction cut off.
        case WalletModel::SwiftlockAmountTooHigh:
            text = tr("Swiftlock doesn't support sending values that high yet. Transactions are "
                      "currently limited to %1 Pelmora.")
                       .arg(WalletModel::swiftlockMaximum() / COIN);
            style = CClientUISignals::StyleError;
            break;
        case WalletModel::TransactionCommitFailed:
            text =
                tr("Error: The transaction was rejected. This might happen if some of the coins in "
                   "your wallet were already spent, such as if you used a copy of wallet.dat and "
                   "coins were spent in the copy but not marked as spent here.");
            style = CClientUISignals::StyleError;
            break;
        case WalletModel::NarrationTooLong:
            text = tr("Error: Narration is too long.");
            break;
        case WalletModel::WalletUnlockedForMixingOnly:
            PromptSeam::messageBox(this, QMessageBox::Warning, tr("Send Coins"),
                                   tr("Error: The wallet was unlocked only to anonymize coins."),
                                   QMessageBox::Ok, QMessageBox::Ok);
            return;
        case WalletModel::InsaneFee:
            text = tr("A fee %1 times higher than %2 per recipient is considered an insanely high "
                      "fee.")
                       .arg(INSANE_FEE_FACTOR)
                       .arg(TavrinUnits::formatWithName(displayUnit(), MIN_FEE_PER_RECIPIENT));
            break;
        default:
            // OK, the reported failure and the aborted send have nothing to say here.
            return;
    }
    Q_EMIT message(tr("Send Coins"), text, false, style);
}

// The result tells whether the URI was good, not whether a row was filled: during an attempt a
// valid one still returns true and is dropped.
bool SendCoinsDialog::fillFromUri(const QString& uri)
{
    SendCoinsRecipient recipient;
    if (!GUIUtil::parsePaymentUriString(uri, &recipient))
        return false;
    const bool fValid = CBase58Address(recipient.address.toStdString()).IsValid();
    if (fValid && fAcceptNewRecipients)
        fillFirstFreeRow(recipient);
    return fValid;
}

// Reuses the row only if it is the sole one and blank. With two rows a third is added, even when
// one of the two is empty.
void SendCoinsDialog::fillFirstFreeRow(const SendCoinsRecipient& recipient)
{
    const QList<SendCoinsEntry*> list = rows();
    SendCoinsEntry* entry = list.size() == 1 && list.first()->isBlank() ? list.first() : addEntry();
    entry->setValue(recipient);
    updateTabsAndLabels();
}

void SendCoinsDialog::coinControlFeatureChanged(bool on)
{
    ui->frameCoinControl->setVisible(on);
    if (on) {
        coinControlUpdateLabels();
    } else if (model) {
        // The reset keeps the switch's choice, so that showing the panel again never ticks it.
        CoinControlDialog::coinSelection->Reset();
        CoinControlDialog::coinSelection->fUseVeilmix = ui->checkUseVeilmix->isChecked();
    }
}

// The coin dialog edits the shared selection directly, so there is no result to copy back;
// refreshing the labels after it closes is enough.
void SendCoinsDialog::coinControlButtonClicked()
{
    CoinControlDialog dialog;
    dialog.setModel(model);
    PromptSeam::execDialog(&dialog);
    coinControlUpdateLabels();
}

// Unticking removes the custom change address from the selection but leaves the typed text in the
// field. Ticking again runs that text through the same checks as typing, so the address comes back
// into force.
void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (state == Qt::Unchecked) {
        CoinControlDialog::coinSelection->destChange = CNoDestination();
        ui->labelCoinControlChangeLabel->clear();
    } else {
        coinControlChangeEdited(ui->lineEditCoinControlChange->text());
    }
    ui->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
}

// Accepts a change address only if it decodes and the wallet can look up its public key; otherwise
// a warning is shown.
void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model || !model->addressModel())
        return;
    CCoinSelection& selection = *CoinControlDialog::coinSelection;
    // Cleared up front, so each early return below leaves no custom change address in place, not
    // even one accepted a keystroke earlier.
    selection.destChange = CNoDestination();
    QLabel* label = ui->labelCoinControlChangeLabel;
    label->setStyleSheet(QStringLiteral("QLabel{color:red;}"));
    if (text.isEmpty()) {
        label->setText(QString());
        return;
    }
    const CBase58Address address(text.toStdString());
    if (!address.IsValid()) {
        label->setText(tr("Warning: Invalid Pelmora address"));
        return;
    }
    CKeyID keyId;
    (void)address.ExtractKeyID(keyId);
    CPubKey pubkey;
    if (!model->lookupPubKey(keyId, pubkey)) {
        label->setText(tr("Warning: Unknown change address"));
        return;
    }
    label->setStyleSheet(QStringLiteral("QLabel{color:black;}"));
    const QString strLabel = model->addressModel()->labelOf(text);
    label->setText(strLabel.isEmpty() ? tr("(no label)") : strLabel);
    selection.destChange = address.GetDestination();
}

// Does nothing while the coin control feature is off. Otherwise it rebuilds the shared list of
// amounts from the rows and shows either the summary, when coins are ticked, or the note that
// inputs are chosen automatically.
void SendCoinsDialog::coinControlUpdateLabels()
{
    if (!model || !model->optionsModel() || !model->optionsModel()->coinControlFeatures())
        return;
    CoinControlDialog::recipientAmounts.clear();
    for (SendCoinsEntry* entry : rows())
        CoinControlDialog::recipientAmounts.append(entry->getValue().amount);
    // If this changes the box, its signal runs updateDisplayUnit, which can call this method
    // again; by then the box and the flag agree, so no further signal follows and the recursion
    // stops.
    ui->checkUseVeilmix->setChecked(CoinControlDialog::coinSelection->fUseVeilmix);
    if (CoinControlDialog::coinSelection->HasSelected()) {
        CoinControlDialog::updateLabels(model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
        coinControlSummary->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        coinControlSummary->hide();
        ui->labelCoinControlInsuffFunds->hide();
    }
}
