// The RPC server: its start and stop, the listening sockets, the I/O threads that accept
// connections, read requests, write replies and give the answers kept between changes, the worker
// threads that execute the other requests and run the deferred tasks, the peer-address filter and
// the Basic authentication.
// Start and stop run on the start-up and shutdown threads; the server state is guarded by leaf
// mutexes of its own, so RunRpcTaskLater and IsRpcServerRunning are safe from any thread.
#pragma once

#include "rpc/rpcprotocol.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Starts the server when the credentials allow it: listening on the loopback addresses, or on
// every interface with "-rpcallowip". A refused or failed start shows an error message box,
// requests the node's shutdown and returns false. A certificate or key file that exists but
// cannot be used throws the TLS library's error, the server left stopped.
bool StartRpcServer();

// Stops a started server: pending tasks are dropped and nothing more is accepted; requests
// already in hand are executed and their replies written (for up to the whole-request time),
// connections waiting for a request are closed, then the threads are joined. Does nothing when
// the server is not started. Never call it from a worker.
void StopRpcServer();

// The server is started and has its worker threads.
[[nodiscard]] bool IsRpcServerRunning();

// Runs the task once on a worker after nSeconds; a later call with the same name before then
// replaces the pending run. False (nothing scheduled) when the server is not running.
[[nodiscard]] bool RunRpcTaskLater(const std::string& strName, std::function<void()> task,
                                   int64_t nSeconds);

// Loopback peers always; others when their address text matches a "-rpcallowip" mask. An IPv6
// address that carries an IPv4 one (mapped or compatible) is judged as that IPv4 address.
[[nodiscard]] bool IsRpcPeerAllowed(const boost::asio::ip::address& address);

// The "authorization" header is "Basic " and the Base64 of the configured "user:password".
[[nodiscard]] bool CheckHttpBasicAuth(const HttpHeaderMap& mapHeaders);
[[nodiscard]] bool CheckHttpBasicAuth(const HttpHeaderMap& mapHeaders,
                                      const std::string& strCredentials);
// Compares in a time that depends only on the given text's length.
[[nodiscard]] bool MatchesRpcCredentials(const std::string& strGiven,
                                         const std::string& strExpected);

// How long a connection may wait for the first byte of a request (also between keep-alive
// requests) and for the rest of it; a reply is written whole while each piece of it goes out
// within the idle time. Defaults 30 s and 60 s. Takes effect for requests read after the call.
void SetRpcConnectionDeadlines(std::chrono::milliseconds tIdle, std::chrono::milliseconds tWhole);
