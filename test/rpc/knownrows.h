// The node's known command rows with their flags, in the node's order: what the command table
// must register, for the tests of the whole table and of each group of commands.
#pragma once

#include <cstddef>
#include <cstring>

struct KnownRow
{
    const char* pszName;
    bool fSafeMode;
    bool fWithoutLocks;
    bool fNeedsWallet;
};

// The node's whole table in its order. getblocktemplate pays the wallet's mining key, so it needs
// a wallet although the original row says otherwise; setgenerate and the two stealth scans keep
// their rows and refuse in their handlers when there is no wallet.
inline const KnownRow vKnownRows[] = {
    {"help", true, true, false},
    {"stop", true, true, false},
    {"getbestblockhash", true, false, false},
    {"getblockcount", true, false, false},
    {"getconnectioncount", true, false, false},
    {"getpeerinfo", true, false, false},
    {"addnode", true, true, false},
    {"getaddednodeinfo", true, true, false},
    {"ping", true, false, false},
    {"setban", true, false, false},
    {"listbanned", true, false, false},
    {"clearbanned", true, false, false},
    {"getnettotals", true, true, false},
    {"getdifficulty", true, false, false},
    {"getinfo", true, false, false},
    {"getrawmempool", true, false, false},
    {"getblock", false, false, false},
    {"getblockbynumber", false, false, false},
    {"getblockhash", false, false, false},
    {"getrawtransaction", false, false, false},
    {"createrawtransaction", false, false, false},
    {"decoderawtransaction", false, false, false},
    {"decodescript", false, false, false},
    {"signrawtransaction", false, false, false},
    {"sendrawtransaction", false, false, false},
    {"getcheckpoint", true, false, false},
    {"sendalert", false, false, false},
    {"validateaddress", true, false, false},
    {"validatepubkey", true, false, false},
    {"verifymessage", false, false, false},
    {"searchrawtransactions", false, false, false},
    {"spork", true, false, false},
    {"masternode", true, false, true},
    {"masternodelist", true, false, false},
    {"veilmix", false, false, true},
    {"getmininginfo", true, false, false},
    {"getstakinginfo", true, false, false},
    {"getnewaddress", true, false, true},
    {"getnewpubkey", true, false, true},
    {"getaccountaddress", true, false, true},
    {"setaccount", true, false, true},
    {"getaccount", false, false, true},
    {"getaddressesbyaccount", true, false, true},
    {"sendtoaddress", false, false, true},
    {"getreceivedbyaddress", false, false, true},
    {"getreceivedbyaccount", false, false, true},
    {"listreceivedbyaddress", false, false, true},
    {"listreceivedbyaccount", false, false, true},
    {"backupwallet", true, false, true},
    // Takes cs_main and cs_wallet per batch of keys itself.
    {"keypoolrefill", true, true, true},
    {"walletpassphrase", true, false, true},
    {"walletpassphrasechange", false, false, true},
    {"walletlock", true, false, true},
    {"encryptwallet", false, false, true},
    {"getbalance", false, false, true},
    {"move", false, false, true},
    {"sendfrom", false, false, true},
    {"sendmany", false, false, true},
    {"addmultisigaddress", false, false, true},
    {"addredeemscript", false, false, true},
    {"gettransaction", false, false, true},
    {"listtransactions", false, false, true},
    {"listaddressgroupings", false, false, true},
    {"signmessage", false, false, true},
    {"getwork", true, false, true},
    {"getworkex", true, false, true},
    {"listaccounts", false, false, true},
    {"getblocktemplate", true, false, true},
    {"submitblock", false, false, false},
    {"listsinceblock", false, false, true},
    {"dumpprivkey", false, false, true},
    {"dumpwallet", true, false, true},
    {"importprivkey", false, false, true},
    {"setgenerate", true, false, false},
    {"getgenerate", true, false, false},
    {"importwallet", false, false, true},
    {"importaddress", false, false, true},
    {"listunspent", false, false, true},
    {"settxfee", false, false, true},
    {"getsubsidy", true, true, false},
    {"getstakesubsidy", true, true, false},
    {"reservebalance", false, true, true},
    {"createmultisig", true, true, false},
    {"checkwallet", false, true, true},
    {"repairwallet", false, true, true},
    {"resendtx", false, true, true},
    {"makekeypair", false, true, false},
    {"checkkernel", true, false, true},
    {"getnewstealthaddress", false, false, true},
    {"liststealthaddresses", false, false, true},
    {"scanforalltxns", false, false, false},
    {"scanforstealthtxns", false, false, false},
    {"importstealthaddress", false, false, true},
    {"sendtostealthaddress", false, false, true},
};

// The known row of a command, or null.
inline const KnownRow* FindKnownRow(const char* pszName)
{
    for (const KnownRow& row : vKnownRows)
        if (std::strcmp(row.pszName, pszName) == 0)
            return &row;
    return nullptr;
}
