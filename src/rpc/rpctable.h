// The RPC command table: every command's name, handler and flags, the dispatch that gates,
// locks and maps failures, and the help text built from the handlers. The table is filled before
// the server starts or the console opens and only read afterwards, from any thread, unlocked;
// dispatch takes cs_main, then the main wallet's cs_wallet, per command, once the command's
// preparer (where it has one) has read its parameters unlocked, unless the command's reader of
// kept answers answered first without them.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Runs a command. With fHelp set, or parameters it does not take, it throws a std::runtime_error
// whose text is its help (the usage line first). Other failures: a CRpcErrorObject or any
// std::exception. Handlers are compared by address when the help text is built.
typedef CJsonValue (*RpcHandler)(const JsonArray& params, bool fHelp);

// What a command does once its parameters are read, run under the locks the dispatch takes.
typedef std::function<CJsonValue()> RpcLockedWork;
// Reads a command's parameters before the dispatch takes any lock (decoding addresses and keys,
// whose text may be long, there), then gives the rest of its work, which judges what was read in
// the command's own order. The help and usage rules are the handler's.
typedef RpcLockedWork (*RpcPreparer)(const JsonArray& params, bool fHelp);

// Answers without cs_main or cs_wallet from what the node and the wallet keep between changes:
// true with the answer the handler would give now; false when nothing kept holds (or the
// parameters are not the ones it answers), and the dispatch goes on as without it.
typedef bool (*RpcKeptReader)(const JsonArray& params, CJsonValue& resultRet);
// The same, with the answer as WriteJson writes it: a reader may keep the text between changes
// rather than build and write the answer again each call.
typedef bool (*RpcKeptTextReader)(const JsonArray& params, std::string& strResultRet);

struct CRpcCommandEntry
{
    std::string name;
    RpcHandler actor;
    bool fAllowedInSafeMode;
    // Called with no lock taken: the handler guards what it touches itself.
    bool fRunsWithoutLocks;
    // Exists only while a main wallet is loaded.
    bool fNeedsWallet;
    // When set, the dispatch runs it before taking the locks, and its work in place of actor.
    RpcPreparer prepare = nullptr;
    // When set, tried before the preparer and the locks.
    RpcKeptReader readKept = nullptr;
    // When set, ExecuteToJson tries it before all of the above.
    RpcKeptTextReader readKeptText = nullptr;
};

class CRpcDispatchTable
{
public:
    // Holds "help" and "stop".
    CRpcDispatchTable();

    // Adds the entries in order; an entry replaces an earlier one of the same name. Only while
    // no call can run (before the server starts).
    void Register(const CRpcCommandEntry* pEntries, size_t nCount);

    [[nodiscard]] const CRpcCommandEntry* Find(const std::string& strName) const;

    // The handler's result, or a thrown CRpcErrorObject: -32601 for an unknown command or a
    // wallet command without a wallet, -2 in safe mode, -1 with the text of a plain failure.
    [[nodiscard]] CJsonValue Execute(const std::string& strMethod, const JsonArray& params) const;
    // The same result as WriteJson writes it, past the same gates and with the same errors.
    [[nodiscard]] std::string ExecuteToJson(const std::string& strMethod,
                                            const JsonArray& params) const;
    // The same text from the command's readers of kept answers alone, which wait for no lock
    // that a call elsewhere may hold: false when the call needs more (a failure among them), so
    // that any thread may try it before it hands the call to a worker.
    [[nodiscard]] bool ExecuteKeptToJson(const std::string& strMethod, const JsonArray& params,
                                         std::string& strResultRet) const;

    // The usage line of every command (strCommand empty), or the whole help of one, one per
    // distinct handler in name order, without the final line feed.
    [[nodiscard]] std::string HelpText(const std::string& strCommand) const;

private:
    // The command's row once the gates let the call through: the method known, a wallet where
    // the row needs one, and safe mode.
    [[nodiscard]] const CRpcCommandEntry& Admit(const std::string& strMethod) const;
    // The same for the row found already (null: none of that name).
    [[nodiscard]] const CRpcCommandEntry& Admit(const CRpcCommandEntry* pEntry) const;
    // The row's work, under the locks it needs.
    [[nodiscard]] CJsonValue Run(const CRpcCommandEntry& entry, const JsonArray& params) const;

    // Tells this table's rows, as registered so far, from any other table's or from the same
    // table's before a later Register: a thread's remembered look-up holds only within one.
    static uint64_t NewGeneration();

    std::map<std::string, CRpcCommandEntry> mapCommands;
    uint64_t nGeneration = NewGeneration();
};

extern CRpcDispatchTable rpcCommandTable;
