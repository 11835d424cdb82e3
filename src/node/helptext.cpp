/*
 * Builds the text that lists the program's command line options. The content sits in one constant
 * table, and a single loop turns its rows into lines in table order, so adding or moving an option
 * means editing the table alone. Each text is translated first; then, if the row has a fill
 * function, that function puts in values such as the port of the current network. The row's kind
 * decides whether the result becomes a heading, a padded option line or a plain line. Nothing is
 * kept between calls, so each call shows the values of its own moment.
 */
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
    // The width includes the two leading blanks, so a padded description starts right after nWidth
    // characters: "-?" in a group of width 25 gets 25 - 2 - 2 = 21 blanks. The comparison also
    // protects the subtraction, which is unsigned and would wrap to a huge count for a longer
    // label. "-createwalletbackups=<n>" has 24 characters, and 24 + 2 is not below 25, so it takes
    // the single blank and its description starts further right than its neighbours'.
    if (!fOneBlank && strLabel.size() + 2 < nWidth)
        strLine.append(nWidth - strLabel.size() - 2, ' ');
    else
        strLine += ' ';
    // The description is not wrapped, so a long one stays on a single line whatever the width of
    // the console or window.
    return strLine + strDescription + "\n";
}

// The leading line break gives a blank line only because the text before it already ends with one,
// as every row's output does.
std::string Heading(const char* pszHeading)
{
    return "\n" + TranslateString(pszHeading) + "\n";
}

// The label columns of the groups.
constexpr size_t W = 25, W_SSL = 43, W_MN = 29, W_MIX = 31;

// The kind decides which fields of a row are read. A heading uses its text alone, a plain line its
// text and fill function, and an option all of them.
enum class RowKind
{
    HEADING,  // a group's heading, after a blank line
    OPTION,   // an option's label and description
    TEXT,     // a line of its own
};

// One line of the help; texts are translated when the help is built, then filled in.
struct HelpRow
{
    RowKind kind;
    // Printed as it stands, without translation. It may be null for headings and plain lines, but
    // an option row must have one, since a std::string cannot be built from a null pointer.
    const char* pszLabel;
    // The English text is also what the translation is looked up by, so rewording it changes the
    // lookup. Placeholders such as %u must match what the row's fill function supplies.
    const char* pszText;
    // Matters for option rows only. Left at 0 there, it would give a single blank after the label
    // and no alignment.
    size_t nWidth = 0;
    // Puts the values of the moment into the translated text; null: the text as it is.
    std::string (*pfnFill)(const std::string& strTranslated) = nullptr;
    // Forces the single blank where padding would give more: "-anonymizepelmoraamount=<n>" has 27
    // characters, so a width of 31 would give two. Rows are filled in by position, so a row that
    // sets this must also write out pfnFill, as nullptr if it has none.
    bool fOneBlank = false;
};

