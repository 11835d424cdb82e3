// The three ready-made mixing levels: each keeps 1000 coins mixed over 2, 8 or 16 rounds, for the
// running program (the mixing globals) and for later starts (the settings store). GUI thread; the
// globals are atomics the mixing pool and the wallet read on their own threads.
#pragma once

#include <QDialog>

class WalletModel;

namespace Ui {
class VeilmixConfig;
}

class VeilmixConfig : public QDialog
{
    Q_OBJECT

public:
    explicit VeilmixConfig(QWidget* parent = nullptr);
    ~VeilmixConfig() override;

    void setModel(WalletModel* model);
    // Writes the amount (whole coins) and the rounds to the settings store and the globals.
    static void configure(int nAmount, int nRounds);

private Q_SLOTS:
    void clickBasic();
    void clickHigh();
    void clickMax();

private:
    Ui::VeilmixConfig* ui;
    WalletModel* model = nullptr;

    void choose(int nRounds, const QString& message);
    void layOutChoices();
};
