#include "qt/optionsdialog.h"

#include "net/netbase.h"
#include "qt/guiutil.h"
#include "qt/monitoreddatamapper.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/tavrinunits.h"
#include "ui_optionsdialog.h"

#include <QDir>
#include <QIntValidator>
#include <QLocale>

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::OptionsDialog)
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());

    // No automatic port mapping in this program; the proxy fields follow their check box.
    ui->mapPortUpnp->setEnabled(false);
    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning_Proxy);
    ui->proxyIp->installEventFilter(this);

    fillLanguages();
    ui->unit->setModel(new TavrinUnits(this));

    mapper = new MonitoredDataMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->setOrientation(Qt::Vertical);
    connect(mapper, &MonitoredDataMapper::viewModified, this, &OptionsDialog::enableApplyButton);
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this,
            &OptionsDialog::disableApplyButton);
    connect(this, &OptionsDialog::proxyIpValid, this, &OptionsDialog::handleProxyIpValid);
}

OptionsDialog::~OptionsDialog()
{
    delete ui;
}

void OptionsDialog::fillLanguages()
{
    ui->lang->addItem(QStringLiteral("(") + tr("default") + QStringLiteral(")"), QString());
    const QStringList names = QDir(QStringLiteral(":translations")).entryList();
    for (const QString& name : names) {
        const QLocale locale(name);
        QString text = locale.nativeLanguageName();
        if (name.contains(QLatin1Char('_')))
            text += QStringLiteral(" - ") + locale.nativeCountryName();
        ui->lang->addItem(text + QStringLiteral(" (") + name + QStringLiteral(")"), name);
    }
}

void OptionsDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;
    if (model) {
        connect(model, &OptionsModel::displayUnitChanged, this, &OptionsDialog::updateDisplayUnit);
        // A stored language without a catalogue keeps an item of its own, so that OK writes it
        // back unchanged rather than clearing it.
        const QVariant language = model->data(model->index(OptionsModel::Language), Qt::EditRole);
        if (ui->lang->findData(language) < 0)
            ui->lang->addItem(language.toString(), language);
        mapper->setModel(model);
        mapWidgets();
        mapper->toFirst();
    }
    updateDisplayUnit();
    // Connected after the fill, so that filling the selection does not warn.
    connect(ui->lang, &QValueComboBox::valueChanged, this, &OptionsDialog::showRestartWarning_Lang);
    disableApplyButton();  // the fill enabled it through viewModified
}

void OptionsDialog::mapWidgets()
{
    mapper->addMapping(ui->transactionFee, OptionsModel::Fee);
    mapper->addMapping(ui->reserveBalance, OptionsModel::ReserveBalance);
    mapper->addMapping(ui->tavrinAtStartup, OptionsModel::StartAtStartup);
    mapper->addMapping(ui->mapPortUpnp, OptionsModel::MapPortUPnP);
    mapper->addMapping(ui->connectSocks, OptionsModel::ProxyUse);
    mapper->addMapping(ui->proxyIp, OptionsModel::ProxyIP);
    mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPort);
    mapper->addMapping(ui->minimizeToTray, OptionsModel::MinimizeToTray);
    mapper->addMapping(ui->minimizeOnClose, OptionsModel::MinimizeOnClose);
    mapper->addMapping(ui->lang, OptionsModel::Language);
    mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
    mapper->addMapping(ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
    mapper->addMapping(ui->veilmixRounds, OptionsModel::VeilmixRounds);
    mapper->addMapping(ui->anonymizePelmora, OptionsModel::AnonymizePelmoraAmount);
}

void OptionsDialog::enableApplyButton()
{
    // A refused proxy address would stop the next start: Apply waits for an accepted one, as OK.
    if (proxyIpAccepted)
        ui->applyButton->setEnabled(true);
}

void OptionsDialog::disableApplyButton()
{
    ui->applyButton->setEnabled(false);
}

void OptionsDialog::enableSaveButtons()
{
    if (proxyIpAccepted)
        setSaveButtonState(true);
}

void OptionsDialog::disableSaveButtons()
{
    setSaveButtonState(false);
}

void OptionsDialog::setSaveButtonState(bool fState)
{
    ui->applyButton->setEnabled(fState);
    ui->okButton->setEnabled(fState);
}

void OptionsDialog::on_okButton_clicked()
{
    mapper->submit();
    accept();
}

void OptionsDialog::on_cancelButton_clicked()
{
    reject();
}

void OptionsDialog::on_applyButton_clicked()
{
    mapper->submit();
    disableApplyButton();
}

void OptionsDialog::showRestartWarning(bool& fWarned)
{
    if (fWarned)
        return;
    PromptSeam::messageBox(this, QMessageBox::Warning, tr("Warning"),
                           tr("This setting will take effect after restarting Pelmora."),
                           QMessageBox::Ok);
    fWarned = true;
}

void OptionsDialog::showRestartWarning_Proxy()
{
    showRestartWarning(proxyRestartWarned);
}

void OptionsDialog::showRestartWarning_Lang()
{
    showRestartWarning(languageRestartWarned);
}

void OptionsDialog::updateDisplayUnit()
{
    if (model)
        ui->transactionFee->changeUnit(model->displayUnit());
}

void OptionsDialog::handleProxyIpValid(QValidatedLineEdit* object, bool fState)
{
    proxyIpAccepted = fState;
    setSaveButtonState(fState);
    if (fState) {
        ui->statusLabel->clear();
    } else {
        object->setValid(false);
        ui->statusLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event)
{
    if (object == ui->proxyIp && event->type() == QEvent::FocusOut) {
        CService addr;
        // A numeric address only: a name would be looked up at every start.
        const bool fValid = ResolveServiceNumeric(ui->proxyIp->text().toStdString(), addr, 0);
        Q_EMIT proxyIpValid(ui->proxyIp, fValid);
    }
    return QDialog::eventFilter(object, event);
}