// A row's width is its own and is not taken from the heading above it, so a new option needs the
// width that its neighbours use. Most defaults are written out here, in the text or as a number in
// the fill function; changing a default elsewhere in the program does not change what the help
// says. The fill functions are lambdas without captures, since only those convert to the plain
// function pointer in HelpRow.
const HelpRow HELP_ROWS[] = {
    {RowKind::OPTION, "-?", "This help message", W},
    {RowKind::OPTION, "-conf=<file>", "Specify configuration file (default: Pelmora.conf)", W},
    {RowKind::OPTION, "-pid=<file>", "Specify pid file (default: Ruriveze.pid)", W},
    {RowKind::OPTION, "-datadir=<dir>", "Specify data directory", W},
    {RowKind::OPTION, "-wallet=<dir>", "Specify wallet file (within data directory)", W},
    {RowKind::OPTION, "-dbcache=<n>", "Set database cache size in megabytes (default: 100)", W},
    {RowKind::OPTION, "-dblogsize=<n>", "Set database disk log size in megabytes (default: 100)",
     W},
    {RowKind::OPTION, "-timeout=<n>", "Specify connection timeout in milliseconds (default: 5000)",
     W},
    {RowKind::OPTION, "-proxy=<ip:port>", "Connect through SOCKS5 proxy", W},
    {RowKind::OPTION, "-tor=<ip:port>",
     "Use proxy to reach tor hidden services (default: same as -proxy)", W},
    {RowKind::OPTION, "-dns", "Allow DNS lookups for -addnode, -seednode and -connect", W},
    {RowKind::OPTION, "-port=<port>", "Listen for connections on <port> (default: %u)", W,
     [](const std::string& t) { return FormatString(t, GetCurrentParams().P2PPort()); }},
    {RowKind::OPTION, "-maxconnections=<n>",
     "Maintain at most <n> connections to peers (default: 125)", W},
    {RowKind::OPTION, "-addnode=<ip>",
     "Add a node to connect to and attempt to keep the connection open", W},
    {RowKind::OPTION, "-connect=<ip>", "Connect only to the specified node(s)", W},
    {RowKind::OPTION, "-seednode=<ip>",
     "Connect to a node to retrieve peer addresses, and disconnect", W},
    {RowKind::OPTION, "-externalip=<ip>", "Specify your own public address", W},
    {RowKind::OPTION, "-onlynet=<net>",
     "Only connect to nodes in network <net> (IPv4, IPv6 or Tor)", W},
    {RowKind::OPTION, "-discover",
     "Discover own IP address (default: 1 when listening and no -externalip)", W},
    {RowKind::OPTION, "-irc", "Find peers using internet relay chat (default: 0)", W},
    {RowKind::OPTION, "-listen",
     "Accept connections from outside (default: 1 if no -proxy or -connect)", W},
    {RowKind::OPTION, "-bind=<addr>", "Bind to given address. Use [host]:port notation for IPv6",
     W},
    {RowKind::OPTION, "-dnsseed",
     "Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)",
     W},
    {RowKind::OPTION, "-forcednsseed",
     "Always query for peer addresses via DNS lookup (default: 0)", W},
    {RowKind::OPTION, "-synctime",
     "Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP "
     "(default: 1)",
     W},
    {RowKind::OPTION, "-banscore=<n>",
     "Threshold for disconnecting misbehaving peers (default: 100)", W},
    {RowKind::OPTION, "-bantime=<n>",
     "Number of seconds to keep misbehaving peers from reconnecting (default: 86400)", W},
    {RowKind::OPTION, "-maxreceivebuffer=<n>",
     "Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)", W},
    {RowKind::OPTION, "-maxsendbuffer=<n>",
     "Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)", W},
    {RowKind::OPTION, "-paytxfee=<amt>", "Fee per KB to add to transactions you send", W},
    {RowKind::OPTION, "-mininput=<amt>",
     "When creating transactions, ignore inputs with value less than this (default: %s)", W,
     [](const std::string& t) { return FormatString(t, "0"); }},
    {RowKind::OPTION, "-server", "Accept command line and JSON-RPC commands", W},
    {RowKind::OPTION, "-testnet", "Use the test network", W},
    {RowKind::OPTION, "-debug=<category>",
     "Output debugging information (default: 0, supplying <category> is optional)", W},
    {RowKind::TEXT, nullptr, "If <category> is not supplied, output all debugging information."},
    {RowKind::TEXT, nullptr, "<category> can be:", 0,
     [](const std::string& t) {
         // Added after translation, so the category names, which the user has to type exactly,
         // never pass through the translator.
         return t +
                " addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net, coinage, "
                "coinstake, creation, stakemodifier, qt.";
     }},
    {RowKind::OPTION, "-logtimestamps", "Prepend debug output with timestamp", W},
    {RowKind::OPTION, "-shrinkdebugfile",
     "Shrink debug.log file on client startup (default: 1 when no -debug)", W},
    {RowKind::OPTION, "-printtoconsole",
     "Send trace/debug info to console instead of debug.log file", W},
    {RowKind::OPTION, "-regtest",
     "Enter regression test mode, which uses a special chain in which blocks can be solved "
     "instantly. This is intended for regression testing tools and app development.",
     W},
    {RowKind::OPTION, "-rpcuser=<user>", "Username for JSON-RPC connections", W},
    {RowKind::OPTION, "-rpcpassword=<pw>", "Password for JSON-RPC connections", W},
    {RowKind::OPTION, "-rpcport=<port>", "Listen for JSON-RPC connections on <port> (default: %u)",
     W, [](const std::string& t) { return FormatString(t, GetCurrentParams().RpcPort()); }},
    {RowKind::OPTION, "-rpcallowip=<ip>", "Allow JSON-RPC connections from specified IP address",
     W},
    {RowKind::OPTION, "-rpcthreads=<n>",
     "Set the number of threads to service RPC calls (default: 4)", W},
    {RowKind::OPTION, "-blocknotify=<cmd>",
     "Execute command when the best block changes (%s in cmd is replaced by block hash)", W},
    {RowKind::OPTION, "-walletnotify=<cmd>",
     "Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)", W},
    {RowKind::OPTION, "-confchange", "Require a confirmations for change (default: 0)", W},
    {RowKind::OPTION, "-alertnotify=<cmd>",
     "Execute command when a relevant alert is received (%s in cmd is replaced by message)", W},
    {RowKind::OPTION, "-upgradewallet", "Upgrade wallet to latest format", W},
    {RowKind::OPTION, "-createwalletbackups=<n>",
     "Number of automatic wallet backups (default: 10)", W},
    {RowKind::OPTION, "-keypool=<n>", "Set key pool size to <n> (default: 1000) (litemode: 100)",
     W},
    {RowKind::OPTION, "-rescan", "Rescan the block chain for missing wallet transactions", W},
    {RowKind::OPTION, "-zapwallettxes",
     "Clear list of wallet transactions (diagnostic tool; implies -rescan)", W},
    {RowKind::OPTION, "-salvagewallet", "Attempt to recover private keys from a corrupt wallet.dat",
     W},
    {RowKind::OPTION, "-checkblocks=<n>",
     "How many blocks to check at startup (default: 500, 0 = all)", W},
    {RowKind::OPTION, "-checklevel=<n>", "How thorough the block verification is (0-6, default: 1)",
     W},
    {RowKind::OPTION, "-loadblock=<file>", "Imports blocks from external blk000?.dat file", W},
    {RowKind::OPTION, "-maxorphanblocks=<n>",
     "Keep at most <n> unconnectable blocks in memory (default: %u)", W,
     [](const std::string& t) { return FormatString(t, 10000u); }},
    {RowKind::HEADING, nullptr, "Block creation options:"},
    {RowKind::OPTION, "-blockminsize=<n>", "Set minimum block size in bytes (default: 0)", W},
    {RowKind::OPTION, "-blockmaxsize=<n>", "Set maximum block size in bytes (default: %u)", W,
     [](const std::string& t) { return FormatString(t, 5000000u); }},
    {RowKind::OPTION, "-blockprioritysize=<n>",
     "Set maximum size of high-priority/low-fee transactions in bytes (default: %u)", W,
     [](const std::string& t) { return FormatString(t, 50000u); }},
    {RowKind::HEADING, nullptr, "SSL options: (see the Tavrin Wiki for SSL setup instructions)"},
    {RowKind::OPTION, "-rpcssl", "Use OpenSSL (https) for JSON-RPC connections", W_SSL},
    {RowKind::OPTION, "-rpcsslcertificatechainfile=<file.cert>",
     "Server certificate file (default: server.cert)", W_SSL},
    {RowKind::OPTION, "-rpcsslprivatekeyfile=<file.pem>",
     "Server private key (default: server.pem)", W_SSL},
    {RowKind::OPTION, "-rpcsslciphers=<ciphers>",
     "Acceptable ciphers (default: "
     "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)",
     W_SSL},
    {RowKind::OPTION, "-litemode=<n>",
     "Disable all Veilmix and Stealth Messaging related functionality (0-1, default: 0)", W},
    {RowKind::HEADING, nullptr, "Masternode options:"},
    {RowKind::OPTION, "-masternode=<n>",
     "Enable the client to act as a masternode (0-1, default: 0)", W_MN},
    {RowKind::OPTION, "-mnconf=<file>",
     "Specify masternode configuration file (default: masternode.conf)", W_MN},
    {RowKind::OPTION, "-mnconflock=<n>",
     "Lock masternodes from masternode configuration file (default: %u)", W_MN,
     [](const std::string& t) { return FormatString(t, 0u); }},
    {RowKind::OPTION, "-masternodeprivkey=<n>", "Set the masternode private key", W_MN},
    {RowKind::OPTION, "-masternodeaddr=<n>",
     "Set external address:port to get to this masternode (example: address:port)", W_MN},
    {RowKind::OPTION, "-masternodeminprotocol=<n>",
     "Ignore masternodes less than version (example: 61401; default : %u)", W_MN,
     [](const std::string& t) { return FormatString(t, 95050u); }},
    {RowKind::OPTION, "-sporkpubkey=<hex>",
     "Public key that signed sporks must verify against (66 or 130 hex digits; default: the "
     "project's spork key)",
     W_MN},
    {RowKind::OPTION, "-masternodepaymentspubkey=<hex>",
     "Public key that payment winner votes must verify against (66 or 130 hex digits; default: "
     "none, votes are refused)",
     W_MN},
    {RowKind::HEADING, nullptr, "Veilmix options:"},
    {RowKind::OPTION, "-enableveilmix=<n>",
     "Enable use of automated veilmix for funds stored in this wallet (0-1, default: 0)", W_MIX},
    {RowKind::OPTION, "-veilmixrounds=<n>",
     "Use N separate masternodes to anonymize funds  (2-8, default: 2)", W_MIX},
    {RowKind::OPTION, "-anonymizepelmoraamount=<n>", "Keep N Pelmora anonymized (default: 0)",
     W_MIX, nullptr, true},
    {RowKind::OPTION, "-liquidityprovider=<n>",
     "Provide liquidity to Veilmix by infrequently mixing coins on a continual basis (0-100, "
     "default: 0, 1=very frequent, high fees, 100=very infrequent, low fees)",
     W_MIX},
    {RowKind::HEADING, nullptr, "Swiftlock options:"},
    {RowKind::OPTION, "-enableswiftlock=<n>",
     "Enable swiftlock, show confirmations for locked transactions (bool, default: true)", W},
    {RowKind::OPTION, "-swiftlockdepth=<n>",
     "Show N confirmations for a successfully locked transaction (0-9999, default: %u)", W,
     [](const std::string& t) {
         // Read each time the help is built, so the text shows the depth held at that moment. The
         // cast gives the unsigned type that %u in the text expects.
         return FormatString(t, static_cast<unsigned int>(nSwiftlockDepth.load()));
     }},
};

}  // namespace

