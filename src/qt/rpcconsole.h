// The debug window: Information (client, network and chain facts), Console (the node's RPC
// commands typed in the command-line client's form, run in-process on a thread of its own, with
// a time-stamped output), Network Traffic (the traffic graph and totals) and Peers (connected
// peers, one peer's details, the bans; disconnect, ban and unban). GUI thread only; commands reach
// the executor thread through cmdRequest and come back through message.
#pragma once

#include "qt/rpcexecutor.h"

#include <QItemSelection>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class ClientModel;
class QMenu;
class QThread;
struct PeerTableEntry;

namespace Ui {
class RPCConsole;
}

class RPCConsole : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MAX_HISTORY_ENTRIES = 50;
    static constexpr int ENTRY_ICON_SIZE = 24;
    static constexpr int DEFAULT_GRAPH_RANGE_MINUTES = 30;
    static constexpr int GRAPH_RANGE_STEP_MINUTES = 5;

    explicit RPCConsole(QWidget* parent = nullptr);
    ~RPCConsole() override;

    // Null detaches: the command line is disabled until a model is attached again.
    void setClientModel(ClientModel* model);
    // Ends the executor thread and waits for it (a command under way finishes first); the console
    // runs nothing afterwards. Called before the node shuts down; the destructor calls it too.
    void stopExecutorThread();

    static QString formatByteCount(quint64 bytes);

    // The commands entered, oldest first.
    const QStringList& commandHistory() const { return history; }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showPeersTableContextMenu(const QPoint& point);
    void showBanTableContextMenu(const QPoint& point);
    void showOrHideBanTableIfRequired();
    void clearSelectedNode();
    void on_btnClearTrafficGraph_clicked();

public Q_SLOTS:
    void clear();
    void message(int category, const QString& message, bool html = false);
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setMasternodeCount(const QString& strMasternodes);
    void browseHistory(int offset);
    void scrollToEnd();
    void peerSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void peerLayoutChanged();
    void disconnectSelectedNode();
    void banSelectedNode(int bantime);
    void unbanSelectedNode();
    void showBackups();

Q_SIGNALS:
    void stopExecutor();
    void cmdRequest(const QString& command);

private:
    void launchExecutorThread();
    void applyGraphRange(int mins);
    void setUpPeerTables();
    void showPeerDetail(const PeerTableEntry& entry);
    // The address text of the selected peer row; empty without a selection.
    std::string selectedPeerAddress() const;

    Ui::RPCConsole* form;
    ClientModel* clientModel = nullptr;
    QStringList history;
    int historyPos = 0;
    int detailNodeId = -1;
    QMenu* peerMenu = nullptr;
    QMenu* banMenu = nullptr;
    QThread* executorThread = nullptr;
};
