/*
 * Starts the processes a GUI test needs and talks to them through arguments, environment variables
 * and lines of output. Scratch supplies the folders, LoopbackNode runs a pelmorad and steers it
 * through guichain.py, and GuiRun starts this test executable again, limited to GuiChild.Run.
 * LoopbackNode::Start picks the ports, so Chain, Rpc and ConnectArg need it to have run first. A
 * GuiRun starts its child in the constructor, and Finish collects both GuiMain's return value and
 * the child's exit status.
 */
#include "guirun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = boost::filesystem;

namespace guiaccept {

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
    // closed before the return so that the node can bind the number itself.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int nPort = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        nPort = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    EXPECT_NE(nPort, 0) << "no free port";
    return nPort;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteConfig(const fs::path& datadir, const std::vector<std::string>& vLines)
{
    const fs::path path = datadir / "Pelmora.conf";
    {
        // The stream has to flush and close at the end of this block, before the mode is set.
        std::ofstream out(path.string(), std::ios::trunc);
        for (const std::string& line : vLines)
            out << line << "\n";
    }
    fs::permissions(path, fs::owner_read | fs::owner_write);
}

int RunProgram(const std::vector<std::string>& vArgs, std::string& strOut, int nTimeoutMs,
               const std::vector<std::string>& vEnv)
{
    testtools::ChildProcess child(vArgs, vEnv);
    if (!child.Started())
        return -1;
    strOut = child.ReadAll(nTimeoutMs);
    return child.WaitWithin(5000);
}

Scratch::Scratch()
{
    root = fs::temp_directory_path() / fs::unique_path("pelmora-guiaccept-%%%%-%%%%-%%%%");
    home = root / "home";
    configHome = root / "config";
    dataHome = root / "data";
    runtimeDir = root / "runtime";
    for (const fs::path& dir : {home, configHome, dataHome, runtimeDir})
        fs::create_directories(dir);
    fs::permissions(runtimeDir, fs::owner_all);
}

// Declare a Scratch before the nodes and runs that use it: locals are destroyed in reverse order,
// so those go before their folders are removed. The error code keeps remove_all from throwing out
// of the destructor.
Scratch::~Scratch()
{
    boost::system::error_code ec;
    if (!::testing::Test::HasFailure())
        fs::remove_all(root, ec);
    else
        std::cerr << "kept for inspection: " << root.string() << "\n";
}

// A name used twice gives the same folder, with its contents.
fs::path Scratch::Folder(const std::string& strName) const
{
    const fs::path dir = root / strName;
    fs::create_directories(dir);
    return dir;
}

fs::path Scratch::SettingsFile() const
{
    // On Unix, QSettings keeps its native file as organization/application.conf below
    // XDG_CONFIG_HOME, which Environment sets to configHome.
    return configHome / "Pelmora" / "Pelmora-Qt.conf";
}

std::vector<std::string> Scratch::Environment() const
{
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + configHome.string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_RUNTIME_DIR=" + runtimeDir.string(),
            "QT_QPA_PLATFORM=offscreen",
            "TZ=UTC",
            "LANG=C.UTF-8"};
}

LoopbackNode::LoopbackNode(fs::path dir) : datadir(std::move(dir))
{
    fs::create_directories(datadir);
    std::random_device rd;
    std::ostringstream pw;
    pw << std::hex << rd() << rd() << rd() << rd();
    strPassword = pw.str();
}

LoopbackNode::~LoopbackNode()
{
    if (process)
        Stop();
}

// Each start takes new ports, so read ConnectArg again after a restart; the data directory and
// password stay the same. If the node starts but does not answer, process stays set and the
// destructor still stops it.
bool LoopbackNode::Start(const std::vector<std::string>& vExtraArgs)
{
    nPort = FreePort();
    nRpcPort = FreePort();
    std::vector<std::string> vArgs = {
        PELMORAD_PATH, "-datadir=" + datadir.string(), "-rpcuser=" + strUser,
        "-rpcpassword=" + strPassword, "-rpcport=" + std::to_string(nRpcPort),
        "-port=" + std::to_string(nPort), "-bind=127.0.0.1", "-listen=1", "-server=1", "-dnsseed=0",
        // Blocks come from the chain helper only.
        "-staking=0", "-printtoconsole=0"};
    bool fConnect = false;
    for (const std::string& arg : vExtraArgs) {
        vArgs.push_back(arg);
        // rfind from position 0 tests the prefix only: "-connect=host" counts, "-noconnect" does
        // not.
        fConnect = fConnect || arg.rfind("-connect", 0) == 0;
    }
    // A lone node's own peer search would end at the built-in seeds: a closed local port instead.
    if (!fConnect)
        vArgs.push_back("-connect=127.0.0.1:1");
    process = std::make_unique<testtools::ChildProcess>(vArgs);
    if (!process->Started())
        return false;
    const std::string strReady = Chain({"wait"}, 120000);
    EXPECT_EQ(strReady, "true") << "pelmorad did not answer RPC";
    return strReady == "true";
}