// The current network's parameters must be available before this is called, because the rows for
// the two ports read them.
std::string BuildOptionsHelpText()
{
    // Written directly instead of through Heading, which would start the whole text with a blank
    // line.
    std::string s = TranslateString("Options:") + "\n";
    for (const HelpRow& row : HELP_ROWS) {
        // Headings leave the loop here, before the fill step: a placeholder in a heading would be
        // printed as it is, and a fill function on such a row would never run.
        if (row.kind == RowKind::HEADING) {
            s += Heading(row.pszText);
            continue;
        }
        // Translating before filling keeps the lookup independent of the values: the translator
        // sees "(default: %u)" whatever the port is.
        std::string strText = TranslateString(row.pszText);
        // Only rows with a fill function can go through FormatString. The texts of -blocknotify,
        // -walletnotify and -alertnotify contain a %s that the user is meant to see, and having no
        // fill function is what keeps it in the output.
        if (row.pfnFill)
            strText = row.pfnFill(strText);
        // A plain line starts at the left edge without the two blanks of an option, and its null
        // label must not reach OptionLine.
        if (row.kind == RowKind::TEXT)
            s += strText + "\n";
        else
            s += OptionLine(row.pszLabel, strText, row.nWidth, row.fOneBlank);
    }
    return s;
}
