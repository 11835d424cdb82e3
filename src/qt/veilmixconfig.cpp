#include "qt/veilmixconfig.h"

#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/tavrinunits.h"
#include "qt/walletmodel.h"
#include "util/amount.h"
#include "wallet/walletmixing.h"

#include "ui_veilmixconfig.h"

#include <QSettings>

namespace {

constexpr int PRESET_AMOUNT = 1000;

}  // namespace

VeilmixConfig::VeilmixConfig(QWidget* parent) : QDialog(parent), ui(new Ui::VeilmixConfig)
{
    ui->setupUi(this);
    connect(ui->buttonBasic, &QPushButton::clicked, this, &VeilmixConfig::clickBasic);
    connect(ui->buttonHigh, &QPushButton::clicked, this, &VeilmixConfig::clickHigh);
    connect(ui->buttonMax, &QPushButton::clicked, this, &VeilmixConfig::clickMax);
}

VeilmixConfig::~VeilmixConfig()
{
    delete ui;
}

void VeilmixConfig::setModel(WalletModel* walletModel)
{
    model = walletModel;
}

void VeilmixConfig::configure(int nAmount, int nRounds)
{
    QSettings settings;
    settings.setValue(QStringLiteral("nVeilmixRounds"), nRounds);
    settings.setValue(QStringLiteral("nAnonymizePLMAmount"), nAmount);
    nVeilmixRounds = nRounds;
    nAnonymizePelmoraAmount = nAmount;
}

void VeilmixConfig::choose(int nRounds, const QString& message)
{
    configure(PRESET_AMOUNT, nRounds);
    const int nUnit = model && model->optionsModel() ? model->optionsModel()->displayUnit() : 0;
    const QString amount = TavrinUnits::formatWithName(nUnit, PRESET_AMOUNT * COIN);
    PromptSeam::messageBox(this, QMessageBox::Information, tr("Veilmix Configuration"),
                           message.arg(amount));
    close();
}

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
