// TCP sockets of the system (the BSD calls that Winsock mirrors): creating, connecting, accepting,
// waiting, sending and receiving, the last error as an errno value and its text. Every socket is
// made close-on-exec, so a command the node runs never inherits a port. Stateless; safe from any
// thread (a socket itself belongs to whoever holds it).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// The error numbers the network code tests for; Winsock's codes map onto these errno values.
constexpr int SOCKET_EWOULDBLOCK = EWOULDBLOCK;
constexpr int SOCKET_EAGAIN = EAGAIN;
constexpr int SOCKET_EINTR = EINTR;
constexpr int SOCKET_EINPROGRESS = EINPROGRESS;
constexpr int SOCKET_EMSGSIZE = EMSGSIZE;
constexpr int SOCKET_EADDRINUSE = EADDRINUSE;
constexpr int SOCKET_EISCONN = EISCONN;

// errno of the calling thread after a failed call below.
[[nodiscard]] int GetLastSocketError();
// The system's message for the error number (no line breaks); empty when it has none.
[[nodiscard]] std::string GetSystemErrorText(int nErr);
// A would-block result of a non-blocking call: try again when the socket is ready.
[[nodiscard]] bool IsSocketErrorTransient(int nErr);

// socket(2) with close-on-exec; INVALID_SOCKET on failure.
[[nodiscard]] SOCKET OpenSocket(int nFamily, int nType, int nProtocol);
// A TCP stream socket of the family (AF_INET or AF_INET6).
[[nodiscard]] SOCKET OpenStreamSocket(int nFamily);
// Closes the socket and sets the variable to INVALID_SOCKET; false when close(2) reported an
// error (the descriptor is released all the same). Closing INVALID_SOCKET does nothing.
bool CloseSocket(SOCKET& hSocket);

[[nodiscard]] bool SetSocketNonBlocking(SOCKET hSocket, bool fNonBlocking);
bool SetSocketNoDelay(SOCKET hSocket);
bool SetSocketReuseAddress(SOCKET hSocket);
// An IPv6 socket that takes IPv6 only, so an IPv4 socket can hold the same port.
bool SetSocketIPv6Only(SOCKET hSocket);

// 0 on success, SOCKET_ERROR with the error in GetLastSocketError otherwise.
[[nodiscard]] int ConnectSocket(SOCKET hSocket, const struct sockaddr* paddr, socklen_t len);
[[nodiscard]] int BindSocket(SOCKET hSocket, const struct sockaddr* paddr, socklen_t len);
[[nodiscard]] int ListenOnSocket(SOCKET hSocket, int nBacklog);
// The address the socket is bound to; false on error.
[[nodiscard]] bool GetSocketLocalAddress(SOCKET hSocket, struct sockaddr* paddr, socklen_t* plen);
// accept(2), the new socket close-on-exec and, with fNonBlocking, non-blocking (accepted sockets
// do not inherit the listening socket's mode). INVALID_SOCKET on failure.
[[nodiscard]] SOCKET AcceptSocket(SOCKET hListen, struct sockaddr* paddr, socklen_t* plen,
                                  bool fNonBlocking);
// The pending error of a socket (SO_ERROR): false when it cannot be read.
[[nodiscard]] bool GetSocketPendingError(SOCKET hSocket, int& nErr);

// send(2) without raising SIGPIPE on a closed connection; the byte count or SOCKET_ERROR.
[[nodiscard]] ssize_t SendOnSocket(SOCKET hSocket, const void* pdata, size_t len,
                                   bool fDontWait = false);
// recv(2): the byte count, 0 at the peer's orderly close, SOCKET_ERROR on error.
[[nodiscard]] ssize_t ReceiveFromSocket(SOCKET hSocket, void* pbuf, size_t len,
                                        bool fDontWait = false);

// Waits until the socket can be read (or written with fWrite), for at most nTimeoutMs (< 0:
// forever); an interrupted wait goes on with the time left. 1 ready (or in error, which the next
// call reports), 0 time-out, SOCKET_ERROR on error.
[[nodiscard]] int WaitForSocket(SOCKET hSocket, bool fWrite, int64_t nTimeoutMs);
// poll(2) over any number of sockets, not limited by descriptor values; the count of ready
// entries, 0 on time-out, SOCKET_ERROR on error (EINTR included: the caller's loop goes round).
[[nodiscard]] int PollSockets(struct pollfd* pfds, size_t nCount, int nTimeoutMs);

// A pipe that lets one thread end another's PollSockets wait: the waiter polls hRead for POLLIN,
// SignalWakePipe writes a byte to hWrite, DrainWakePipe reads every byte there. Both ends are
// non-blocking and close-on-exec. False, with both ends INVALID_SOCKET, when none can be made.
[[nodiscard]] bool OpenWakePipe(SOCKET& hRead, SOCKET& hWrite);
void SignalWakePipe(SOCKET hWrite);
void DrainWakePipe(SOCKET hRead);

// The socket addresses (IPv4 and IPv6 only, in the resolver's order) that the system resolver
// gives for a host text and TCP; with fNumericOnly only a numeric address text resolves and no
// name service is asked. False on a resolver error or when none is of those families.
[[nodiscard]] bool ResolveHostAddresses(const std::string& strHost, bool fNumericOnly,
                                        std::vector<struct sockaddr_storage>& vAddrOut);
// The numeric host text of a socket address (as getnameinfo writes it); false on error.
[[nodiscard]] bool FormatNumericHost(const struct sockaddr* paddr, socklen_t len,
                                     std::string& strOut);

// The machine's host name; false when it cannot be read.
[[nodiscard]] bool GetLocalHostName(std::string& strName);
