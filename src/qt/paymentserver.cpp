#include "qt/paymentserver.h"

#include "qt/guiutil.h"
#include "util/datadir.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <exception>

namespace {

const QString PAYMENT_URI_PREFIX = QStringLiteral("Pelmora:");
constexpr int HAND_OVER_WAIT_MS = 1000;
// How long the constructor waits to learn whether a leftover socket still has a server behind it.
constexpr int LIVE_SERVER_PROBE_MS = 1000;
const char* const FRAME_DONE = "pelmoraFrameDone";

// Touched on the GUI thread only.
QStringList g_heldUris;

}  // namespace

QString PaymentServer::serverNameFor(const QString& dataDirPath)
{
    quint32 nHash = 0;
    for (const QChar c : dataDirPath)
        nHash = nHash * 31 + c.unicode();
    return QStringLiteral("PelmoraQt") + QString::number(nHash);
}

QString PaymentServer::serverPath()
{
    QString strDataDir;
    try {
        strDataDir = GUIUtil::pathToQString(ResolveDataDir(true));
    } catch (const std::exception&) {
        // A data directory that cannot be made is reported by the start-up; the name stays the
        // one of the empty path.
    }
    // The user's private runtime folder (owner-only, created by the toolkit when missing), so no
    // other user can take the name or reach the socket.
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strFolder.isEmpty())
        return QString();
    return QDir(strFolder).filePath(serverNameFor(strDataDir));
}

QByteArray PaymentServer::encodeFrame(const QString& uri)
{
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << uri;
    return frame;
}

QStringList PaymentServer::heldUris()
{
    return g_heldUris;
}

bool PaymentServer::handOverToRunningInstance()
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(PAYMENT_URI_PREFIX, Qt::CaseInsensitive))
            g_heldUris.append(args[i]);
    }
    if (g_heldUris.isEmpty())
        return false;
    const QString strPath = serverPath();
    if (strPath.isEmpty())
        return false;
    for (const QString& uri : g_heldUris) {
        QLocalSocket socket;
        socket.connectToServer(strPath, QIODevice::WriteOnly);
        if (!socket.waitForConnected(HAND_OVER_WAIT_MS))
            return false;
        socket.write(encodeFrame(uri));
        socket.flush();
        socket.waitForBytesWritten(HAND_OVER_WAIT_MS);
        socket.disconnectFromServer();
    }
    return true;
}

PaymentServer::PaymentServer(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);

    const QString strPath = serverPath();
    bool fLiveServer = false;
    if (!strPath.isEmpty()) {
        // A socket file left by a crash is removed; one with a server behind it belongs to a
        // running instance, which would otherwise stop hearing later starts.
        QLocalSocket probe;
        probe.connectToServer(strPath, QIODevice::WriteOnly);
        fLiveServer = probe.waitForConnected(LIVE_SERVER_PROBE_MS);
        probe.abort();
        if (!fLiveServer)
            QLocalServer::removeServer(strPath);
    }
    localServer = new QLocalServer(this);
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (strPath.isEmpty() || fLiveServer || !localServer->listen(strPath)) {
        qDebug("%s", qPrintable(tr("Cannot start Pelmora: click-to-pay handler")));
        return;
    }
    connect(localServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
}

PaymentServer::~PaymentServer() = default;

void PaymentServer::attachOptionsModel(OptionsModel* model)
{
    optionsModel = model;
}

bool PaymentServer::isListening() const
{
    return localServer != nullptr && localServer->isListening();
}

void PaymentServer::deliver(const QString& uri)
{
    if (fHoldUris)
        g_heldUris.append(uri);
    else
        Q_EMIT receivedURI(uri);
}

bool PaymentServer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        auto* pOpen = static_cast<QFileOpenEvent*>(event);
        if (!pOpen->url().isEmpty()) {
            deliver(pOpen->url().toString());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PaymentServer::uiReady()
{
    fHoldUris = false;
    const QStringList uris = g_heldUris;
    g_heldUris.clear();
    for (const QString& uri : uris)
        Q_EMIT receivedURI(uri);
}

// The frame is read as it arrives, so a slow or silent client never holds the GUI thread; one
// that breaks off, sends an impossible length or takes too long is dropped without a word.
void PaymentServer::handleURIConnection()
{
    while (localServer->hasPendingConnections()) {
        QLocalSocket* socket = localServer->nextPendingConnection();
        if (socket == nullptr)
            return;
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->setProperty(FRAME_DONE, true);
            socket->abort();
            socket->deleteLater();
        });
        timer->start(nConnectionTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrame(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrame(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::errorOccurred, this,
                [socket](QLocalSocket::LocalSocketError error) {
                    if (error != QLocalSocket::PeerClosedError) {
                        socket->setProperty(FRAME_DONE, true);
                        socket->deleteLater();
                    }
                });
        readFrame(socket);
    }
}

void PaymentServer::readFrame(QLocalSocket* socket)
{
    if (socket->property(FRAME_DONE).toBool() || socket->bytesAvailable() < 4)
        return;
    const QByteArray head = socket->peek(4);
    const quint32 nBytes = qFromBigEndian<quint32>(head.constData());
    // A null text (all ones), an odd count (half a code unit) or an oversize one is no URI.
    if (nBytes > MAX_URI_BYTES || nBytes % 2 != 0) {
        socket->setProperty(FRAME_DONE, true);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + nBytes))
        return;
    socket->setProperty(FRAME_DONE, true);
    socket->read(4);
    const QByteArray body = socket->read(nBytes);
    QString uri(int(nBytes / 2), Qt::Uninitialized);
    for (int i = 0; i < uri.size(); ++i)
        uri[i] = QChar(qFromBigEndian<quint16>(body.constData() + 2 * i));
    socket->disconnectFromServer();
    socket->deleteLater();
    deliver(uri);
}
