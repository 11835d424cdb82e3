// The modal window in which the user edits the options model's preferences. Fourteen widgets are
// bound to option rows through a MonitoredDataMapper; edits stay in the widgets until OK or Apply
// writes them all, Cancel drops them. It checks the proxy address when its field loses focus and
// warns once per opening about settings that take effect at a restart. GUI thread only.
#pragma once

#include <QDialog>

class MonitoredDataMapper;
class OptionsModel;
class QValidatedLineEdit;

namespace Ui {
class OptionsDialog;
}

class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    void setModel(OptionsModel* model);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void enableApplyButton();
    void disableApplyButton();
    void enableSaveButtons();
    void disableSaveButtons();
    void setSaveButtonState(bool fState);
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_applyButton_clicked();
    void showRestartWarning_Proxy();
    void showRestartWarning_Lang();
    void updateDisplayUnit();
    void handleProxyIpValid(QValidatedLineEdit* object, bool fState);

Q_SIGNALS:
    void proxyIpValid(QValidatedLineEdit* object, bool fValid);

private:
    void fillLanguages();
    void mapWidgets();
    void showRestartWarning(bool& fWarned);

    Ui::OptionsDialog* ui;
    OptionsModel* model = nullptr;
    MonitoredDataMapper* mapper = nullptr;
    bool proxyRestartWarned = false;
    bool languageRestartWarned = false;
    bool proxyIpAccepted = true;
};
