// The GUI's read-only view of the running node: chain height and best-block time, peers, traffic,
// masternode counts, warnings, alerts and the client's identity. The node's cross-thread notices
// (the UI signal hub) and two polling timers become Qt signals on the GUI thread, so no view
// touches node state from a node thread. Owns the peer and ban tables.
//
// The GUI thread never waits for cs_main here: the 250 ms tick only tries it and skips when it is
// busy, and blockCount, lastBlockDate and isCatchingUp answer from what the construction or the
// last tick that got the lock read. The masternode count runs its per-record status checks on a
// worker thread of its own, one count at a time; the 1000 ms tick only asks for one and the text
// comes back queued.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <vector>

class BanTableModel;
class CMasternodeEntry;
class CTransaction;
class uint256;
class OptionsModel;
class PeerTableModel;
class QThread;
class QTimer;

// Counts the masternodes on its own thread: tries cs_main (a busy lock skips the count), then asks
// the list. Each request answers with exactly one counted().
class MasternodeCountWorker : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void count();

Q_SIGNALS:
    // fCounted false: cs_main was busy and nothing was counted.
    void counted(const QString& text, bool fCounted);
};

class ClientModel : public QObject
{
    Q_OBJECT

public:
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    ~ClientModel() override;

    OptionsModel* optionsModel() const { return options; }
    PeerTableModel* peerTable() const { return peers; }
    BanTableModel* banTable() const { return bans; }

    // Peers in the node list (under cs_vNodes).
    int connectionCount() const;
    // The best height as last read under cs_main; -1 while no chain is loaded.
    int blockCount() const { return cachedBlockCount; }
    // The first blockCount asked for, kept.
    int blockCountAtStartup();
    // The best block's time (the genesis block's before there is one), as last read.
    QDateTime lastBlockDate() const;
    quint64 totalBytesReceived() const;
    quint64 totalBytesSent() const;
    // "enabled / records": the status checks of every record run here, on the calling thread.
    static QString masternodeCountText();
    QString statusBarWarnings() const;

    bool onTestNetwork() const;
    // As last read under cs_main (it takes the lock).
    bool isCatchingUp() const { return cachedCatchingUp; }
    bool isImportingBlocks() const;
    QString fullVersionText() const;
    QString buildDateText() const;
    QString clientNameText() const;
    QString networkName() const;
    bool isReleaseBuild() const { return true; }
    QString startupTimeText() const;

    // What the windows read of the node without a client model at hand.
    // The node is shutting down (a request from the RPC "stop" or a signal).
    static bool shutdownRequested();
    // "-litemode": the mixing work is off; the windows set it from the option as they build.
    static bool liteMode();
    static void setLiteMode(bool fOn);
    // The node list, when free, holds no peer; false while it is busy (never waits).
    static bool seesNoPeers();
    // The transaction with that id from the node (pool, index, blocks). Tries cs_main: while it
    // is busy only a transaction found before answers. GUI thread.
    static bool lookupTransaction(const uint256& txid, CTransaction& txOut);
    // A copy of the masternode list (under the list's own lock, not cs_main).
    static std::vector<CMasternodeEntry> masternodeEntries();

Q_SIGNALS:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count);
    void strMasternodesChanged(const QString& strMasternodes);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void showProgress(const QString& title, int nProgress);
    // To the worker: count once.
    void masternodeCountRequested();

public Q_SLOTS:
    void updateTimer();
    void updateMnTimer();
    void updateNumConnections(int numConnections);
    void updateAlert(const QString& hash, int status);
    void updateBanlist();

private Q_SLOTS:
    void masternodesCounted(const QString& text, bool fCounted);

private:
    // Reads the height and the best block's time when cs_main is free; false when it was busy.
    bool readChainState();
    void attachNodeSignals();
    void detachNodeSignals();

    OptionsModel* options;
    PeerTableModel* peers = nullptr;
    BanTableModel* bans = nullptr;
    int lastBlockCount = 0;
    int startupBlockCount = -1;
    QString lastMasternodeText;
    QTimer* blockTimer = nullptr;
    QTimer* masternodeTimer = nullptr;

    int cachedBlockCount = -1;
    uint32_t cachedBlockTime = 0;
    bool cachedCatchingUp = true;
    QThread* masternodeThread = nullptr;
    MasternodeCountWorker* masternodeWorker = nullptr;
    bool fMasternodeCountPending = false;
    std::vector<boost::signals2::connection> nodeConnections;
};
