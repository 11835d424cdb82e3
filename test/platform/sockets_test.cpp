/*
 * Runs the socket wrappers over real loopback connections and pipes, with client and server in a
 * single thread. Listener and ConnectedPair open the sockets in their constructors and close them
 * in their destructors; tests then send, wait, poll or close one end and check return values,
 * descriptor flags and error codes. No outside network or name service is needed, because
 * addresses are loopback or numeric. Waits that expect data have a generous limit, and waits that
 * expect nothing have a short one, to keep the run quick.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

namespace {

bool IsCloseOnExec(SOCKET hSocket)
{
    // Close-on-exec is a descriptor flag, read with F_GETFD; the non-blocking mode below is a file
    // status flag, read with F_GETFL. Either helper returns false if fcntl fails.
    const int nFlags = ::fcntl(hSocket, F_GETFD);
    return nFlags != -1 && (nFlags & FD_CLOEXEC) != 0;
}

bool IsNonBlocking(SOCKET hSocket)
{
    const int nFlags = ::fcntl(hSocket, F_GETFL);
    return nFlags != -1 && (nFlags & O_NONBLOCK) != 0;
}

// A listening socket on 127.0.0.1 with a port the system picked.
struct Listener
{
    SOCKET hSocket = INVALID_SOCKET;
    // Starts zeroed, so the port is 0 at the bind, which asks the system to choose one. The
    // constructor then overwrites it with the bound address, and that is what clients connect to.
    struct sockaddr_in addr = {};

    Listener()
    {
        hSocket = OpenStreamSocket(AF_INET);
        EXPECT_NE(hSocket, INVALID_SOCKET);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(BindSocket(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // Passed in as the room available and handed back as the length used, so it must be set
        // before the call.
        socklen_t len = sizeof(addr);
        EXPECT_TRUE(GetSocketLocalAddress(hSocket, reinterpret_cast<sockaddr*>(&addr), &len));
        EXPECT_EQ(ListenOnSocket(hSocket, 8), 0);
    }
    ~Listener() { CloseSocket(hSocket); }
};

// A connected pair over 127.0.0.1: the client end and the accepted end.
struct ConnectedPair
{
    // Declared first, so it is listening before the constructor body connects, and it is closed
    // after both ends.
    Listener listener;
    SOCKET hClient = INVALID_SOCKET;
    SOCKET hServer = INVALID_SOCKET;

    explicit ConnectedPair(bool fAcceptNonBlocking = false)
    {
        hClient = OpenStreamSocket(AF_INET);
        // A blocking connect finishes once the kernel has queued the connection in the listen
        // backlog. It does not wait for the accept, so one thread can do both in this order.
        EXPECT_EQ(ConnectSocket(hClient, reinterpret_cast<sockaddr*>(&listener.addr),
                                sizeof(listener.addr)),
                  0);
        hServer = AcceptSocket(listener.hSocket, nullptr, nullptr, fAcceptNonBlocking);
        EXPECT_NE(hServer, INVALID_SOCKET);
    }
    ~ConnectedPair()
    {
        // A test may have closed an end already. CloseSocket then finds INVALID_SOCKET and does
        // nothing, so no unrelated descriptor that reused the number is closed.
        CloseSocket(hClient);
        CloseSocket(hServer);
    }
};

}  // namespace

TEST(Sockets, EverySocketIsCloseOnExecAndAcceptedOnesTakeTheAskedMode)
{
    for (const bool fNonBlocking : {false, true}) {
        ConnectedPair pair(fNonBlocking);
        EXPECT_TRUE(IsCloseOnExec(pair.listener.hSocket));
        EXPECT_TRUE(IsCloseOnExec(pair.hClient));
        EXPECT_TRUE(IsCloseOnExec(pair.hServer));
        // The asked mode applies to the accepted end alone; the client socket stays blocking in
        // both rounds.
        EXPECT_EQ(IsNonBlocking(pair.hServer), fNonBlocking);
        EXPECT_FALSE(IsNonBlocking(pair.hClient));
    }
    SOCKET hV6 = OpenStreamSocket(AF_INET6);
    if (hV6 != INVALID_SOCKET) {  // a machine without IPv6 has nothing to check here
        EXPECT_TRUE(IsCloseOnExec(hV6));
        EXPECT_TRUE(SetSocketIPv6Only(hV6));
        CloseSocket(hV6);
    }
}

TEST(Sockets, ACommandRunByTheNodeDoesNotHoldItsPorts)
{
    // The child lists its open descriptors after exec: the listening socket must not be there.
    Listener listener;
    // exec keeps descriptor numbers, so the child can look for the listener under the same number
    // the parent sees.
    const std::string strFd = std::to_string(listener.hSocket);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // The shell expands nothing here: /proc/self refers to the process doing the test. Status
        // 0 means that the descriptor is gone, 1 that it is still open, and 127 that the shell
        // could not be started.
        const std::string strCheck = "test ! -e /proc/self/fd/" + strFd;
        ::execl("/bin/sh", "sh", "-c", strCheck.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "descriptor " << strFd << " survived exec";
}

TEST(Sockets, NonBlockingModeSwitchesBothWays)
{
    SOCKET hSocket = OpenStreamSocket(AF_INET);
    ASSERT_NE(hSocket, INVALID_SOCKET);
    EXPECT_TRUE(SetSocketNonBlocking(hSocket, true));
    EXPECT_TRUE(IsNonBlocking(hSocket));
    // Repeating the same mode must leave it set, which a plain toggle of the flag would not.
    EXPECT_TRUE(SetSocketNonBlocking(hSocket, true));
    EXPECT_TRUE(IsNonBlocking(hSocket));
    EXPECT_TRUE(SetSocketNonBlocking(hSocket, false));
    EXPECT_FALSE(IsNonBlocking(hSocket));
    EXPECT_TRUE(SetSocketNoDelay(hSocket));
    EXPECT_TRUE(SetSocketReuseAddress(hSocket));
    EXPECT_TRUE(CloseSocket(hSocket));
    // CloseSocket resets the caller's variable, and the second close relies on that.
    EXPECT_EQ(hSocket, INVALID_SOCKET);
    EXPECT_FALSE(CloseSocket(hSocket));  // closing twice touches no other descriptor
    EXPECT_FALSE(SetSocketNonBlocking(INVALID_SOCKET, true));
}

TEST(Sockets, WaitReportsReadinessAndTimesOut)
{
    ConnectedPair pair;
    // The flag picks the direction, false for reading and true for writing, and the last argument
    // is in milliseconds. The result is 0 on timeout and 1 when ready. A fresh connection has
    // nothing to read but has room to send.
    EXPECT_EQ(WaitForSocket(pair.hServer, false, 50), 0);
    EXPECT_EQ(WaitForSocket(pair.hServer, true, 50), 1);
    EXPECT_EQ(SendOnSocket(pair.hClient, "ping", 4), 4);
    EXPECT_EQ(WaitForSocket(pair.hServer, false, 1000), 1);
    char buf[8] = {};
    EXPECT_EQ(ReceiveFromSocket(pair.hServer, buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    // The accepted end is in blocking mode, so without the final true this call on an empty socket
    // would hang the test.
    EXPECT_EQ(ReceiveFromSocket(pair.hServer, buf, sizeof(buf), true), SOCKET_ERROR);
    EXPECT_TRUE(IsSocketErrorTransient(GetLastSocketError()));

    struct pollfd pfds[2] = {};
    pfds[0].fd = pair.hServer;
    pfds[0].events = POLLIN;
    pfds[1].fd = pair.hClient;
    pfds[1].events = POLLOUT;
    // The result counts entries with events, not the entries passed in: the server end has been
    // drained and only the client end is writable.
    EXPECT_EQ(PollSockets(pfds, 2, 100), 1);
    EXPECT_EQ(pfds[0].revents, 0);
    EXPECT_NE(pfds[1].revents & POLLOUT, 0);

    // An orderly close reads as 0 bytes, and wakes the waiting side.
    CloseSocket(pair.hClient);
    EXPECT_EQ(WaitForSocket(pair.hServer, false, 1000), 1);
    EXPECT_EQ(ReceiveFromSocket(pair.hServer, buf, sizeof(buf)), 0);
}

TEST(Sockets, AWakePipeEndsAPollOnceHoweverOftenSignalled)
{
    SOCKET hRead = INVALID_SOCKET, hWrite = INVALID_SOCKET;
    ASSERT_TRUE(OpenWakePipe(hRead, hWrite));
    for (SOCKET h : {hRead, hWrite}) {
        EXPECT_TRUE(IsCloseOnExec(h));
        EXPECT_TRUE(IsNonBlocking(h));
    }
    struct pollfd pfd = {hRead, POLLIN, 0};
    EXPECT_EQ(PollSockets(&pfd, 1, 0), 0);

    // More signals than the pipe holds, none waited for: the signalling thread never blocks.
    for (int i = 0; i < 100000; i++)
        SignalWakePipe(hWrite);
    // However many signals were sent, the pipe is one ready entry, so the poll returns 1.
    EXPECT_EQ(PollSockets(&pfd, 1, 1000), 1);
    EXPECT_NE(pfd.revents & POLLIN, 0);

    // Drained, the next wait times out again; a new signal ends it again.
    DrainWakePipe(hRead);
    pfd.revents = 0;
    // One drain must remove all the queued signals. A single byte left behind would make this
    // return 1.
    EXPECT_EQ(PollSockets(&pfd, 1, 0), 0);
    SignalWakePipe(hWrite);
    EXPECT_EQ(PollSockets(&pfd, 1, 1000), 1);
    DrainWakePipe(hRead);
    DrainWakePipe(hRead);  // an empty pipe drains without blocking
    pfd.revents = 0;
    EXPECT_EQ(PollSockets(&pfd, 1, 0), 0);

    CloseSocket(hRead);
    CloseSocket(hWrite);
}

TEST(Sockets, SendingToAClosedConnectionFailsWithoutASignal)
{
    ConnectedPair pair;
    CloseSocket(pair.hServer);
    // Without MSG_NOSIGNAL the second send would kill the process with SIGPIPE.
    std::string strData(65536, 'x');
    // Starts at 0 so that the loop is entered. The first sends may succeed because the kernel only
    // queues the data; the error shows once the peer's reset has come back. Hence up to 20 tries
    // with a short sleep between them.
    ssize_t nRet = 0;
    for (int i = 0; i < 20 && nRet != SOCKET_ERROR; ++i) {
        nRet = SendOnSocket(pair.hClient, strData.data(), strData.size());
        ::usleep(1000);
    }
    EXPECT_EQ(nRet, SOCKET_ERROR);
    const int nErr = GetLastSocketError();
    EXPECT_TRUE(nErr == EPIPE || nErr == ECONNRESET) << nErr;
}

TEST(Sockets, PendingErrorOfAFailedConnectIsRefused)
{
    // A port that was just free: the non-blocking connect fails with "connection refused".
    int nPort = 0;
    {
        // Closed at the end of this block, which leaves its port with no listener. The number has
        // to be copied out before that.
        Listener probe;
        nPort = ntohs(probe.addr.sin_port);
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    SOCKET hSocket = OpenStreamSocket(AF_INET);
    ASSERT_TRUE(SetSocketNonBlocking(hSocket, true));
    // On loopback the refusal may come at once or after "in progress"; both are accepted, and only
    // a successful connect counts as a failure.
    if (ConnectSocket(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == SOCKET_ERROR) {
        const int nErr = GetLastSocketError();
        if (nErr == SOCKET_EINPROGRESS) {
            // A connect that has ended becomes writable whether it worked or not, so readiness
            // alone proves nothing. The outcome is in the pending error read next.
            EXPECT_EQ(WaitForSocket(hSocket, true, 1000), 1);
            int nPending = 0;
            EXPECT_TRUE(GetSocketPendingError(hSocket, nPending));
            EXPECT_EQ(nPending, ECONNREFUSED);
        } else {
            EXPECT_EQ(nErr, ECONNREFUSED);
        }
    } else {
        ADD_FAILURE() << "connected to a closed port";
    }
    CloseSocket(hSocket);
}

TEST(Sockets, ErrorTextsAndHostName)
{
    EXPECT_EQ(GetSystemErrorText(ECONNREFUSED), "Connection refused");
    EXPECT_FALSE(GetSystemErrorText(EWOULDBLOCK).empty());
    // The portable names must equal the system's errno values, since callers compare them with
    // what GetLastSocketError returns.
    EXPECT_EQ(SOCKET_EWOULDBLOCK, EWOULDBLOCK);
    EXPECT_EQ(SOCKET_EINPROGRESS, EINPROGRESS);
    std::string strName;
    EXPECT_TRUE(GetLocalHostName(strName));
    EXPECT_FALSE(strName.empty());
}

TEST(Sockets, NumericHostsResolveAndFormatWithoutANameService)
{
    struct Case
    {
        const char* pszHost;
        bool fResolves;
        int nFamily;
        const char* pszText;
    };
    const Case cases[] = {
        {"127.0.0.1", true, AF_INET, "127.0.0.1"},
        {"::1", true, AF_INET6, "::1"},
        {"2001:db8:0:0:0:0:0:5", true, AF_INET6, "2001:db8::5"},
        {"localhost", false, 0, ""},  // a name: never asked of the name service here
        {"", false, 0, ""},
        {"1.2.3.4.5", false, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<struct sockaddr_storage> vAddr;
        // With true only numeric text is accepted, so "localhost" fails instead of being looked
        // up. A failure must also leave the list empty.
        EXPECT_EQ(ResolveHostAddresses(c.pszHost, true, vAddr), c.fResolves) << c.pszHost;
        if (!c.fResolves) {
            EXPECT_TRUE(vAddr.empty());
            continue;
        }
        ASSERT_EQ(vAddr.size(), 1u) << c.pszHost;
        EXPECT_EQ(vAddr[0].ss_family, c.nFamily);
        // The entry is a sockaddr_storage, larger than either address type, so the length has to
        // follow the family.
        const socklen_t len = c.nFamily == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::string strText;
        ASSERT_TRUE(FormatNumericHost(reinterpret_cast<const sockaddr*>(&vAddr[0]), len, strText));
        // The text is the shortest form, not an echo of the input: the run of zero groups in
        // 2001:db8:0:0:0:0:0:5 becomes "::".
        EXPECT_EQ(strText, c.pszText);
    }
}
