// Payment URIs and the single-instance hand-over: the URI grammar, the server name and frame
// (checked against values computed apart from this code), and the receiving side's handling of
// whole, split, silent, oversize and early frames over a real local socket.
#include "qt/paymentserver.h"
#include "qt/paymenturi.h"
#include "qt/qt_harness.h"
#include "qt/sendcoinsrecipient.h"
#include "util/datadir.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

struct UriCase
{
    const char* uri;
    bool fAccepted;
    const char* address;
    const char* label;
    qint64 nAmount;
};

TEST(PaymentUri, ParsesTheGrammar)
{
    const UriCase cases[] = {
        {"Pelmora://PAddrX?amount=1", true, "PAddrX", "", 100000000},
        {"pelmora:PAddrX", true, "PAddrX", "", 0},
        {"Pelmora:PAddrX", true, "PAddrX", "", 0},
        {"PELMORA:PAddrX?amount=0.5", true, "PAddrX", "", 50000000},
        {"Pelmora:PAddrX?amount=", true, "PAddrX", "", 0},
        {"Pelmora:PAddrX?amount=abc", false, "", "", 0},
        {"Pelmora:PAddrX?req-label=x", true, "PAddrX", "x", 0},
        {"Pelmora:PAddrX?req-amount=2", true, "PAddrX", "", 200000000},
        {"Pelmora:PAddrX?req-message=x", false, "", "", 0},
        {"Pelmora:PAddrX?message=x", true, "PAddrX", "", 0},
        {"Pelmora:PAddrX?label=a&label=b", true, "PAddrX", "b", 0},
        {"Pelmora:PAddrX?Label=a", true, "PAddrX", "", 0},
        {"Pelmora:PAddrX?label=Tea%20%26%20cake&amount=1.25", true, "PAddrX", "Tea & cake",
         125000000},
        {"Pelmora:P%41ddrX", true, "PAddrX", "", 0},
        {"xPelmora:PAddrX", false, "", "", 0},
        {"http://PAddrX", false, "", "", 0},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.uri);
        SendCoinsRecipient out;
        out.narration = QStringLiteral("kept");
        const bool fAccepted = GUIUtil::parsePaymentUriString(QString::fromUtf8(c.uri), &out);
        ASSERT_EQ(fAccepted, c.fAccepted);
        if (!fAccepted)
            continue;
        EXPECT_EQ(out.address, QString::fromUtf8(c.address));
        EXPECT_EQ(out.label, QString::fromUtf8(c.label));
        EXPECT_EQ(out.amount, c.nAmount);
        // Only address, label and amount come from the URI.
        EXPECT_EQ(out.narration, QString());
        EXPECT_EQ(out.coinSource, SendCoinsRecipient().coinSource);
    }
    EXPECT_TRUE(GUIUtil::parsePaymentUriString(QStringLiteral("Pelmora:PAddrX"), nullptr));
    EXPECT_TRUE(GUIUtil::parsePaymentUri(QUrl(QStringLiteral("PELMORA:PAddrX")), nullptr));
}

TEST(PaymentServerName, HashesThePathTextAndFramesTheUri)
{
    // Independently computed: h = h * 31 + c over the UTF-16 code units, modulo 2^32.
    EXPECT_EQ(PaymentServer::serverNameFor(QString()), QStringLiteral("PelmoraQt0"));
    EXPECT_EQ(PaymentServer::serverNameFor(QStringLiteral("/home/u/.pelmora")),
              QStringLiteral("PelmoraQt650237045"));
    EXPECT_EQ(PaymentServer::serverNameFor(QStringLiteral("/home/u/.pelmora/testnet3")),
              QStringLiteral("PelmoraQt1306457634"));
    EXPECT_EQ(PaymentServer::serverNameFor(QString::fromUtf8("Ünï/€")),
              QStringLiteral("PelmoraQt206691130"));
    // Python: struct.pack('>I', len(b)) + b with b = text.encode('utf-16-be').
    EXPECT_EQ(PaymentServer::encodeFrame(QStringLiteral("Pelmora:Pabc?amount=1")).toHex(),
              QByteArray("0000002a00500065006c006d006f00720061003a0050006100620063003f0061006d"
                         "006f0075006e0074003d0031"));
}

// A data directory and a private runtime folder of the test's own.
class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString root = qttest::ScratchFolder();
        dataDir = root + QStringLiteral("/datadir");
        runtimeDir = root + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(dataDir));
        setenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit().constData(), 1);
        const std::string strArg = "-datadir=" + dataDir.toStdString();
        const char* const argv[] = {"test_qt", strArg.c_str()};
        ParseCommandLine(2, argv);
        ClearDataDirCache();
        // Nothing from an earlier test stays held.
        PaymentServer drain(nullptr);
        drain.uiReady();
    }

    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    static void SendPieces(QLocalSocket& socket, const QList<QByteArray>& pieces)
    {
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.flush();
            QTest::qWait(30);
        }
    }

    QString dataDir;
    QString runtimeDir;
};

