#include "node/helptext.h"

#include "chain/chainparams.h"
#include "util/format.h"
#include "util/uisignals.h"
#include "validation/mixingservices.h"

namespace {

// Labels are padded to their group's width; a longer label, or one marked so, gets one blank.
std::string OptionLine(const std::string& strLabel, const std::string& strDescription,
                       size_t nWidth, bool fOneBlank = false)
{
    std::string strLine = "  " + strLabel;
    if (!fOneBlank && strLabel.size() + 2 < nWidth)
        strLine.append(nWidth - strLabel.size() - 2, ' ');
    else
        strLine += ' ';
    return strLine + strDescription + "\n";
}

std::string Heading(const char* pszHeading)
{
    return "\n" + TranslateString(pszHeading) + "\n";
}

}  // namespace

std::string BuildOptionsHelpText()
{
    const CChainParams& params = GetCurrentParams();
    constexpr size_t W = 25, W_SSL = 43, W_MN = 29, W_MIX = 31;
    auto T = [](const char* psz) { return TranslateString(psz); };

    std::string s = T("Options:") + "\n";
    s += OptionLine("-?", T("This help message"), W);
    s += OptionLine("-conf=<file>", T("Specify configuration file (default: Pelmora.conf)"), W);
    s += OptionLine("-pid=<file>", T("Specify pid file (default: Ruriveze.pid)"), W);
    s += OptionLine("-datadir=<dir>", T("Specify data directory"), W);
    s += OptionLine("-wallet=<dir>", T("Specify wallet file (within data directory)"), W);
    s += OptionLine("-dbcache=<n>", T("Set database cache size in megabytes (default: 100)"), W);
    s += OptionLine("-dblogsize=<n>", T("Set database disk log size in megabytes (default: 100)"),
                    W);
    s += OptionLine("-timeout=<n>", T("Specify connection timeout in milliseconds (default: 5000)"),
                    W);
    s += OptionLine("-proxy=<ip:port>", T("Connect through SOCKS5 proxy"), W);
    s += OptionLine("-tor=<ip:port>",
                    T("Use proxy to reach tor hidden services (default: same as -proxy)"), W);
    s += OptionLine("-dns", T("Allow DNS lookups for -addnode, -seednode and -connect"), W);
    s += OptionLine(
        "-port=<port>",
        FormatString(T("Listen for connections on <port> (default: %u)"), params.P2PPort()), W);
    s += OptionLine("-maxconnections=<n>",
                    T("Maintain at most <n> connections to peers (default: 125)"), W);
    s += OptionLine("-addnode=<ip>",
                    T("Add a node to connect to and attempt to keep the connection open"), W);
    s += OptionLine("-connect=<ip>", T("Connect only to the specified node(s)"), W);
    s += OptionLine("-seednode=<ip>",
                    T("Connect to a node to retrieve peer addresses, and disconnect"), W);
    s += OptionLine("-externalip=<ip>", T("Specify your own public address"), W);
    s += OptionLine("-onlynet=<net>",
                    T("Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"), W);
    s += OptionLine("-discover",
                    T("Discover own IP address (default: 1 when listening and no -externalip)"), W);
    s += OptionLine("-irc", T("Find peers using internet relay chat (default: 0)"), W);
    s += OptionLine("-listen",
                    T("Accept connections from outside (default: 1 if no -proxy or -connect)"), W);
    s += OptionLine("-bind=<addr>", T("Bind to given address. Use [host]:port notation for IPv6"),
                    W);
    s += OptionLine("-dnsseed",
                    T("Query for peer addresses via DNS lookup, if low on addresses (default: 1 "
                      "unless -connect)"),
                    W);
    s += OptionLine("-forcednsseed",
                    T("Always query for peer addresses via DNS lookup (default: 0)"), W);
    s += OptionLine("-synctime",
                    T("Sync time with other nodes. Disable if time on your system is precise e.g. "
                      "syncing with NTP (default: 1)"),
                    W);
    s += OptionLine("-banscore=<n>",
                    T("Threshold for disconnecting misbehaving peers (default: 100)"), W);
    s += OptionLine(
        "-bantime=<n>",
        T("Number of seconds to keep misbehaving peers from reconnecting (default: 86400)"), W);
    s += OptionLine("-maxreceivebuffer=<n>",
                    T("Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)"), W);
    s += OptionLine("-maxsendbuffer=<n>",
                    T("Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)"), W);
    s += OptionLine("-paytxfee=<amt>", T("Fee per KB to add to transactions you send"), W);
    s += OptionLine(
        "-mininput=<amt>",
        FormatString(
            T("When creating transactions, ignore inputs with value less than this (default: %s)"),
            "0"),
        W);
    s += OptionLine("-server", T("Accept command line and JSON-RPC commands"), W);
    s += OptionLine("-testnet", T("Use the test network"), W);
    s += OptionLine(
        "-debug=<category>",
        T("Output debugging information (default: 0, supplying <category> is optional)"), W);
    s += T("If <category> is not supplied, output all debugging information.") + "\n";
    s += T("<category> can be:") +
         " addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net," +
         " coinage, coinstake, creation, stakemodifier" + ", qt.\n";
    s += OptionLine("-logtimestamps", T("Prepend debug output with timestamp"), W);
    s += OptionLine("-shrinkdebugfile",
                    T("Shrink debug.log file on client startup (default: 1 when no -debug)"), W);
    s += OptionLine("-printtoconsole",
                    T("Send trace/debug info to console instead of debug.log file"), W);
    s += OptionLine(
        "-regtest",
        T("Enter regression test mode, which uses a special chain in which blocks can be solved "
          "instantly. This is intended for regression testing tools and app development."),
        W);
    s += OptionLine("-rpcuser=<user>", T("Username for JSON-RPC connections"), W);
    s += OptionLine("-rpcpassword=<pw>", T("Password for JSON-RPC connections"), W);
    s += OptionLine("-rpcport=<port>",
                    FormatString(T("Listen for JSON-RPC connections on <port> (default: %u)"),
                                 params.RpcPort()),
                    W);
    s += OptionLine("-rpcallowip=<ip>", T("Allow JSON-RPC connections from specified IP address"),
                    W);
    s += OptionLine("-rpcthreads=<n>",
                    T("Set the number of threads to service RPC calls (default: 4)"), W);
    s += OptionLine(
        "-blocknotify=<cmd>",
        T("Execute command when the best block changes (%s in cmd is replaced by block hash)"), W);
    s += OptionLine(
        "-walletnotify=<cmd>",
        T("Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"), W);
    s += OptionLine("-confchange", T("Require a confirmations for change (default: 0)"), W);
    s += OptionLine(
        "-alertnotify=<cmd>",
        T("Execute command when a relevant alert is received (%s in cmd is replaced by message)"),
        W);
    s += OptionLine("-upgradewallet", T("Upgrade wallet to latest format"), W);
    s += OptionLine("-createwalletbackups=<n>",
                    T("Number of automatic wallet backups (default: 10)"), W);
    s += OptionLine("-keypool=<n>", T("Set key pool size to <n> (default: 1000) (litemode: 100)"),
                    W);
    s += OptionLine("-rescan", T("Rescan the block chain for missing wallet transactions"), W);
    s += OptionLine("-zapwallettxes",
                    T("Clear list of wallet transactions (diagnostic tool; implies -rescan)"), W);
    s += OptionLine("-salvagewallet",
                    T("Attempt to recover private keys from a corrupt wallet.dat"), W);
    s += OptionLine("-checkblocks=<n>",
                    T("How many blocks to check at startup (default: 500, 0 = all)"), W);
    s += OptionLine("-checklevel=<n>",
                    T("How thorough the block verification is (0-6, default: 1)"), W);
    s += OptionLine("-loadblock=<file>", T("Imports blocks from external blk000?.dat file"), W);
    s += OptionLine(
        "-maxorphanblocks=<n>",
        FormatString(T("Keep at most <n> unconnectable blocks in memory (default: %u)"), 10000u),
        W);

    s += Heading("Block creation options:");
    s += OptionLine("-blockminsize=<n>", T("Set minimum block size in bytes (default: 0)"), W);
    s += OptionLine("-blockmaxsize=<n>",
                    FormatString(T("Set maximum block size in bytes (default: %u)"), 5000000u), W);
    s += OptionLine(
        "-blockprioritysize=<n>",
        FormatString(
            T("Set maximum size of high-priority/low-fee transactions in bytes (default: %u)"),
            50000u),
        W);

    s += Heading("SSL options: (see the Tavrin Wiki for SSL setup instructions)");
    s += OptionLine("-rpcssl", T("Use OpenSSL (https) for JSON-RPC connections"), W_SSL);
    s += OptionLine("-rpcsslcertificatechainfile=<file.cert>",
                    T("Server certificate file (default: server.cert)"), W_SSL);
    s += OptionLine("-rpcsslprivatekeyfile=<file.pem>",
                    T("Server private key (default: server.pem)"), W_SSL);
    s += OptionLine("-rpcsslciphers=<ciphers>",
                    T("Acceptable ciphers (default: "
                      "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)"),
                    W_SSL);
    s += OptionLine(
        "-litemode=<n>",
        T("Disable all Veilmix and Stealth Messaging related functionality (0-1, default: 0)"), W);

    s += Heading("Masternode options:");
    s += OptionLine("-masternode=<n>",
                    T("Enable the client to act as a masternode (0-1, default: 0)"), W_MN);
    s += OptionLine("-mnconf=<file>",
                    T("Specify masternode configuration file (default: masternode.conf)"), W_MN);
    s += OptionLine(
        "-mnconflock=<n>",
        FormatString(T("Lock masternodes from masternode configuration file (default: %u)"), 0u),
        W_MN);
    s += OptionLine("-masternodeprivkey=<n>", T("Set the masternode private key"), W_MN);
    s += OptionLine(
        "-masternodeaddr=<n>",
        T("Set external address:port to get to this masternode (example: address:port)"), W_MN);
    s += OptionLine(
        "-masternodeminprotocol=<n>",
        FormatString(T("Ignore masternodes less than version (example: 61401; default : %u)"),
                     95050u),
        W_MN);
    s += OptionLine("-sporkpubkey=<hex>",
                    T("Public key that signed sporks must verify against (66 or 130 hex digits; "
                      "default: the project's spork key)"),
                    W_MN);
    s += OptionLine("-masternodepaymentspubkey=<hex>",
                    T("Public key that payment winner votes must verify against (66 or 130 hex "
                      "digits; default: none, votes are refused)"),
                    W_MN);

    s += Heading("Veilmix options:");
    s += OptionLine(
        "-enableveilmix=<n>",
        T("Enable use of automated veilmix for funds stored in this wallet (0-1, default: 0)"),
        W_MIX);
    s += OptionLine("-veilmixrounds=<n>",
                    T("Use N separate masternodes to anonymize funds  (2-8, default: 2)"), W_MIX);
    s += OptionLine("-anonymizepelmoraamount=<n>", T("Keep N Pelmora anonymized (default: 0)"),
                    W_MIX, true);
    s += OptionLine(
        "-liquidityprovider=<n>",
        T("Provide liquidity to Veilmix by infrequently mixing coins on a continual basis (0-100, "
          "default: 0, 1=very frequent, high fees, 100=very infrequent, low fees)"),
        W_MIX);

    s += Heading("Swiftlock options:");
    s += OptionLine(
        "-enableswiftlock=<n>",
        T("Enable swiftlock, show confirmations for locked transactions (bool, default: true)"), W);
    s += OptionLine(
        "-swiftlockdepth=<n>",
        FormatString(
            T("Show N confirmations for a successfully locked transaction (0-9999, default: %u)"),
            static_cast<unsigned int>(nSwiftlockDepth.load())),
        W);
    return s;
}
