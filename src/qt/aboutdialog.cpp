/*
 * Builds the about box from its generated form, whose setupUi also connects on_buttonBox_accepted
 * by name, so renaming the button box or the slot breaks closing.
 */
#include "qt/aboutdialog.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"

#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::setModel(ClientModel* model)
{
    if (model != nullptr)
        ui->versionLabel->setText(model->fullVersionText());
}

void AboutDialog::on_buttonBox_accepted()
{
    close();
}
