// Helpers of the network tests that talk over 127.0.0.1: a listener that echoes, a scripted fake
// proxy, a real SOCKS5 proxy process, and capture of the log's lines.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "testonly/testresets.h"
#include "util/logging.h"

namespace nettest {

// Sends the log to standard output and captures it for one scope (this process only).
class LogCapture
{
public:
    LogCapture() : fWasConsole(fLogToConsole), fWasDebug(fDebugLogging)
    {
        ResetDebugLogForTests();
        fLogToConsole = true;
        ::testing::internal::CaptureStdout();
    }
    // The text logged since the capture began; ends the capture.
    std::string Text()
    {
        if (!fDone) {
            strText = ::testing::internal::GetCapturedStdout();
            fDone = true;
            fLogToConsole = fWasConsole;
            fDebugLogging = fWasDebug;
        }
        return strText;
    }
    ~LogCapture() { Text(); }

private:
    bool fWasConsole;
    bool fWasDebug;
    bool fDone = false;
    std::string strText;
};

// A socket listening on 127.0.0.1 at a port the system picked.
inline SOCKET ListenOnLoopback(int& nPortOut, int nBacklog = 16)
{
    SOCKET hSocket = OpenStreamSocket(AF_INET);
    EXPECT_NE(hSocket, INVALID_SOCKET);
    EXPECT_TRUE(SetSocketReuseAddress(hSocket));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(BindSocket(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    EXPECT_TRUE(GetSocketLocalAddress(hSocket, reinterpret_cast<sockaddr*>(&addr), &len));
    EXPECT_EQ(ListenOnSocket(hSocket, nBacklog), 0);
    nPortOut = ntohs(addr.sin_port);
    return hSocket;
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
inline int FreeLoopbackPort()
{
    int nPort = 0;
    SOCKET hSocket = ListenOnLoopback(nPort);
    CloseSocket(hSocket);
    return nPort;
}

// Reads up to len bytes, waiting at most nTimeoutMs for them all.
inline std::string ReadSome(SOCKET hSocket, size_t len, int nTimeoutMs)
{
    std::string str;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (str.size() < len) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0 || WaitForSocket(hSocket, false, nLeft) != 1)
            break;
        char buf[512];
        const ssize_t n = ReceiveFromSocket(hSocket, buf, std::min(len - str.size(), sizeof(buf)));
        if (n <= 0)
            break;
        str.append(buf, static_cast<size_t>(n));
    }
    return str;
}

// A server on 127.0.0.1 that runs a handler for each connection it accepts, on its own thread.
// The handler gets the accepted socket and must return when the stop flag is set.
class LoopbackServer
{
public:
    using Handler = std::function<void(SOCKET, const std::atomic<bool>& fStop)>;

    explicit LoopbackServer(Handler handlerIn) : handler(std::move(handlerIn))
    {
        hListen = ListenOnLoopback(nPort);
        thread = std::thread([this] { Run(); });
    }
    ~LoopbackServer()
    {
        fStop = true;
        thread.join();
        for (std::thread& t : vWorkers)
            t.join();
        CloseSocket(hListen);
    }
    int Port() const { return nPort; }
    int Accepted() const { return nAccepted; }

private:
    void Run()
    {
        while (!fStop) {
            if (WaitForSocket(hListen, false, 20) != 1)
                continue;
            SOCKET hSocket = AcceptSocket(hListen, nullptr, nullptr, false);
            if (hSocket == INVALID_SOCKET)
                continue;
            ++nAccepted;
            vWorkers.emplace_back([this, hSocket]() mutable {
                handler(hSocket, fStop);
                CloseSocket(hSocket);
            });
        }
    }

    Handler handler;
    SOCKET hListen = INVALID_SOCKET;
    int nPort = 0;
    std::atomic<bool> fStop{false};
    std::atomic<int> nAccepted{0};
    std::thread thread;
    std::vector<std::thread> vWorkers;
};

// Echoes every byte back until the peer closes or the server stops.
inline void EchoHandler(SOCKET hSocket, const std::atomic<bool>& fStop)
{
    while (!fStop) {
        if (WaitForSocket(hSocket, false, 20) != 1)
            continue;
        char buf[512];
        const ssize_t n = ReceiveFromSocket(hSocket, buf, sizeof(buf));
        if (n <= 0)
            return;
        if (SendOnSocket(hSocket, buf, static_cast<size_t>(n)) != n)
            return;
    }
}

// Holds the connection open, saying nothing, until the server stops.
inline void SilentHandler(SOCKET hSocket, const std::atomic<bool>& fStop)
{
    (void)hSocket;
    while (!fStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A microsocks SOCKS5 proxy process on 127.0.0.1, stopped by its process id.
class Socks5ProxyProcess
{
public:
    Socks5ProxyProcess()
    {
        if (::access("/usr/bin/microsocks", X_OK) != 0)
            return;
        for (int nTry = 0; nTry < 5 && pid <= 0; ++nTry) {
            nPort = FreeLoopbackPort();
            const std::string strPort = std::to_string(nPort);
            pid = ::fork();
            if (pid == 0) {
                // Its own lines would mix into the test's output (or a captured log).
                const int fdNull = ::open("/dev/null", O_WRONLY);
                if (fdNull >= 0) {
                    ::dup2(fdNull, 1);
                    ::dup2(fdNull, 2);
                }
                ::execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p",
                        strPort.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (!WaitUntilListening()) {
                Stop();
            }
        }
    }
    ~Socks5ProxyProcess() { Stop(); }
    bool Running() const { return pid > 0; }
    int Port() const { return nPort; }

private:
    bool WaitUntilListening()
    {
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        for (int i = 0; i < 200; ++i) {
            int nStatus = 0;
            if (::waitpid(pid, &nStatus, WNOHANG) == pid) {
                pid = 0;  // exited (port taken in the meantime): the caller tries another
                return false;
            }
            SOCKET hSocket = OpenStreamSocket(AF_INET);
            const bool fUp =
                ConnectSocket(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
            CloseSocket(hSocket);
            if (fUp)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int nStatus = 0;
            ::waitpid(pid, &nStatus, 0);
        }
        pid = 0;
    }

    pid_t pid = 0;
    int nPort = 0;
};

}  // namespace nettest
