// The debug window's Peers tab: the peer and ban tables, the detail panel that follows its node
// across refreshes, and disconnecting, banning and unbanning from the context menus.
#include "qt/rpcconsole.h"

#include "qt/bantablemodel.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/peertablemodel.h"
#include "ui_rpcconsole.h"
#include "util/time.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>

namespace {

struct BanPeriod
{
    // Marked for translation here and translated by tr when the menu is built. The context given
    // in the table must be the class name, because tr looks texts up under it.
    const char* pszText;
    int nSeconds;
};

// Seconds per period, with the year taken as 365 days: 365 * 86400 = 31536000. A new row here adds
// its own menu entry.
const BanPeriod banPeriods[] = {
    {QT_TRANSLATE_NOOP("RPCConsole", "1 &hour"), 3600},
    {QT_TRANSLATE_NOOP("RPCConsole", "1 &day"), 86400},
    {QT_TRANSLATE_NOOP("RPCConsole", "1 &week"), 604800},
    {QT_TRANSLATE_NOOP("RPCConsole", "1 &year"), 31536000},
};

// Row selection limited to one row is what the rest of the code relies on: the first and last
// selected cells then span exactly that row. The custom menu policy makes a right click emit the
// signal that opens the menus.
void SetUpTableView(QTableView* view)
{
    view->verticalHeader()->hide();
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}

}  // namespace

// Needs clientModel and both of its tables to be non-null, which setClientModel checks before the
// call.
void RPCConsole::setUpPeerTables()
{
    // Attached again: the menus of the last model go with their actions.
    for (QMenu* menu : {peerMenu, banMenu}) {
        if (menu) {
            // The actions are children of this window, not of the menu, so deleting the menu alone
            // would leave them and their connections behind.
            qDeleteAll(menu->actions());
            delete menu;
        }
    }
    // Setting a model gives the view a new selection model and its columns. The column widths and
    // the selectionChanged connection must therefore come afterwards.
    form->peerWidget->setModel(clientModel->peerTable());
    SetUpTableView(form->peerWidget);
    form->peerWidget->setColumnWidth(PeerTableModel::Address, 200);
    form->peerWidget->setColumnWidth(PeerTableModel::Subversion, 100);
    form->peerWidget->setColumnWidth(PeerTableModel::Ping, 80);

    QAction* disconnectAction = new QAction(tr("&Disconnect Node"), this);
    peerMenu = new QMenu(this);
    peerMenu->addAction(disconnectAction);
    for (const BanPeriod& period : banPeriods) {
        QAction* banAction =
            new QAction(tr("Ban Node for") + QStringLiteral(" ") + tr(period.pszText), this);
        peerMenu->addAction(banAction);
        // Copied into the lambda by value, so each action keeps its own ban length after the loop
        // has moved on.
        const int nSeconds = period.nSeconds;
        connect(banAction, &QAction::triggered, this,
                [this, nSeconds]() { banSelectedNode(nSeconds); });
    }
    connect(form->peerWidget, &QTableView::customContextMenuRequested, this,
            &RPCConsole::showPeersTableContextMenu);
    connect(disconnectAction, &QAction::triggered, this, &RPCConsole::disconnectSelectedNode);
    connect(form->peerWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RPCConsole::peerSelected);
    // This connection starts at the model's table, so setClientModel can remove it when the model
    // is replaced.
    connect(clientModel->peerTable(), &QAbstractItemModel::layoutChanged, this,
            &RPCConsole::peerLayoutChanged);

    form->banlistWidget->setModel(clientModel->banTable());
    SetUpTableView(form->banlistWidget);
    form->banlistWidget->setColumnWidth(BanTableModel::Address, 200);
    form->banlistWidget->setColumnWidth(BanTableModel::Bantime, 250);
    form->banlistWidget->horizontalHeader()->setStretchLastSection(true);

    QAction* unbanAction = new QAction(tr("&Unban Node"), this);
    banMenu = new QMenu(this);
    banMenu->addAction(unbanAction);
    connect(form->banlistWidget, &QTableView::customContextMenuRequested, this,
            &RPCConsole::showBanTableContextMenu);
    connect(unbanAction, &QAction::triggered, this, &RPCConsole::unbanSelectedNode);
    // Clicking a ban drops the peer selection and closes the peer's details, so the two tables do
    // not both appear active.
    connect(form->banlistWidget, &QTableView::clicked, this, &RPCConsole::clearSelectedNode);
    connect(clientModel->banTable(), &QAbstractItemModel::layoutChanged, this,
            &RPCConsole::showOrHideBanTableIfRequired);
    // Sets the first state by hand, since layoutChanged reports later changes.
    showOrHideBanTableIfRequired();
}

