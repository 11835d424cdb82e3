#include "qt/clientmodel.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/importing.h"
#include "masternode/masternodeman.h"
#include "net/net.h"
#include "protocol/alert.h"
#include "qt/bantablemodel.h"
#include "qt/peertablemodel.h"
#include "util/clientversion.h"
#include "util/sync.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "util/version.h"
#include "validation/anchoredtx.h"
#include "validation/mixingservices.h"
#include "validation/shutdown.h"
#include "validation/warnings.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <map>

namespace {

// Read once while the program's static data is set up, before any window or node thread.
const int64_t nClientStartupTime = GetUnixTime();

// The hub's handlers: they run on whichever node thread raises the notice and only queue a call
// on the model, on the GUI thread.
void NotifyProgress(ClientModel* model, const std::string& title, int nProgress)
{
    QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, nProgress));
}

void NotifyConnectionCountChanged(ClientModel* model, int nConnections)
{
    QMetaObject::invokeMethod(model, "updateNumConnections", Qt::QueuedConnection,
                              Q_ARG(int, nConnections));
}

void NotifyAlertChanged(ClientModel* model, const uint256& hash, ChangeType status)
{
    const QString strHash = QString::fromStdString(hash.GetHexString());
    qDebug() << QStringLiteral("NotifyAlertChanged : ") + strHash + QStringLiteral(" status=") +
                    QString::number(status);
    QMetaObject::invokeMethod(model, "updateAlert", Qt::QueuedConnection, Q_ARG(QString, strHash),
                              Q_ARG(int, static_cast<int>(status)));
}

void BannedListChanged(ClientModel* model)
{
    qDebug() << QStringLiteral("%1: Requesting update for peer banlist")
                    .arg(QStringLiteral("BannedListChanged"));
    QMetaObject::invokeMethod(model, "updateBanlist", Qt::QueuedConnection);
}

void ReadChainState(int& nHeightOut, uint32_t& nTimeOut, bool& fCatchingUpOut)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    fCatchingUpOut = IsCatchingUp();
    nHeightOut = nBestHeight;
    nTimeOut = pentryBest ? static_cast<uint32_t>(pentryBest->GetBlockTime())
                          : GetCurrentParams().GetGenesisBlock().nTime;
}

}  // namespace

void MasternodeCountWorker::count()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) {
        Q_EMIT counted(QString(), false);
        return;
    }
    Q_EMIT counted(ClientModel::masternodeCountText(), true);
}

ClientModel::ClientModel(OptionsModel* optionsModel, QObject* parent)
    : QObject(parent), options(optionsModel)
{
    // The height read from its lock-free copy when cs_main is busy now; the next tick that gets
    // the lock reads both figures properly.
    if (!readChainState())
        cachedBlockCount = BestHeightWithoutLock();

    peers = new PeerTableModel(this);
    bans = new BanTableModel(this);

    masternodeThread = new QThread(this);
    masternodeWorker = new MasternodeCountWorker;
    masternodeWorker->moveToThread(masternodeThread);
    connect(masternodeThread, &QThread::finished, masternodeWorker, &QObject::deleteLater);
    connect(this, &ClientModel::masternodeCountRequested, masternodeWorker,
            &MasternodeCountWorker::count);
    connect(masternodeWorker, &MasternodeCountWorker::counted, this,
            &ClientModel::masternodesCounted);
    masternodeThread->start();

    blockTimer = new QTimer(this);
    blockTimer->setInterval(250);
    blockTimer->start();
    connect(blockTimer, &QTimer::timeout, this, &ClientModel::updateTimer);

    masternodeTimer = new QTimer(this);
    connect(masternodeTimer, &QTimer::timeout, this, &ClientModel::updateMnTimer);
    masternodeTimer->start(1000);

    attachNodeSignals();
}

ClientModel::~ClientModel()
{
    detachNodeSignals();
    blockTimer->stop();
    masternodeTimer->stop();
    // A count under way finishes first; its queued answer dies with this object.
    masternodeThread->quit();
    masternodeThread->wait();
}

bool ClientModel::readChainState()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    ReadChainState(cachedBlockCount, cachedBlockTime, cachedCatchingUp);
    return true;
}

int ClientModel::connectionCount() const
{
    LOCK(cs_vNodes);
    return static_cast<int>(vNodes.size());
}

int ClientModel::blockCountAtStartup()
{
    if (startupBlockCount == -1)
        startupBlockCount = blockCount();
    return startupBlockCount;
}

QDateTime ClientModel::lastBlockDate() const
{
    return QDateTime::fromSecsSinceEpoch(cachedBlockTime);
}

quint64 ClientModel::totalBytesReceived() const
{
    return TotalBytesReceived();
}

quint64 ClientModel::totalBytesSent() const
{
    return TotalBytesSent();
}

