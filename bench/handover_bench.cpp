// A payment URI handed to the running instance: a client connects to the payment server's socket,
// sends its frame and the server emits the URI; beside it the floor, a bare local-socket round
// trip (connect, four bytes, read on the server's side) on the same event loop.
#include "qt/paymentserver.h"
#include "support/gui_application.h"
#include "util/datadir.h"
#include "util/options.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Times two trips over a local socket, client and server sharing one thread and one event loop.
// Each benchmark first makes a ServerFolder, which provides the Qt application and points the
// runtime and data directories at a temporary folder, and then starts its server. A round
// connects, writes, and pumps events until a counter raised on the server's side passes its value
// from before the round. A round that never gets there is reported as an error and not timed
// further.
void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static, not locals.
    static int argc = 1;
    static char name[] = "pelmora-bench";
    static char* argv[] = {name, nullptr};
    UseBenchRuntimeDir();
    // Never destroyed: Qt's own globals are gone before a static one's destructor would run.
    new QCoreApplication(argc, argv);
}

// Runs the event loop until done() holds.
template <typename Done>
bool Pump(Done done)
{
    // The bound is on passes, not on time: 5 ms is the most a pass may take, and one with nothing
    // pending returns at once.
    for (int i = 0; i < 1000000 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct ServerFolder
{
    // Removed with its contents only after the destructor's body has run, when the process
    // settings no longer point into it.
    QTemporaryDir root;
    ServerFolder()
    {
        EnsureApplication();
        QDir(root.path()).mkpath(QStringLiteral("data"));
        setenv("XDG_RUNTIME_DIR", (root.path() + QStringLiteral("/run")).toLocal8Bit().constData(),
               1);
        // argv keeps only a pointer into this string, so it has to outlive the parse.
        const std::string strArg =
            "-datadir=" + (root.path() + QStringLiteral("/data")).toStdString();
        const char* const argv[] = {"pelmora-bench", strArg.c_str()};
        ParseCommandLine(2, argv);
        ClearDataDirCache();
    }
    ~ServerFolder()
    {
        const char* const argv[] = {"pelmora-bench"};
        ParseCommandLine(1, argv);
        ClearDataDirCache();
        UseBenchRuntimeDir();
    }
};

void BM_PaymentUriHandOver(benchmark::State& state)
{
    // Declared before the server, so the folder is destroyed after it.
    ServerFolder folder;
    PaymentServer server(nullptr);
    server.uiReady();
    int nReceived = 0;
    QObject::connect(&server, &PaymentServer::receivedURI, [&nReceived] { ++nReceived; });
    const QString path = PaymentServer::serverPath();
    const QByteArray frame =
        PaymentServer::encodeFrame(QStringLiteral("Pelmora:PBenchAddress?amount=1.5&label=b"));
    for (auto _ : state) {
        // The count runs on over all rounds; a round is done when it exceeds this value, not at a
        // fixed number.
        const int nBefore = nReceived;
        QLocalSocket client;
        client.connectToServer(path, QIODevice::WriteOnly);
        client.waitForConnected(1000);
        client.write(frame);
        client.flush();
        if (!Pump([&] { return nReceived > nBefore; })) {
            state.SkipWithError("the URI did not arrive");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        client.abort();
    }
}
BENCHMARK(BM_PaymentUriHandOver)->Unit(benchmark::kMicrosecond);

void BM_LocalSocketRoundTripFloor(benchmark::State& state)
{
    ServerFolder folder;
    QLocalServer server;
    const QString path = folder.root.path() + QStringLiteral("/floor");
    server.listen(path);
    int nReceived = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&server, &nReceived] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, [socket, &nReceived] {
                // Fewer than four bytes stay buffered until a later readyRead, so a split write is
                // counted once.
                if (socket->bytesAvailable() >= 4) {
                    socket->readAll();
                    ++nReceived;
                    // The socket is still emitting its own signal here, so it must not be deleted
                    // directly.
                    socket->deleteLater();
                }
            });
        }
    });
    for (auto _ : state) {
        const int nBefore = nReceived;
        QLocalSocket client;
        client.connectToServer(path, QIODevice::WriteOnly);
        client.waitForConnected(1000);
        client.write("ping", 4);
        client.flush();
        if (!Pump([&] { return nReceived > nBefore; })) {
            state.SkipWithError("the bytes did not arrive");
            break;
        }
        client.abort();
    }
}
BENCHMARK(BM_LocalSocketRoundTripFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
