/*
 * Wraps the Linux socket calls, plus a pipe for waking a poll loop and name lookup. The socket
 * calls signal failure by their return value and leave the reason in errno, which
 * GetLastSocketError reads, so it must be asked before another call changes it. A non-blocking
 * connect goes through ConnectSocket, then WaitForSocket for writing, then GetSocketPendingError
 * for the outcome. Sockets and pipe ends are opened close-on-exec, so programs the process starts
 * do not inherit them.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

int GetLastSocketError()
{
    return errno;
}

std::string GetSystemErrorText(int nErr)
{
    char buf[256];
    buf[0] = '\0';
    // The GNU form returns a pointer that may or may not be buf.
    const char* psz = strerror_r(nErr, buf, sizeof(buf));
    if (psz == nullptr)
        return std::string();
    std::string str(psz);
    // Line breaks become spaces so the text stays on one line.
    for (char& c : str) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return str;
}

// EINPROGRESS belongs here because a non-blocking connect reports it while the connection is still
// being made.
bool IsSocketErrorTransient(int nErr)
{
    return nErr == EWOULDBLOCK || nErr == EAGAIN || nErr == EINTR || nErr == EINPROGRESS;
}

SOCKET OpenSocket(int nFamily, int nType, int nProtocol)
{
    // Set in the same call as the creation, leaving no gap in which another thread could start a
    // program that inherits the descriptor.
    return ::socket(nFamily, nType | SOCK_CLOEXEC, nProtocol);
}

SOCKET OpenStreamSocket(int nFamily)
{
    return OpenSocket(nFamily, SOCK_STREAM, IPPROTO_TCP);
}

bool CloseSocket(SOCKET& hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    // Linux releases the descriptor even when close reports EINTR: never retry.
    const int nRet = ::close(hSocket);
    // Cleared in the caller's variable even when close fails, so a second call returns false
    // instead of closing a number that may since have been reused.
    hSocket = INVALID_SOCKET;
    return nRet == 0;
}

bool SetSocketNonBlocking(SOCKET hSocket, bool fNonBlocking)
{
    const int nFlags = ::fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1)
        return false;
    // Changes the one bit and keeps the other status flags; when nothing changes, the second fcntl
    // is skipped.
    const int nNew = fNonBlocking ? (nFlags | O_NONBLOCK) : (nFlags & ~O_NONBLOCK);
    return nNew == nFlags || ::fcntl(hSocket, F_SETFL, nNew) != -1;
}

bool SetSocketNoDelay(SOCKET hSocket)
{
    const int nOne = 1;
    return ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne)) == 0;
}

bool SetSocketReuseAddress(SOCKET hSocket)
{
    const int nOne = 1;
    return ::setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne)) == 0;
}

bool SetSocketIPv6Only(SOCKET hSocket)
{
    const int nOne = 1;
    return ::setsockopt(hSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nOne, sizeof(nOne)) == 0;
}

int ConnectSocket(SOCKET hSocket, const struct sockaddr* paddr, socklen_t len)
{
    return ::connect(hSocket, paddr, len) == 0 ? 0 : SOCKET_ERROR;
}

int BindSocket(SOCKET hSocket, const struct sockaddr* paddr, socklen_t len)
{
    return ::bind(hSocket, paddr, len) == 0 ? 0 : SOCKET_ERROR;
}

int ListenOnSocket(SOCKET hSocket, int nBacklog)
{
    return ::listen(hSocket, nBacklog) == 0 ? 0 : SOCKET_ERROR;
}

bool GetSocketLocalAddress(SOCKET hSocket, struct sockaddr* paddr, socklen_t* plen)
{
    return ::getsockname(hSocket, paddr, plen) == 0;
}

SOCKET AcceptSocket(SOCKET hListen, struct sockaddr* paddr, socklen_t* plen, bool fNonBlocking)
{
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    return ::accept4(hListen, paddr, plen, SOCK_CLOEXEC | (fNonBlocking ? SOCK_NONBLOCK : 0));
}

// The return value only says whether the query worked; the socket's own error is in nErr, 0 for
// none. Reading it also clears it on the socket.
bool GetSocketPendingError(SOCKET hSocket, int& nErr)
{
    socklen_t len = sizeof(nErr);
    return ::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nErr, &len) == 0;
}

ssize_t SendOnSocket(SOCKET hSocket, const void* pdata, size_t len, bool fDontWait)
{
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. The count sent may be less
    // than len, and the caller must send the rest.
    const ssize_t n = ::send(hSocket, pdata, len, MSG_NOSIGNAL | (fDontWait ? MSG_DONTWAIT : 0));
    return n < 0 ? SOCKET_ERROR : n;
}

ssize_t ReceiveFromSocket(SOCKET hSocket, void* pbuf, size_t len, bool fDontWait)
{
    // On a stream socket, 0 for a non-zero len means the peer has finished sending; it is not an
    // error.
    const ssize_t n = ::recv(hSocket, pbuf, len, fDontWait ? MSG_DONTWAIT : 0);
    return n < 0 ? SOCKET_ERROR : n;
}

// Returns 1 when poll reports an event, 0 on timeout and SOCKET_ERROR on failure. An error or
// hang-up also counts as an event, so 1 does not promise that the next read or write succeeds. A
// negative timeout waits without limit.
int WaitForSocket(SOCKET hSocket, bool fWrite, int64_t nTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interruptions from stretching the wait: with 5000 ms and a signal
    // after 1200, the next poll gets at most 3800.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        int nWait = -1;
        if (nTimeoutMs >= 0) {
            const int64_t nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // poll takes an int, so longer waits are capped at its maximum; a deadline already
            // past still gets one check without waiting.
            nWait = nLeft <= 0 ? 0 : (nLeft > 0x7fffffff ? 0x7fffffff : static_cast<int>(nLeft));
        }
        struct pollfd pfd = {};
        pfd.fd = hSocket;
        pfd.events = fWrite ? POLLOUT : POLLIN;
        const int nRet = ::poll(&pfd, 1, nWait);
        if (nRet > 0)
            return 1;
        if (nRet == 0)
            return 0;
        if (errno != EINTR)
            return SOCKET_ERROR;
    }
}

int PollSockets(struct pollfd* pfds, size_t nCount, int nTimeoutMs)
{
    // Unlike WaitForSocket, this does not retry after EINTR, so the caller sees the interruption
    // as SOCKET_ERROR.
    const int nRet = ::poll(pfds, static_cast<nfds_t>(nCount), nTimeoutMs);
    return nRet < 0 ? SOCKET_ERROR : nRet;
}

bool OpenWakePipe(SOCKET& hRead, SOCKET& hWrite)
{
    int fds[2];
    // Both ends are non-blocking: the signaller must not stall on a full pipe, and draining must
    // stop once the pipe is empty.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        hRead = INVALID_SOCKET;
        hWrite = INVALID_SOCKET;
        return false;
    }
    hRead = fds[0];
    hWrite = fds[1];
    return true;
}

void SignalWakePipe(SOCKET hWrite)
{
    const char byte = 0;
    if (::write(hWrite, &byte, 1) < 0) {
        // A full pipe already holds a wake-up for the waiter.
    }
}

void DrainWakePipe(SOCKET hRead)
{
    char buf[64];
    // Reads until nothing is left, so many signals collapse into one wake-up.
    while (::read(hRead, buf, sizeof(buf)) > 0) {
    }
}

bool GetLocalHostName(std::string& strName)
{
    // Zero-filled and one byte held back, because gethostname may leave a truncated name without a
    // terminator.
    char buf[256] = {};
    if (::gethostname(buf, sizeof(buf) - 1) != 0)
        return false;
    strName = buf;
    return true;
}

bool ResolveHostAddresses(const std::string& strHost, bool fNumericOnly,
                          std::vector<struct sockaddr_storage>& vAddrOut)
{
    vAddrOut.clear();
    struct addrinfo aiHint = {};
    aiHint.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICHOST accepts only literal addresses, so no name lookup is made.
    aiHint.ai_flags = fNumericOnly ? AI_NUMERICHOST : 0;
    struct addrinfo* aiRes = nullptr;
    if (::getaddrinfo(strHost.c_str(), nullptr, &aiHint, &aiRes) != 0)
        return false;
    for (struct addrinfo* ai = aiRes; ai != nullptr; ai = ai->ai_next) {
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
            ai->ai_addrlen > sizeof(struct sockaddr_storage))
            continue;
        // Zeroed first because an IPv4 address fills only part of the storage. No service was
        // given, so the port is 0 and left to the caller.
        struct sockaddr_storage addr = {};
        std::memcpy(&addr, ai->ai_addr, ai->ai_addrlen);
        vAddrOut.push_back(addr);
    }
    ::freeaddrinfo(aiRes);
    // A lookup that succeeds but yields no IPv4 or IPv6 address counts as a failure.
    return !vAddrOut.empty();
}

bool FormatNumericHost(const struct sockaddr* paddr, socklen_t len, std::string& strOut)
{
    char name[1025] = "";
    // NI_NUMERICHOST prints the address itself without a reverse lookup; strOut is left alone on
    // failure.
    if (::getnameinfo(paddr, len, name, sizeof(name), nullptr, 0, NI_NUMERICHOST) != 0)
        return false;
    strOut = name;
    return true;
}
