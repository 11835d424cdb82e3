/*
 * Turns a typed line into a command for a worker thread and lays each answer out as an HTML row,
 * while copying figures from the attached model into labels. A line goes from the input box
 * through on_lineEdit_returnPressed to the worker's queue, and its reply is queued back to the GUI
 * thread, where message draws it. Input needs both clientModel and executorThread to be set:
 * setClientModel supplies the first, and stopExecutorThread clears the second for good. history
 * and historyPos are shared by entering, browsing and clearing, and must change together. The
 * constructor starts the worker before any model exists, so slots that read the model check it for
 * null.
 */
#include "qt/rpcconsole.h"

#include "qt/bantablemodel.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/peertablemodel.h"
#include "ui_rpcconsole.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <openssl/crypto.h>

#include <algorithm>

namespace {

struct EntryStyle
{
    // Serves twice: as the CSS class of the table cells and as the URL under which clear registers
    // the icon. Both uses must keep the same spelling, or the row loses its colour or its picture.
    const char* pszClass;
    const char* pszIcon;
};

// The rows of the output: their HTML class and icon.
const EntryStyle entryStyles[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

// The result refers to the static table, so it stays valid for the whole run. The indexes follow
// the order of entryStyles, not the enum values: ENTRY_REQUEST is 2 but takes row 0. A number
// outside the three categories gets the "misc" row instead of reading past the table.
const EntryStyle& StyleOf(int category)
{
    switch (category) {
        case ENTRY_REQUEST:
            return entryStyles[0];
        case ENTRY_REPLY:
            return entryStyles[1];
        case ENTRY_ERROR:
            return entryStyles[2];
        default:
            return entryStyles[3];
    }
}

}  // namespace

RPCConsole::RPCConsole(QWidget* parent) : QWidget(parent), form(new Ui::RPCConsole)
{
    // Creates the child widgets, so it must precede every use of form. It also connects slots
    // named on_object_signal by their names, so renaming such a slot or its widget breaks the
    // connection without a compile error.
    form->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
    form->openDebugLogfileButton->setIcon(QIcon(QStringLiteral(":/icons/export")));
    // Both widgets send their key presses through eventFilter first, which lets the input box and
    // the output pass keys to each other.
    form->lineEdit->installEventFilter(this);
    form->messagesWidget->installEventFilter(this);
    connect(form->clearButton, &QPushButton::clicked, this, &RPCConsole::clear);
    connect(form->btnClearTrafficGraph, &QPushButton::clicked, form->trafficGraph,
            &TrafficGraphWidget::clear);
    form->openSSLVersion->setText(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)));
    launchExecutorThread();
    applyGraphRange(DEFAULT_GRAPH_RANGE_MINUTES);
    form->detailWidget->hide();
    form->peerHeading->setText(tr("Select a peer to view detailed information."));
    clear();
    // Nothing runs until a model says the node is up.
    form->lineEdit->setEnabled(false);
}

RPCConsole::~RPCConsole()
{
    // The worker has to end first, because stopping it still touches a widget through form.
    stopExecutorThread();
    delete form;
}

void RPCConsole::launchExecutorThread()
{
    // The thread has no parent; stopExecutorThread deletes it.
    executorThread = new QThread;
    RPCExecutor* executor = new RPCExecutor;
    // An object with a parent cannot be moved to another thread, so the executor is created
    // without one.
    executor->moveToThread(executorThread);
    // The reply is emitted on the worker thread. Naming this window as the context makes the
    // lambda run on the GUI thread, where widgets may be touched. It leaves html at false, so
    // command output is treated as plain text.
    connect(executor, &RPCExecutor::reply, this,
            [this](int category, const QString& text) { message(category, text); });
    // The executor lives in the other thread, so the signal is queued: the window stays responsive
    // during a long command, and lines wait their turn in the worker's event queue.
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    connect(this, &RPCConsole::stopExecutor, executor, &QObject::deleteLater);
    connect(this, &RPCConsole::stopExecutor, executorThread, &QThread::quit);
    executorThread->start(QThread::InheritPriority);
}

void RPCConsole::stopExecutorThread()
{
    // A second call finds null and does nothing, which lets the destructor follow an earlier
    // explicit stop.
    if (!executorThread)
        return;
    form->lineEdit->setEnabled(false);
    Q_EMIT stopExecutor();
    // Blocks the GUI thread until the worker has ended. Deleting a QThread that is still running
    // aborts the program, so the wait must stay ahead of the delete.
    executorThread->wait();
    delete executorThread;
    // The null also tells setClientModel and on_lineEdit_returnPressed that commands can no longer
    // run, even if a model is attached later.
    executorThread = nullptr;
}

