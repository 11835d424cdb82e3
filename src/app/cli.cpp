/*
 * Runs one RPC command from the shell: the options and the configuration file are read, the
 * network is chosen, and CommandLineRPC makes the call and supplies the exit code. Failures before
 * the call are printed to standard error and share RPC_CLIENT_FAILURE_EXIT_CODE. A request for
 * help is answered before the data directory or the configuration file is looked at.
 */
#include "app/cli.h"

#include "chain/chainparams.h"
#include "rpc/rpcclient.h"
#include "util/datadir.h"
#include "util/options.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <exception>
#include <string>

namespace {

void PrintUsage()
{
    // The text is a printf format, so a literal percent sign added to it has to be doubled.
    std::printf(
        "Usage: pelmora-cli [options] <command> [params]\n"
        "Sends one command to a running Pelmora node and prints its result.\n"
        "\n"
        "Options:\n"
        "  -conf=<file>           configuration file (default: Pelmora.conf)\n"
        "  -datadir=<dir>         data directory\n"
        "  -testnet               use the test network's port\n"
        "  -rpcconnect=<ip>       server address (default: 127.0.0.1)\n"
        "  -rpcport=<port>        server port (default: 20001, test network 27171)\n"
        "  -rpcuser=<user>        user name\n"
        "  -rpcpassword=<pw>      password\n"
        "  -rpcwait               retry once a second until the server accepts\n"
        "  -rpcssl                talk TLS; the server's certificate must verify\n"
        "  -rpcsslcafile=<file>   certificate authorities for -rpcssl (default: the system's)\n"
        "  -stdin                 read further parameters from standard input, one a line\n"
        "\n%s",
        RpcExitCodeHelp().c_str());
}

}  // namespace

int PelmoraCliMain(int argc, char* argv[])
{
    try {
        ParseCommandLine(argc, argv);
        if (HasOption("-?") || HasOption("-help") || HasOption("-h")) {
            PrintUsage();
            return 0;
        }
        const std::string strDataDir = GetOptionString("-datadir", "");
        // Without -datadir the string is empty and the test is skipped: just a directory the user
        // named is checked.
        if (!strDataDir.empty() && !boost::filesystem::is_directory(strDataDir)) {
            std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n",
                         strDataDir.c_str());
            return RPC_CLIENT_FAILURE_EXIT_CODE;
        }
        // A missing configuration file is no error; the command line and the defaults then serve
        // alone.
        if (boost::filesystem::exists(ResolveConfigFilePath()))
            LoadConfigFile();
        // Follows the reading of the file, so that a network option set there can count.
        SelectNetworkFromArgs();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return RPC_CLIENT_FAILURE_EXIT_CODE;
    }
    return CommandLineRPC(argc, argv);
}
