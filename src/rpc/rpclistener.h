// One listening socket of the RPC server and its accept loop: each accepted connection is made on
// the next I/O context of the pool and given to the server's handler. Runs on the pool's first
// I/O thread; Listen and Close are the server's start and stop, under its start-stop lock. No
// lock of its own: the acceptor and its retry timer belong to the first I/O thread.
#pragma once

#include "rpc/rpcconnection.h"
#include "rpc/rpciopool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <string>

class CRpcListener : public std::enable_shared_from_this<CRpcListener>
{
public:
    // A new connection object on the given context, made before its peer arrives; may throw in
    // a shortage of descriptors or memory.
    using ConnectionMaker =
        std::function<std::shared_ptr<AcceptedConnectionImpl>(boost::asio::io_context&)>;
    // On the acceptor's thread, once a peer is accepted (its socket set to send without delay):
    // the connection's start or end.
    using AcceptedHandler = std::function<void(const std::shared_ptr<AcceptedConnectionImpl>&)>;

    // Both the acceptor and the retry timer are made here: made later, in a shortage of
    // descriptors, the timer might fail as the accept did.
    CRpcListener(CRpcIoPool& poolIn, ConnectionMaker makeIn, AcceptedHandler onAcceptedIn);
    CRpcListener(const CRpcListener&) = delete;
    CRpcListener& operator=(const CRpcListener&) = delete;

    // Opens, binds and listens; the first accept is posted. Throws the system error of a failed
    // step. fV6OnlyFailed: the IPv6-only setting (asked for with fSetV6Only) was refused.
    void Listen(const boost::asio::ip::tcp::endpoint& endpoint, bool fSetV6Only, bool fV6Only,
                bool& fV6OnlyFailed);

    // Closes the listening socket and returns once the accepts it had pending have ended. Not on
    // the pool's first I/O thread.
    void Close();

private:
    void PostAccept(bool fAfterFailure = false);
    void RetryLater(bool fAfterFailure, const std::string& strWhy);
    void OnAccept(bool fAfterFailure, const std::shared_ptr<AcceptedConnectionImpl>& conn,
                  const boost::system::error_code& ec);

    CRpcIoPool& pool;
    const ConnectionMaker make;
    const AcceptedHandler onAccepted;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer retry;
};