// Returning true swallows the key; everything else goes on to the widget's normal handling.
bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(obj, event);
    QKeyEvent* keyevt = static_cast<QKeyEvent*>(event);
    const int key = keyevt->key();
    const Qt::KeyboardModifiers mod = keyevt->modifiers();
    if (obj == form->lineEdit) {
        switch (key) {
            case Qt::Key_Up:
                browseHistory(-1);
                return true;
            case Qt::Key_Down:
                browseHistory(1);
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // The output scrolls while the focus stays in the input box. The event is copied
                // because Qt owns the original and posting hands ownership of the copy to the
                // event queue. A page key carries no text, so the output's branch below does not
                // send it back.
                QCoreApplication::postEvent(form->messagesWidget, new QKeyEvent(*keyevt));
                return true;
            default:
                break;
        }
    } else if (obj == form->messagesWidget) {
        // Keys that produce text move to the input box, so the user can type while the output has
        // the focus. Tab is left out to keep focus navigation, and arrow keys have no text, so
        // they still scroll the output. Ctrl-C matches neither test and still copies from the
        // output.
        const bool fTyped =
            mod == Qt::NoModifier && !keyevt->text().isEmpty() && key != Qt::Key_Tab;
        const bool fPaste = (mod == Qt::ControlModifier && key == Qt::Key_V) ||
                            (mod == Qt::ShiftModifier && key == Qt::Key_Insert);
        if (fTyped || fPaste) {
            form->lineEdit->setFocus();
            QCoreApplication::postEvent(form->lineEdit, new QKeyEvent(*keyevt));
            return true;
        }
    }
    return QWidget::eventFilter(obj, event);
}

void RPCConsole::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the console when it is a window of its own; embedded in another widget, it
    // passes the key on.
    if (windowType() != Qt::Widget && event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void RPCConsole::setClientModel(ClientModel* model)
{
    // A model attached before gives up its connections to this window.
    if (clientModel) {
        // The old model is dereferenced here, so it must still be alive when it is replaced or
        // detached. Without this step its signals would go on updating the labels, and attaching
        // the same model twice would double each connection.
        disconnect(clientModel, nullptr, this, nullptr);
        if (clientModel->peerTable())
            disconnect(clientModel->peerTable(), nullptr, this, nullptr);
        if (clientModel->banTable())
            disconnect(clientModel->banTable(), nullptr, this, nullptr);
    }
    // Set before the slots below are called, since setNumBlocks and setUpPeerTables read the
    // member and not the argument.
    clientModel = model;
    form->trafficGraph->attachClientModel(model);
    // After stopExecutorThread the input stays disabled whatever model is passed.
    form->lineEdit->setEnabled(model != nullptr && executorThread != nullptr);
    if (!model || !model->peerTable() || !model->banTable())
        return;
    // Each figure is set once by hand and then connected, because a signal reports later changes
    // and would leave the label blank until the first one.
    setNumConnections(model->connectionCount());
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);
    setNumBlocks(model->blockCount());
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);
    setMasternodeCount(model->masternodeCountText());
    connect(model, &ClientModel::strMasternodesChanged, this, &RPCConsole::setMasternodeCount);
    updateTrafficStats(model->totalBytesReceived(), model->totalBytesSent());
    connect(model, &ClientModel::bytesChanged, this, &RPCConsole::updateTrafficStats);
    setUpPeerTables();
    form->clientVersion->setText(model->fullVersionText());
    form->clientName->setText(model->clientNameText());
    form->buildDate->setText(model->buildDateText());
    form->startupTime->setText(model->startupTimeText());
    form->networkName->setText(model->networkName());
}

void RPCConsole::clear()
{
    form->messagesWidget->clear();
    // The position must be reset with the list, or it would point past the end of the empty
    // history.
    history.clear();
    historyPos = 0;
    form->lineEdit->clear();
    form->lineEdit->setFocus();
    QTextDocument* document = form->messagesWidget->document();
    for (const EntryStyle& style : entryStyles) {
        // Clearing the document drops its resources, so the icons are registered again each time.
        // Scaling them here gives a smooth image, which a size on the HTML image tag would not.
        document->addResource(QTextDocument::ImageResource,
                              QUrl(QString::fromLatin1(style.pszClass)),
                              QImage(QString::fromLatin1(style.pszIcon))
                                  .scaled(ENTRY_ICON_SIZE, ENTRY_ICON_SIZE, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation));
    }
    // A default style sheet applies to HTML inserted after it is set, so it has to precede the
    // welcome row.
    document->setDefaultStyleSheet(
        QStringLiteral("table { }"
                       "td.time { color: #808080; padding-top: 3px; } "
                       "td.message { font-family: monospace; font-size: 12px; } "
                       "td.cmd-request { color: #006060; } "
                       "td.cmd-error { color: red; } "
                       "b { color: #006060; } "));
    message(ENTRY_REPLY,
            tr("Welcome to the Pelmora RPC console.") + QStringLiteral("<br>") +
                tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear "
                   "screen.") +
                QStringLiteral("<br>") +
                tr("Type <b>help</b> for an overview of available commands.<br>") +
                QStringLiteral("<br><span class=\"secwarning\">") +
                tr("WARNING: Scammers have been active, telling users to type commands here, "
                   "stealing their wallet contents. Do not use this console without fully "
                   "understanding the ramification of a command.") +
                QStringLiteral("</span>"),
            true);
}

