// The "About Pelmora" box: the picture, the program's full version, the rights notice and an OK
// button. GUI thread.
#pragma once

#include <QDialog>

#include <memory>

class ClientModel;

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Shows the model's full version; null leaves the text as it is.
    void setModel(ClientModel* model);

private Q_SLOTS:
    void on_buttonBox_accepted();

private:
    std::unique_ptr<Ui::AboutDialog> ui;
};
