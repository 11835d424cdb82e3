// The parent side of the GUI program's tests: a scratch folder (HOME, the settings store, the data
// directories), loopback pelmorad peers with their chain, and runs of the GUI program's own start
// code in a child process of this test program, each started and stopped by its process id.
#pragma once

#include "support/child_process.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace guiaccept {

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort();
// The whole text of a file ("" when it is missing).
std::string ReadFile(const boost::filesystem::path& path);
// Writes the data directory's Pelmora.conf (mode 0600) with these lines.
void WriteConfig(const boost::filesystem::path& datadir, const std::vector<std::string>& vLines);
// Runs a program to its end (killed by its pid after nTimeoutMs); gives its exit status and
// stores its output in strOut.
int RunProgram(const std::vector<std::string>& vArgs, std::string& strOut, int nTimeoutMs = 120000,
               const std::vector<std::string>& vEnv = {});

// One test's folder, removed at its end: HOME and the XDG folders for the GUI program, and the
// folders the test's processes keep their data in.
class Scratch
{
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    boost::filesystem::path root;
    boost::filesystem::path home;
    boost::filesystem::path configHome;
    boost::filesystem::path dataHome;
    boost::filesystem::path runtimeDir;
    // A fresh folder below the root.
    boost::filesystem::path Folder(const std::string& strName) const;
    // The GUI program's settings store.
    boost::filesystem::path SettingsFile() const;
    // The environment a GUI run gets.
    std::vector<std::string> Environment() const;
};

// A pelmorad process on 127.0.0.1 with its own data directory, stopped over RPC (or by its pid)
// at the latest when this goes.
class LoopbackNode
{
public:
    explicit LoopbackNode(boost::filesystem::path dir);
    ~LoopbackNode();
    LoopbackNode(const LoopbackNode&) = delete;
    LoopbackNode& operator=(const LoopbackNode&) = delete;

    // Starts the node and waits until it answers RPC; false (with a failure) if it does not.
    bool Start(const std::vector<std::string>& vExtraArgs = {});
    // Asks the node to stop and waits for its exit status.
    int Stop();
    // A command of the chain helper (guichain.py): its last output line, "" after a failure.
    std::string Chain(const std::vector<std::string>& vArgs, int nTimeoutMs = 300000);
    // An RPC call through the chain helper; gives the result as JSON text.
    std::string Rpc(const std::string& strMethod, const std::vector<std::string>& vJsonParams = {});
    std::string ConnectArg() const { return "-connect=127.0.0.1:" + std::to_string(nPort); }

    boost::filesystem::path datadir;
    int nPort = 0;
    int nRpcPort = 0;
    std::string strUser = "test";
    std::string strPassword;

private:
    std::unique_ptr<testtools::ChildProcess> process;
};

// One run of the GUI program's start code (GuiMain) in a child of this test program: the named
// step (GUI_STEP in guidriver.h) acts on the window once it is shown. Lines the step reports come
// through WaitForLine; lines for the step go through Tell.
class GuiRun
{
public:
    GuiRun(const Scratch& scratch, const std::string& strStep,
           const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnv = {});
    ~GuiRun();
    GuiRun(const GuiRun&) = delete;
    GuiRun& operator=(const GuiRun&) = delete;

    // The rest of the next line starting with "strKey " ("" after the time-out or the end).
    std::string WaitForValue(const std::string& strKey, int nTimeoutMs = 120000);
    void Tell(const std::string& strLine) { process.WriteLine(strLine); }
    void Signal(int nSignal) { process.Signal(nSignal); }
    // Waits for the end: GuiMain's return value, or -1 when the program did not return (killed,
    // or it ran past the time-out and was killed by its pid). A failed step fails the test here.
    int Finish(int nTimeoutMs = 180000);
    // The end of a run that was killed: the child's exit status (-1 for a signal).
    int WaitKilled(int nTimeoutMs = 30000) { return process.WaitWithin(nTimeoutMs); }
    const std::string& Transcript() const { return process.Transcript(); }

private:
    testtools::ChildProcess process;
};

// The arguments every GUI run gets: its data directory, no listening, no seeds, no staking, no
// peers but strConnect (default: a closed local port, so nothing leaves the machine).
std::vector<std::string> GuiArgs(const boost::filesystem::path& datadir,
                                 const std::string& strConnect = "-connect=127.0.0.1:1");

}  // namespace guiaccept
