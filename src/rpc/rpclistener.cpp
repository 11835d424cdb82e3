#include "rpc/rpclistener.h"

#include "util/logging.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>
#include <future>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long the next accept waits after one failed (out of descriptors or memory): tried again
// at once, it would fail again at once and keep its I/O thread busy doing nothing else.
constexpr std::chrono::milliseconds tAcceptRetry(100);

}  // namespace

CRpcListener::CRpcListener(CRpcIoPool& poolIn, ConnectionMaker makeIn, AcceptedHandler onAcceptedIn)
    : pool(poolIn),
      make(std::move(makeIn)),
      onAccepted(std::move(onAcceptedIn)),
      acceptor(poolIn.First()),
      retry(poolIn.First())
{
}

void CRpcListener::Listen(const tcp::endpoint& endpoint, bool fSetV6Only, bool fV6Only,
                          bool& fV6OnlyFailed)
{
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    if (fSetV6Only) {
        error_code ec;
        acceptor.set_option(asio::ip::v6_only(fV6Only), ec);
        fV6OnlyFailed = static_cast<bool>(ec);
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    PostAccept();
}

void CRpcListener::Close()
{
    std::promise<void> closed;
    asio::post(acceptor.get_executor(), [self = shared_from_this(), &closed]() {
        error_code ecIgnored;
        self->acceptor.close(ecIgnored);
        self->retry.cancel(ecIgnored);
        // Runs after the completions the close queued.
        asio::post(self->acceptor.get_executor(), [&closed]() { closed.set_value(); });
    });
    closed.get_future().wait();
}

// Logged once per run of failures: they last as long as the shortage.
void CRpcListener::RetryLater(bool fAfterFailure, const std::string& strWhy)
{
    if (!fAfterFailure)
        LogFormatted("ThreadRPCServer accept failed: %s\n", strWhy);
    retry.expires_after(tAcceptRetry);
    retry.async_wait([self = shared_from_this()](const error_code& ec) {
        // A stop closes the listening socket meanwhile.
        if (!ec && self->acceptor.is_open())
            self->PostAccept(true);
    });
}

// Runs on the I/O thread of the acceptor's context; the connection's own context serves it.
void CRpcListener::OnAccept(bool fAfterFailure, const std::shared_ptr<AcceptedConnectionImpl>& conn,
                            const error_code& ec)
{
    if (ec) {
        if (ec != asio::error::operation_aborted && acceptor.is_open())
            RetryLater(fAfterFailure, ec.message());
        return;
    }
    if (acceptor.is_open())
        PostAccept();
    // Each reply goes out in one write: waiting to fill a segment would only delay it.
    error_code ecIgnored;
    conn->socket().set_option(tcp::no_delay(true), ecIgnored);
    onAccepted(conn);
}

void CRpcListener::PostAccept(bool fAfterFailure)
{
    std::shared_ptr<AcceptedConnectionImpl> conn;
    try {
        conn = make(pool.Next());
    } catch (const std::exception& e) {
        // The connection's timer or TLS engine can fail in the same shortage as an accept.
        RetryLater(fAfterFailure, e.what());
        return;
    }
    acceptor.async_accept(conn->socket(), conn->peer,
                          [self = shared_from_this(), fAfterFailure, conn](const error_code& ec) {
                              self->OnAccept(fAfterFailure, conn, ec);
                          });
}
