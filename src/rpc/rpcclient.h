// The client side of the RPC interface: which command-line arguments are JSON, their conversion
// into a parameter array (also used by the GUI console), one call to a running server over HTTP
// or TLS, and the command-line front end. The table is fixed before main; calls share nothing
// but the options, so any thread may make them.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstdint>
#include <string>
#include <vector>

// True when argument nPosition (0-based) of the method is read as JSON rather than as a string.
[[nodiscard]] bool IsRpcParamConverted(const std::string& strMethod, int nPosition);

// One element per argument: parsed JSON where the table says so (failure: std::runtime_error
// "Error parsing JSON:<argument>"), a JSON string elsewhere.
[[nodiscard]] JsonArray ConvertRpcCommandLineParams(const std::string& strMethod,
                                                    const std::vector<std::string>& vArgs);

// Sends one request to "-rpcconnect":"-rpcport" and returns the reply object; every failure is
// a std::runtime_error with the client's message. With "-rpcssl" the server's certificate must
// verify against "-rpcsslcafile" (else the system's authorities) and name the host.
[[nodiscard]] CJsonValue PostRpcRequest(const std::string& strMethod, const JsonArray& params);

// The exit code for a reply's error code: always below 128, stable across releases (see
// RpcExitCodeHelp).
[[nodiscard]] int RpcErrorExitCode(int64_t nCode);
// The client's own failures (no server, bad arguments, a reply that is not one).
constexpr int RPC_CLIENT_FAILURE_EXIT_CODE = 87;
// The exit-code table for the client's help text.
[[nodiscard]] std::string RpcExitCodeHelp();

// Runs the command named by the first argument that is not a switch, with the rest as its
// parameters (and, with "-stdin", one more parameter per line of standard input); prints the
// result to standard output or the error to standard error and returns the exit code.
int CommandLineRPC(int argc, char* argv[]);
