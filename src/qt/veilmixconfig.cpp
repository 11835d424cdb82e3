/*
 * Lets the user pick one of three mixing levels with a single click. Each button's slot passes its
 * number of rounds and its message to choose, which has configure store the values, then confirms
 * them in a message box and closes the dialog. The wallet model serves just to find the unit in
 * which the amount is shown, so the dialog also works without one.
 */
#include "qt/veilmixconfig.h"

#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/tavrinunits.h"
#include "qt/walletmodel.h"
#include "util/amount.h"
#include "wallet/walletmixing.h"

#include "ui_veilmixconfig.h"

#include <QGridLayout>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// In whole coins, the form configure expects; choose multiplies it by COIN to get the base units
// that the formatter takes.
constexpr int PRESET_AMOUNT = 1000;

}  // namespace

VeilmixConfig::VeilmixConfig(QWidget* parent) : QDialog(parent), ui(new Ui::VeilmixConfig)
{
    ui->setupUi(this);
    layOutChoices();
    connect(ui->buttonBasic, &QPushButton::clicked, this, &VeilmixConfig::clickBasic);
    connect(ui->buttonHigh, &QPushButton::clicked, this, &VeilmixConfig::clickHigh);
    connect(ui->buttonMax, &QPushButton::clicked, this, &VeilmixConfig::clickMax);
}

// Moves the form's widgets into a grid, with buttons on the left and texts on the right. It needs
// the widgets that setupUi creates, so it runs after that call.
void VeilmixConfig::layOutChoices()
{
    // The form places each line of text at a fixed spot sized for a smaller font; in a layout
    // the texts wrap beside their button instead of being cut off.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 10, 20, 10);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(4);
    grid->addWidget(ui->label, 0, 0, 1, 2);
    const std::pair<QPushButton*, std::vector<QLabel*>> choices[] = {
        {ui->buttonBasic, {ui->label_2, ui->label_6}},
        {ui->buttonHigh, {ui->label_3, ui->label_7}},
        {ui->buttonMax, {ui->label_4, ui->label_8, ui->label_9}},
    };
    QFrame* const lines[] = {ui->line, ui->line_2};
    // Row 0 holds the heading. The three choices land in rows 1, 3 and 5 with the two lines in
    // rows 2 and 4, so nRow ends at 6, an empty row that takes up the spare height.
    int nRow = 1;
    for (size_t i = 0; i < 3; ++i) {
        const auto& choice = choices[i];
        choice.first->setFixedSize(160, 40);
        grid->addWidget(choice.first, nRow, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        for (QLabel* label : choice.second) {
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        grid->addLayout(texts, nRow++, 1);
        if (i < 2) {
            lines[i]->setFixedHeight(6);
            grid->addWidget(lines[i], nRow++, 0, 1, 2);
        }
    }
    grid->setRowStretch(nRow, 1);
    grid->setColumnStretch(1, 1);
    // Where the default font needs a few more pixels than the form's height, the dialog grows.
    if (grid->hasHeightForWidth())
        resize(width(), std::max(height(), grid->totalHeightForWidth(width())));
}

// Frees the struct of pointers; the widgets it points to are children of the dialog and go with
// it.
VeilmixConfig::~VeilmixConfig()
{
    delete ui;
}

void VeilmixConfig::setModel(WalletModel* walletModel)
{
    model = walletModel;
}

// Static, so the values can be set without a dialog. The settings store and the globals are
// written together to keep the running program and the next start in agreement.
void VeilmixConfig::configure(int nAmount, int nRounds)
{
    QSettings settings;
    settings.setValue(QStringLiteral("nVeilmixRounds"), nRounds);
    settings.setValue(QStringLiteral("nAnonymizePLMAmount"), nAmount);
    nVeilmixRounds = nRounds;
    nAnonymizePelmoraAmount = nAmount;
}

// The message must contain %1, which is replaced by the formatted amount. The values are in force
// before the box opens, so they do not depend on how it is dismissed.
void VeilmixConfig::choose(int nRounds, const QString& message)
{
    configure(PRESET_AMOUNT, nRounds);
    // Falls back to unit 0 when there is no model or it has no options.
    const int nUnit = model && model->optionsModel() ? model->optionsModel()->displayUnit() : 0;
    const QString amount = TavrinUnits::formatWithName(nUnit, PRESET_AMOUNT * COIN);
    PromptSeam::messageBox(this, QMessageBox::Information, tr("Veilmix Configuration"),
                           message.arg(amount));
    close();
}

// The number of rounds stands both in the argument and in the translated text, here and in the
// next two slots, so a change has to be made in both.
void VeilmixConfig::clickBasic()
{
    choose(2, tr("Veilmix was successfully set to basic (%1 and 2 rounds). You can change this "
                 "at any time by opening Pelmora's configuration screen."));
}

void VeilmixConfig::clickHigh()
{
    choose(8, tr("Veilmix was successfully set to high (%1 and 8 rounds). You can change this at "
                 "any time by opening Pelmora's configuration screen."));
}

void VeilmixConfig::clickMax()
{
    choose(16, tr("Veilmix was successfully set to maximum (%1 and 16 rounds). You can change "
                  "this at any time by opening Pelmora's configuration screen."));
}