QString ClientModel::masternodeCountText()
{
    const int nEnabled = masternodeMan.EnabledCount(-1);
    const int nRecords = masternodeMan.Size();
    return QString::number(nEnabled) + QStringLiteral(" / ") + QString::number(nRecords);
}

QString ClientModel::statusBarWarnings() const
{
    return QString::fromStdString(GetWarnings("statusbar"));
}

bool ClientModel::onTestNetwork() const
{
    return GetCurrentParams().GetNetworkKind() == NETWORK_TEST;
}

bool ClientModel::isImportingBlocks() const
{
    return fImporting;
}

QString ClientModel::fullVersionText() const
{
    return QString::fromStdString(GetClientBuildString());
}

QString ClientModel::buildDateText() const
{
    return QString::fromStdString(strClientBuildDate);
}

QString ClientModel::clientNameText() const
{
    return QString::fromStdString(strClientName);
}

QString ClientModel::networkName() const
{
    const QString strName = QString::fromStdString(GetCurrentParams().NetworkDir());
    return strName.isEmpty() ? QStringLiteral("main") : strName;
}

QString ClientModel::startupTimeText() const
{
    return QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(nClientStartupTime))
        .toString(Qt::TextDate);
}

void ClientModel::updateTimer()
{
    // One try of cs_main covers the figures read and the signals sent: a busy lock skips the tick.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    ReadChainState(cachedBlockCount, cachedBlockTime, cachedCatchingUp);
    const int n = blockCount();
    if (n != lastBlockCount) {
        lastBlockCount = n;
        Q_EMIT numBlocksChanged(n);
    }
    Q_EMIT bytesChanged(totalBytesReceived(), totalBytesSent());
}

void ClientModel::updateMnTimer()
{
    if (fMasternodeCountPending)
        return;
    fMasternodeCountPending = true;
    Q_EMIT masternodeCountRequested();
}

void ClientModel::masternodesCounted(const QString& text, bool fCounted)
{
    fMasternodeCountPending = false;
    if (!fCounted || text == lastMasternodeText)
        return;
    lastMasternodeText = text;
    Q_EMIT strMasternodesChanged(text);
}

void ClientModel::updateNumConnections(int numConnections)
{
    Q_EMIT numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status)
{
    if (status == CT_NEW) {
        uint256 hashAlert;
        hashAlert.SetHexString(hash.toStdString());
        const CAlert alert = CAlert::FindByHash(hashAlert);
        if (!alert.IsNull())
            Q_EMIT message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar), false,
                           CClientUISignals::IconError);
    }
    Q_EMIT alertsChanged(statusBarWarnings());
}

void ClientModel::updateBanlist()
{
    bans->refresh();
}

void ClientModel::attachNodeSignals()
{
    nodeConnections.push_back(
        uiSignals.NotifyProgress.connect([this](const std::string& title, int nProgress) {
            NotifyProgress(this, title, nProgress);
        }));
    nodeConnections.push_back(uiSignals.NotifyConnectionCountChanged.connect(
        [this](int nConnections) { NotifyConnectionCountChanged(this, nConnections); }));
    nodeConnections.push_back(
        uiSignals.NotifyAlertChanged.connect([this](const uint256& hash, ChangeType status) {
            NotifyAlertChanged(this, hash, status);
        }));
    nodeConnections.push_back(
        uiSignals.NotifyBanListChanged.connect([this]() { BannedListChanged(this); }));
}

void ClientModel::detachNodeSignals()
{
    for (boost::signals2::connection& connection : nodeConnections)
        connection.disconnect();
    nodeConnections.clear();
}

bool ClientModel::shutdownRequested()
{
    return ShutdownRequested();
}

bool ClientModel::liteMode()
{
    return fLiteMode;
}

void ClientModel::setLiteMode(bool fOn)
{
    fLiteMode = fOn;
}

bool ClientModel::seesNoPeers()
{
    TRY_LOCK(cs_vNodes, lockNodes);
    return lockNodes && vNodes.empty();
}

std::vector<CMasternodeEntry> ClientModel::masternodeEntries()
{
    return masternodeMan.CopyEntries();
}

bool ClientModel::lookupTransaction(const uint256& txid, CTransaction& txOut)
{
    // GUI thread only. A transaction's bytes never change under its id: one found before is
    // still right while the chain is busy.
    static std::map<uint256, CTransaction> found;
    {
        TRY_LOCK(cs_main, lockMain);
        if (lockMain) {
            uint256 hashBlock;
            if (!LookupTransaction(txid, txOut, hashBlock))
                return false;
            found[txid] = txOut;
            return true;
        }
    }
    const auto it = found.find(txid);
    if (it == found.end())
        return false;
    txOut = it->second;
    return true;
}
