// A raw HTTP client for the server tests: sends bytes as given and reads replies or the end of
// the connection, every wait bounded. Loopback only.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

struct CRawReply
{
    int nStatus = 0;
    std::string strHead;                            // status line and headers, up to the blank line
    std::map<std::string, std::string> mapHeaders;  // names lower-cased
    std::string strBody;
};

class CRawClient
{
public:
    explicit CRawClient(unsigned short nPort) : CRawClient() { Connect(nPort); }

    // Not connected yet, its descriptors already taken: Connect makes the connection.
    CRawClient() : socket(ioc) { socket.open(boost::asio::ip::tcp::v4()); }

    void Connect(unsigned short nPort)
    {
        socket.connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), nPort));
    }

    // Errors are ignored: the server may already have closed.
    void Send(const std::string& str)
    {
        boost::system::error_code ec;
        boost::asio::write(socket, boost::asio::buffer(str), ec);
    }

    // A half close: the server reads the end of the client's side.
    void EndSending()
    {
        boost::system::error_code ec;
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
    }

    // One reply; false when the connection ends or the time passes first.
    bool ReadReply(CRawReply& reply, std::chrono::milliseconds tLimit = std::chrono::seconds(10))
    {
        const auto tEnd = std::chrono::steady_clock::now() + tLimit;
        size_t nHeadEnd;
        while ((nHeadEnd = strBuffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadSome(tEnd))
                return false;
        }
        reply = CRawReply();
        reply.strHead = strBuffer.substr(0, nHeadEnd + 2);
        reply.nStatus = std::atoi(reply.strHead.substr(9, 3).c_str());
        size_t nPos = reply.strHead.find("\r\n") + 2;
        while (nPos < reply.strHead.size()) {
            const size_t nEnd = reply.strHead.find("\r\n", nPos);
            const std::string strLine = reply.strHead.substr(nPos, nEnd - nPos);
            const size_t nColon = strLine.find(": ");
            std::string strName = strLine.substr(0, nColon);
            std::transform(strName.begin(), strName.end(), strName.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            reply.mapHeaders[strName] = strLine.substr(nColon + 2);
            nPos = nEnd + 2;
        }
        const size_t nLength =
            std::strtoul(reply.mapHeaders["content-length"].c_str(), nullptr, 10);
        while (strBuffer.size() < nHeadEnd + 4 + nLength) {
            if (!ReadSome(tEnd))
                return false;
        }
        reply.strBody = strBuffer.substr(nHeadEnd + 4, nLength);
        strBuffer.erase(0, nHeadEnd + 4 + nLength);
        return true;
    }

    // True when the server ends the connection within the time; what it sent first is kept.
    bool WaitClosed(std::chrono::milliseconds tLimit = std::chrono::seconds(10))
    {
        const auto tEnd = std::chrono::steady_clock::now() + tLimit;
        while (!fClosed) {
            if (!ReadSome(tEnd) && !fClosed)
                return false;
        }
        return true;
    }

    [[nodiscard]] const std::string& Unread() const { return strBuffer; }
    [[nodiscard]] unsigned short LocalPort() const { return socket.local_endpoint().port(); }

private:
    // False at the end of the connection (fClosed set) or at the time limit.
    bool ReadSome(std::chrono::steady_clock::time_point tEnd)
    {
        if (fClosed)
            return false;
        char buf[65536];
        bool fDone = false;
        boost::system::error_code ec;
        size_t n = 0;
        socket.async_read_some(boost::asio::buffer(buf),
                               [&](const boost::system::error_code& e, size_t nRead) {
                                   ec = e;
                                   n = nRead;
                                   fDone = true;
                               });
        ioc.restart();
        while (!fDone && ioc.run_one_until(tEnd) != 0) {
        }
        if (!fDone) {
            socket.cancel();
            ioc.restart();
            while (!fDone && ioc.run_one() != 0) {
            }
            if (ec == boost::asio::error::operation_aborted)
                return false;
        }
        if (ec) {
            fClosed = true;
            return false;
        }
        strBuffer.append(buf, n);
        return true;
    }

    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket;
    std::string strBuffer;
    bool fClosed = false;
};