// Builds one table per row, with the time, the icon and the text. Pass html as true just for
// markup built by the program; other text has to take the escaping path, or its angle brackets
// would be read as tags.
void RPCConsole::message(int category, const QString& text, bool html)
{
    const QString strClass = QString::fromLatin1(StyleOf(category).pszClass);
    QString out = QStringLiteral("<table><tr><td class=\"time\" width=\"65\">");
    out += QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    out += QStringLiteral("</td><td class=\"icon\" width=\"32\"><img src=\"") + strClass +
           QStringLiteral("\"></td><td class=\"message ") + strClass +
           QStringLiteral("\" valign=\"middle\">");
    out += html ? text : GUIUtil::escapeHtml(text, true);
    out += QStringLiteral("</td></tr></table>");
    form->messagesWidget->append(out);
}

void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = form->lineEdit->text();
    form->lineEdit->clear();
    // An empty line is dropped, but one made of spaces goes on: it is echoed and recorded, and the
    // executor gives no reply to it.
    if (cmd.isEmpty() || !clientModel || !executorThread)
        return;
    bool fSensitive = false;
    // The echo also sets fSensitive, so it has to run before the history is touched. The row may
    // show masked arguments, while cmdRequest carries the full line.
    message(ENTRY_REQUEST, ConsoleEchoText(cmd, fSensitive));
    Q_EMIT cmdRequest(cmd);
    if (!fSensitive) {
        // Entries from the browsing position onward are dropped before the new one is added. With
        // a, b, c in the history, pressing Up twice shows b at position 1; entering it removes b
        // and c and appends b, leaving a, b.
        while (history.size() > historyPos)
            history.removeLast();
        history.append(cmd);
        while (history.size() > MAX_HISTORY_ENTRIES)
            history.removeFirst();
    }
    // One past the last entry means nothing is being browsed, so the next Up shows the newest
    // command.
    historyPos = history.size();
    scrollToEnd();
}

void RPCConsole::browseHistory(int offset)
{
    // The position runs from 0 to history.size() inclusive, and the last value stands for an empty
    // input line. With 3 entries, Up moves from 3 to 2 and stops at 0, and Down stops at 3. An
    // empty history stays at 0.
    historyPos = std::max(0, std::min<int>(history.size(), historyPos + offset));
    form->lineEdit->setText(historyPos < history.size() ? history.at(historyPos) : QString());
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = form->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (form->tabWidget->widget(index) == form->tab_console)
        form->lineEdit->setFocus();
}

void RPCConsole::on_openDebugLogfileButton_clicked()
{
    GUIUtil::showDebugLog();
}

void RPCConsole::showBackups()
{
    GUIUtil::showBackupsFolder();
}

void RPCConsole::setNumConnections(int count)
{
    form->numberOfConnections->setText(QString::number(count));
}

void RPCConsole::setNumBlocks(int count)
{
    form->numberOfBlocks->setText(QString::number(count));
    // The count comes from the signal but the block time is read from the model, so the time is
    // left as it was when no model is attached.
    if (clientModel)
        form->lastBlockTime->setText(clientModel->lastBlockDate().toString(Qt::TextDate));
}

void RPCConsole::setMasternodeCount(const QString& strMasternodes)
{
    form->masternodeCount->setText(strMasternodes);
}

// Whole-number division rounds down: 1535 bytes give "1 KB" and 1048575 give "1023 KB". GB is the
// largest unit, so bigger totals just show more of them.
QString RPCConsole::formatByteCount(quint64 bytes)
{
    if (bytes < 1024)
        return tr("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return tr("%1 KB").arg(bytes / 1024);
    if (bytes < 1024 * 1024 * 1024)
        return tr("%1 MB").arg(bytes / 1024 / 1024);
    return tr("%1 GB").arg(bytes / 1024 / 1024 / 1024);
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    form->lblBytesIn->setText(formatByteCount(totalBytesIn));
    form->lblBytesOut->setText(formatByteCount(totalBytesOut));
}

void RPCConsole::on_sldGraphRange_valueChanged(int value)
{
    // The slider counts in steps of five minutes, so position 6 selects 30 minutes.
    applyGraphRange(value * GRAPH_RANGE_STEP_MINUTES);
}

void RPCConsole::applyGraphRange(int mins)
{
    form->trafficGraph->setGraphRangeMins(mins);
    // The label takes seconds while the graph takes minutes: 30 becomes 1800.
    form->lblGraphRange->setText(GUIUtil::formatDuration(mins * 60));
}

void RPCConsole::on_btnClearTrafficGraph_clicked()
{
    form->trafficGraph->clear();
}

void RPCConsole::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void RPCConsole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The peer table refreshes while the window is shown, and hideEvent stops it, so a hidden
    // window costs no polling.
    if (clientModel && clientModel->peerTable())
        clientModel->peerTable()->startRefreshing();
}

void RPCConsole::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (clientModel && clientModel->peerTable())
        clientModel->peerTable()->stopRefreshing();
}
