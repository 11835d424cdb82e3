// Coin control: the wallet's spendable outputs as a tree (grouped under the address that first
// brought the coins in) or a flat list, each with a check box that adds or removes the output in
// the GUI's one coin selection, and above them the summary of what that selection would make.
// The selection and the recipients' amounts are shared statics, so the send page and every run
// of the dialog see the same choice. GUI thread only; the tree is rebuilt only while the wallet
// model gets the core's locks without waiting (see WalletModel::CoreReadLock).
#pragma once

#include "key/pubkey.h"
#include "util/amount.h"
#include "util/uint256.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <map>

class CCoinSelection;
class CScript;
class CSpendableOutput;
class CWalletTx;
class QAbstractButton;
class QAction;
class QMenu;
class QTreeWidgetItem;
class Ui_CoinControlDialog;
class WalletModel;

class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CoinControlDialog(QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    enum Column
    {
        ColCheck = 0,
        ColAmount = 1,
        ColLabel = 2,
        ColAddress = 3,
        ColVeilmixRounds = 4,
        ColDate = 5,
        ColConfirmations = 6,
        ColPriority = 7,
        ColTxId = 8,
        ColOutputIndex = 9,
        ColAmountKey = 10,
        ColPriorityKey = 11,
        ColDateKey = 12,
    };

    void setModel(WalletModel* model);
    void updateView();
    void applySort(int column, Qt::SortOrder direction);

    // Recomputes the summary of the shared selection into the dialog's labels of those names.
    static void updateLabels(WalletModel* model, QDialog* dialog);
    static QString priorityText(double dPriority);
    static QString padLeft(QString text, int width, const QString& filler);
    // Gives each summary value label of the dialog its one copy action ("Copy quantity", ...),
    // which copies the figure as a number: the amounts without their unit, without "~".
    static void addSummaryCopyActions(QDialog* dialog);

    // The sizes of inputs by the key they spend to, kept for one pass over many outputs: the
    // wallet derives a key's public half anew on every lookup.
    using InputBytesCache = std::map<CKeyID, unsigned int>;
    // 148 bytes for an input, 180 when it spends to a known uncompressed key.
    static unsigned int inputBytes(const WalletModel* model, const CScript& script,
                                   InputBytesCache* pCache = nullptr);

    static CCoinSelection* coinSelection;
    static QList<CAmount> recipientAmounts;

private:
    Ui_CoinControlDialog* ui;
    WalletModel* walletModel = nullptr;
    int sortKeyColumn = ColAmountKey;
    Qt::SortOrder sortDirection = Qt::DescendingOrder;
    QMenu* outputMenu = nullptr;
    QTreeWidgetItem* menuItem = nullptr;
    QAction* copyTxIdAction = nullptr;
    // The transaction whose rows are being added while the tree is built, with its id.
    const CWalletTx* lastHashedTx = nullptr;
    uint256 lastTxHash;
    QString lastTxIdText;
    InputBytesCache inputBytesCache;
    // A rebuild waits for the core's locks to come free.
    bool fViewRetryPending = false;
    static constexpr int BUSY_RETRY_MS = 250;

    // The rounds of the output when spent as an input; negative when not known.
    int outputRounds(const QTreeWidgetItem* item) const;
    void addOutputRow(QTreeWidgetItem* group, const QString& groupAddress,
                      const QString& groupLabel, const CSpendableOutput& output, bool fTreeMode,
                      int unit, double& dGroupPriority, unsigned int& nGroupInputSize);

private Q_SLOTS:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void parentViewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int section);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();
};
