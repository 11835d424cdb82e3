// The masternode page: the network's masternodes (a copy of the list, rebuilt every 30 s) and the
// owner's masternodes from masternode.conf with their records' status texts, and the dialog that
// adds an entry. GUI thread only; the list and the entries are copied under their own locks, and a
// start registers on the wallet's action thread, which holds cs_main and cs_wallet.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MasternodeStartThread;
class QTimer;
class WalletModel;
struct MasternodeStartTexts;

namespace Ui {
class MasternodeManager;
}

// The "Active (secs)" text of lastSeen - sigTime, taken as an unsigned 32-bit count of seconds:
// "1d 01h:01m:01s", "01h:00m:00s" or "00m:59s".
QString FormatActiveSeconds(int64_t nLastSeen, int64_t nSigTime);

class MasternodeManager : public QWidget
{
    Q_OBJECT

public:
    explicit MasternodeManager(QWidget* parent = nullptr);
    ~MasternodeManager() override;

    // The main wallet the start operations need; without one they stay off.
    void setModel(WalletModel* model);
    // A start is under way on the wallet's action thread; the start buttons are off meanwhile.
    bool isStarting() const { return fStarting; }

public Q_SLOTS:
    void updateNodeList();
    // privkey is not shown and not kept: the key texts stay in the entry list's locked memory.
    void updateVertex(QString alias, QString addr, QString privkey, QString txHash, QString txIndex,
                      QString status);
    void on_UpdateButton_clicked();

private Q_SLOTS:
    void on_createButton_clicked();
    void on_startButton_clicked();
    void on_startAllButton_clicked();
    void on_tableWidget_2_itemSelectionChanged();

private:
    QTimer* refreshTimer = nullptr;
    Ui::MasternodeManager* ui;
    WalletModel* model = nullptr;
    bool fSelected = false;
    bool fStarting = false;

    struct StartOutcome
    {
        bool fStarted = false;
        std::string strError;
    };
    using StartsDone = std::function<void(const std::vector<StartOutcome>&)>;

    void updateStartButtons();
    // Registers each on the wallet's action thread, which holds cs_main and cs_wallet (a
    // registration finds its collateral in the wallet) so that this thread never waits for them;
    // then starts their re-register threads, locks the wallet as an action of its own, and hands
    // the outcomes, in order, to done.
    void startAndRelock(std::vector<MasternodeStartTexts> starts, MasternodeStartThread& threads,
                        StartsDone done);
    // The warning when the main wallet is encrypted and locked; true when starting may go on.
    bool walletReadyToStart();
};