int LoopbackNode::Stop()
{
    if (!process)
        return -1;
    std::string strOut;
    RunProgram({PELMORA_CLI_PATH, "-datadir=" + datadir.string(), "-rpcuser=" + strUser,
                "-rpcpassword=" + strPassword, "-rpcport=" + std::to_string(nRpcPort), "stop"},
               strOut, 30000);
    // The result of the stop call is not used; the node's own exit status is what counts. The
    // reset then makes a second Stop return -1 and leaves the node ready for another Start.
    const int nStatus = process->WaitWithin(120000);
    process.reset();
    return nStatus;
}

std::string LoopbackNode::Chain(const std::vector<std::string>& vArgs, int nTimeoutMs)
{
    std::vector<std::string> vCommand = {PYTHON3_PATH, GUICHAIN_SCRIPT, std::to_string(nRpcPort),
                                         strUser, strPassword};
    vCommand.insert(vCommand.end(), vArgs.begin(), vArgs.end());
    std::string strOut;
    const int nStatus = RunProgram(
        vCommand, strOut, nTimeoutMs,
        {std::string("PYTHONPATH=") + FUNCTIONAL_DIR,
         std::string("PELMORA_SOLVER=") + PELMORA_SOLVER_PATH, "PYTHONDONTWRITEBYTECODE=1"});
    EXPECT_EQ(nStatus, 0) << "guichain.py " << (vArgs.empty() ? "" : vArgs[0]) << ": " << strOut;
    if (nStatus != 0)
        return "";
    // Trailing line breaks go first, or the last line would be empty. For example "mined\n42\n"
    // becomes "mined\n42", the last break is at 5, and the result is "42".
    while (!strOut.empty() && strOut.back() == '\n')
        strOut.pop_back();
    const size_t nl = strOut.rfind('\n');
    return nl == std::string::npos ? strOut : strOut.substr(nl + 1);
}

std::string LoopbackNode::Rpc(const std::string& strMethod,
                              const std::vector<std::string>& vJsonParams)
{
    std::vector<std::string> vArgs = {"rpc", strMethod};
    vArgs.insert(vArgs.end(), vJsonParams.begin(), vJsonParams.end());
    return Chain(vArgs, 60000);
}

namespace {

std::vector<std::string> ChildArgs()
{
    return {testtools::OwnExecutable(), "--gtest_filter=GuiChild.Run"};
}

std::vector<std::string> ChildEnvironment(const Scratch& scratch, const std::string& strStep,
                                          const std::vector<std::string>& vArgs,
                                          const std::vector<std::string>& vEnv)
{
    // All arguments travel in one variable, each ended by a line break: "-listen=0" and "-lang=en"
    // become "-listen=0\n-lang=en\n". An argument must therefore not contain a line break.
    std::string strArgs;
    for (const std::string& arg : vArgs)
        strArgs += arg + "\n";
    std::vector<std::string> env = vEnv;
    env.push_back("PELMORA_GUI_STEP=" + strStep);
    env.push_back("PELMORA_GUI_ARGS=" + strArgs);
    for (const std::string& entry : scratch.Environment())
        env.push_back(entry);
    return env;
}

}  // namespace

GuiRun::GuiRun(const Scratch& scratch, const std::string& strStep,
               const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnv)
    : process(ChildArgs(), ChildEnvironment(scratch, strStep, vArgs, vEnv))
{
    EXPECT_TRUE(process.Started());
}

GuiRun::~GuiRun() = default;

std::string GuiRun::WaitForValue(const std::string& strKey, int nTimeoutMs)
{
    const std::string line = process.WaitForLine(strKey + " ", nTimeoutMs);
    // Cuts off the key and its space: for "GUIEXIT 0" the key has 7 characters, so the value
    // starts at 8. A line with nothing after the space gives "" too, the same as a time-out.
    return line.empty() ? std::string() : line.substr(strKey.size() + 1);
}

int GuiRun::Finish(int nTimeoutMs)
{
    const std::string strExit = WaitForValue("GUIEXIT", nTimeoutMs);
    // Reads the remaining output before the wait, so that the transcript in the failure message
    // includes what came after the GUIEXIT line. A failed step shows in the child's exit status,
    // not in the value returned here.
    process.ReadAll(30000);
    const int nStatus = process.WaitWithin(30000);
    EXPECT_EQ(nStatus, 0) << "the GUI run failed:\n" << process.Transcript();
    if (strExit.empty())
        return -1;
    return std::stoi(strExit);
}

std::vector<std::string> GuiArgs(const fs::path& datadir, const std::string& strConnect)
{
    // strConnect is a whole argument, such as the one ConnectArg gives. The fixed language matters
    // because ShowsHeight looks for English text.
    return {"-datadir=" + datadir.string(),
            strConnect,
            "-listen=0",
            "-dnsseed=0",
            "-staking=0",
            "-lang=en",
            "-printtoconsole=0"};
}

}  // namespace guiaccept