void RPCConsole::showPeersTableContextMenu(const QPoint& point)
{
    // The point is relative to the view and serves to check that a row was hit; the menu needs a
    // screen position and takes the cursor's. The chosen action later works on the selected row,
    // not on this point.
    if (form->peerWidget->indexAt(point).isValid())
        peerMenu->exec(QCursor::pos());
}

void RPCConsole::showBanTableContextMenu(const QPoint& point)
{
    if (form->banlistWidget->indexAt(point).isValid())
        banMenu->exec(QCursor::pos());
}

std::string RPCConsole::selectedPeerAddress() const
{
    // The text is taken as displayed, so what the address column shows must remain something
    // disconnectPeer and banPeer can match.
    return GUIUtil::selectedCellText(form->peerWidget, PeerTableModel::Address, Qt::DisplayRole)
        .toStdString();
}

void RPCConsole::disconnectSelectedNode()
{
    if (!clientModel || !clientModel->peerTable()->disconnectPeer(selectedPeerAddress()))
        return;
    // Clearing the selection does not close the details, because peerSelected ignores an empty
    // selection. They stay until a layout change finds the node gone from the table.
    form->peerWidget->selectionModel()->clearSelection();
}

// The length is in seconds, as given by banPeriods. If the ban is refused, the selection and
// details are left as they were.
void RPCConsole::banSelectedNode(int bantime)
{
    if (!clientModel)
        return;
    if (!clientModel->peerTable()->banPeer(selectedPeerAddress(), bantime))
        return;
    // Done before the refreshes: with detailNodeId at -1, peerLayoutChanged returns at once and
    // does not select the banned peer again.
    clearSelectedNode();
    clientModel->banTable()->refresh();
    clientModel->peerTable()->refresh();
}

void RPCConsole::unbanSelectedNode()
{
    if (!clientModel)
        return;
    const QString strSubnet =
        GUIUtil::selectedCellText(form->banlistWidget, BanTableModel::Address, Qt::DisplayRole);
    if (!clientModel->banTable()->unban(strSubnet))
        return;
    clientModel->banTable()->refresh();
}

void RPCConsole::showOrHideBanTableIfRequired()
{
    if (!clientModel)
        return;
    // The heading and the list are hidden together when there are no bans.
    const bool fVisible = clientModel->banTable()->hasEntries();
    form->banlistWidget->setVisible(fVisible);
    form->banHeading->setVisible(fVisible);
}

// Needs a model on the peer view, since the view has no selection model before that.
void RPCConsole::clearSelectedNode()
{
    form->peerWidget->selectionModel()->clearSelection();
    // -1 stands for no node, and makes peerLayoutChanged do nothing until another peer is
    // selected.
    detailNodeId = -1;
    form->detailWidget->hide();
    form->peerHeading->setText(tr("Select a peer to view detailed information."));
}

void RPCConsole::peerSelected(const QItemSelection& selected, const QItemSelection&)
{
    // A pure deselection arrives with an empty selection and leaves the details alone. This lets
    // the other methods clear the selection without changing the panel through this slot.
    if (!clientModel || !clientModel->peerTable() || selected.indexes().isEmpty())
        return;
    const PeerTableEntry* entry =
        clientModel->peerTable()->entryAt(selected.indexes().first().row());
    if (entry)
        showPeerDetail(*entry);
}