TEST_F(HandOverTest, ListensUserOnlyInThePrivateRuntimeFolder)
{
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    const QString path = PaymentServer::serverPath();
    EXPECT_EQ(path, runtimeDir + QLatin1Char('/') + PaymentServer::serverNameFor(dataDir));
    struct stat st
    {
    };
    ASSERT_EQ(stat(runtimeDir.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(HandOverTest, LeavesALiveServerAloneAndReplacesALeftover)
{
    const QString path = PaymentServer::serverPath();
    {
        // A leftover (nobody answers) is removed and the name taken.
        ASSERT_TRUE(QDir().mkpath(runtimeDir));
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        PaymentServer first(nullptr);
        EXPECT_TRUE(first.isListening());

        // A second instance finds the first answering and keeps away from its socket.
        PaymentServer second(nullptr);
        EXPECT_FALSE(second.isListening());
        QSignalSpy received(&first, &PaymentServer::receivedURI);
        first.uiReady();
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(client.waitForConnected(1000));
        SendPieces(client, {PaymentServer::encodeFrame(QStringLiteral("Pelmora:PAfter"))});
        ASSERT_TRUE(QTest::qWaitFor([&received] { return received.count() == 1; }, 2000));
        EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("Pelmora:PAfter"));
    }
}

TEST_F(HandOverTest, HoldsUntilReadyThenEmitsInArrivalOrder)
{
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    QSignalSpy received(&server, &PaymentServer::receivedURI);

    QFileOpenEvent open(QUrl(QStringLiteral("Pelmora:POwn")));
    EXPECT_TRUE(server.eventFilter(&server, &open));
    // A frame in three pieces arrives whole.
    const QByteArray frame = PaymentServer::encodeFrame(QStringLiteral("Pelmora:PSplit?amount=2"));
    QLocalSocket client;
    client.connectToServer(PaymentServer::serverPath());
    ASSERT_TRUE(client.waitForConnected(1000));
    SendPieces(client, {frame.left(3), frame.mid(3, 9), frame.mid(12)});
    ASSERT_TRUE(QTest::qWaitFor([] { return PaymentServer::heldUris().size() == 2; }, 2000));
    EXPECT_EQ(received.count(), 0);

    server.uiReady();
    ASSERT_EQ(received.count(), 2);
    // An opened URL comes in its text form, the scheme in lower case.
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("pelmora:POwn"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("Pelmora:PSplit?amount=2"));
    EXPECT_TRUE(PaymentServer::heldUris().isEmpty());

    // Once ready, a URI goes out as it arrives; other events pass through.
    QFileOpenEvent later(QUrl(QStringLiteral("Pelmora:PLater")));
    EXPECT_TRUE(server.eventFilter(&server, &later));
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received.at(2).at(0).toString(), QStringLiteral("pelmora:PLater"));
    QEvent other(QEvent::User);
    EXPECT_FALSE(server.eventFilter(&server, &other));
}

TEST_F(HandOverTest, DropsBrokenConnectionsWithoutHoldingTheGuiThread)
{
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    server.setConnectionTimeout(300);
    server.uiReady();
    QSignalSpy received(&server, &PaymentServer::receivedURI);

    // The probe's ticks show whether the GUI thread ever waits on a connection.
    qttest::LagProbe probe;

    const QString path = PaymentServer::serverPath();
    QLocalSocket silent;
    silent.connectToServer(path);
    QLocalSocket oversize;
    oversize.connectToServer(path);
    QLocalSocket shortText;
    shortText.connectToServer(path);
    QLocalSocket oddLength;
    oddLength.connectToServer(path);
    for (QLocalSocket* socket : {&silent, &oversize, &shortText, &oddLength})
        ASSERT_TRUE(socket->waitForConnected(1000));
    SendPieces(oversize, {QByteArray::fromHex("00010002") + QByteArray(64, 'x')});
    SendPieces(oddLength, {QByteArray::fromHex("00000003") + QByteArray(3, 'x')});
    // Half a frame, then the client leaves.
    SendPieces(shortText, {PaymentServer::encodeFrame(QStringLiteral("Pelmora:PCut")).left(10)});
    shortText.disconnectFromServer();

    // Each is dropped by the server: the silent one when its time is up.
    // (The client sockets share the GUI thread, so they are watched, never waited on.)
    for (QLocalSocket* socket : {&silent, &oversize, &oddLength})
        ASSERT_TRUE(QTest::qWaitFor(
            [socket] { return socket->state() == QLocalSocket::UnconnectedState; }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);
    // Lenient for a loaded machine: a wait on the silent client would show as 300 ms or more.
    EXPECT_LT(probe.longestGapMs(), 250);
}

// The program's own hand-over: a second start with two URIs delivers both and ends with 0
// before any window; the running instance emits them after its own, in order.
TEST_F(HandOverTest, ASecondStartHandsOverItsUrisAndEnds)
{
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    QSignalSpy received(&server, &PaymentServer::receivedURI);
    QFileOpenEvent own(QUrl(QStringLiteral("Pelmora:POwn")));
    server.eventFilter(&server, &own);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(PELMORA_GUI_PROGRAM),
                 {QStringLiteral("-datadir=") + dataDir, QStringLiteral("pelmora:PFirst?amount=1"),
                  QStringLiteral("PELMORA:PSecond?label=b")});
    ASSERT_TRUE(
        QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Nothing of a full start: no configuration file.
    EXPECT_FALSE(QFile::exists(dataDir + QStringLiteral("/Pelmora.conf")));

    ASSERT_TRUE(QTest::qWaitFor([] { return PaymentServer::heldUris().size() == 3; }, 5000));
    server.uiReady();
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("pelmora:POwn"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("pelmora:PFirst?amount=1"));
    EXPECT_EQ(received.at(2).at(0).toString(), QStringLiteral("PELMORA:PSecond?label=b"));
}

}  // namespace
