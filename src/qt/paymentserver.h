// The single-instance hand-over of payment URIs. A second start of the program with "Pelmora:"
// arguments sends each one to the running instance over a local socket and ends; the running
// instance collects what arrives (and what the platform opens on it) and hands the URIs to the
// main window one by one, holding them until the window says it is ready. GUI thread only.
//
// The socket lives in the user's private runtime folder under "PelmoraQt<hash>", the hash taken
// over the network-specific data directory, so two instances on one data directory meet and a
// test network instance keeps to itself. A frame is the URI as a length-prefixed UTF-16 text
// (4-byte big-endian byte count, then big-endian code units).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class OptionsModel;
class QLocalServer;
class QLocalSocket;

class PaymentServer : public QObject
{
    Q_OBJECT

public:
    // The largest URI text a frame may carry, in bytes.
    static constexpr quint32 MAX_URI_BYTES = 64 * 1024;
    // A connection that has not delivered its frame by then is dropped.
    static constexpr int CONNECTION_TIMEOUT_MS = 30000;

    // Sends this process's payment-URI arguments to a running instance; true when there was at
    // least one and every one was delivered. Before any PaymentServer exists; the URIs are also
    // kept, so a process that finds nobody delivers them itself once its window is ready.
    static bool handOverToRunningInstance();

    // Listens for later instances; a live server of another instance is left alone.
    explicit PaymentServer(QObject* parent);
    ~PaymentServer() override;

    void attachOptionsModel(OptionsModel* model);
    // The platform's file-open events with a URL.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool isListening() const;
    // Tests shorten the time a connection may take to deliver its frame.
    void setConnectionTimeout(int nMilliseconds) { nConnectionTimeoutMs = nMilliseconds; }

    // "PelmoraQt" and the hash of the path text.
    static QString serverNameFor(const QString& dataDirPath);
    // The socket's path for the current network-specific data directory; empty when the user has
    // no private runtime folder.
    static QString serverPath();
    static QByteArray encodeFrame(const QString& uri);
    // The URIs held for the window, in arrival order.
    static QStringList heldUris();

Q_SIGNALS:
    void receivedURI(const QString& uri);

public Q_SLOTS:
    // From now on every URI goes out as it arrives; the held ones go first, in order.
    void uiReady();

private Q_SLOTS:
    void handleURIConnection();

private:
    void deliver(const QString& uri);
    void readFrame(QLocalSocket* socket);

    bool fHoldUris = true;
    QLocalServer* localServer = nullptr;
    OptionsModel* optionsModel = nullptr;
    int nConnectionTimeoutMs = CONNECTION_TIMEOUT_MS;
};