// Follows the node by its id, because a refresh or a sort can move it to another row. If node 7
// was in row 2 and is now in row 5, row 2 is deselected, row 5 selected and the details redrawn.
void RPCConsole::peerLayoutChanged()
{
    if (!clientModel || !clientModel->peerTable() || detailNodeId == -1)
        return;
    PeerTableModel* table = clientModel->peerTable();
    QItemSelectionModel* selection = form->peerWidget->selectionModel();
    const QModelIndexList selected = selection->selectedIndexes();
    // -1 cannot equal a real row, so a node that is still listed is selected again even if nothing
    // was selected.
    const int selectedRow = selected.isEmpty() ? -1 : selected.first().row();
    const int detailRow = table->rowOfNode(detailNodeId);
    if (detailRow < 0) {
        detailNodeId = -1;
        form->detailWidget->hide();
        form->peerHeading->setText(tr("Select a peer to view detailed information."));
        // The node has gone, so the selected row may now belong to a different peer. It is
        // deselected to keep the highlight from suggesting otherwise.
        if (!selected.isEmpty())
            selection->select(QItemSelection(selected.first(), selected.last()),
                              QItemSelectionModel::Deselect);
        return;
    }
    const PeerTableEntry* entry = table->entryAt(detailRow);
    if (detailRow != selectedRow) {
        if (!selected.isEmpty())
            selection->select(QItemSelection(selected.first(), selected.last()),
                              QItemSelectionModel::Deselect);
        form->peerWidget->selectRow(detailRow);
    }
    // Runs even when the row has not moved, so that the figures shown keep up with each refresh.
    if (entry)
        showPeerDetail(*entry);
}

void RPCConsole::showPeerDetail(const PeerTableEntry& entry)
{
    const CNodeStatistics& stats = entry.statistics;
    // Makes this the node that peerLayoutChanged follows from now on.
    detailNodeId = stats.nodeid;
    QString strHeading = QString::fromStdString(stats.addrName);
    if (!stats.addrLocal.empty())
        strHeading +=
            QStringLiteral("<br />") + tr("via %1").arg(QString::fromStdString(stats.addrLocal));
    form->peerHeading->setText(strHeading);
    form->peerDirection->setText(stats.fInbound ? tr("Inbound") : tr("Outbound"));
    form->peerVersion->setText(QStringLiteral("%1").arg(stats.nVersion));
    form->peerSubversion->setText(QString::fromStdString(stats.cleanSubVer));
    form->peerServices->setText(GUIUtil::formatServiceFlags(stats.nServices));
    form->peerSyncNode->setText(stats.fSyncNode ? tr("Yes") : tr("No"));
    form->peerHeight->setText(QStringLiteral("%1").arg(stats.nStartingHeight));
    // The score belongs to a separate state record that may not be available, so it is read only
    // when stateAvailable says so.
    form->peerBanScore->setText(
        entry.stateAvailable ? QStringLiteral("%1").arg(entry.stateStatistics.nMisbehaviourScore)
                             : tr("Fetching..."));
    // Read once, so that all the durations below are measured from the same moment.
    const int64_t nNow = GetUnixTime();
    const auto since = [nNow](int64_t nTime) {
        return GUIUtil::formatDuration(static_cast<int>(nNow - nTime));
    };
    form->peerConnTime->setText(since(stats.nTimeConnected));
    // Zero means nothing has been sent yet. Passed to since, it would appear as the whole time
    // since 1970.
    form->peerLastSend->setText(stats.nLastSend ? since(stats.nLastSend) : tr("never"));
    form->peerLastRecv->setText(stats.nLastRecv ? since(stats.nLastRecv) : tr("never"));
    form->peerBytesSent->setText(formatByteCount(stats.nSendBytes));
    form->peerBytesRecv->setText(formatByteCount(stats.nRecvBytes));
    form->peerPingTime->setText(GUIUtil::formatPingSeconds(stats.dPingTime));
    form->timeoffset->setText(GUIUtil::formatClockOffset(stats.nTimeOffset));
    form->detailWidget->show();
}
