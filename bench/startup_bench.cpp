// The node program's start: from exec to the "Done loading" line of its log on an empty data
// directory; beside it the floor, the same program started to print its help and exit (loading
// the binary and its libraries, the static set-up, the process's start and end). The GUI
// program's start to its shown main window (offscreen) stands beside the node's start, its floor.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the real programs as child processes and measures them by wall clock. Both start benchmarks
// write a fresh data directory, spawn the program on it and poll its debug.log for a marker line;
// they then stop the child, reap it and delete the directory with the timer paused. The help run
// needs no directory and simply waits for the child to exit. Children inherit this process's
// environment through environ, which is how the GUI benchmark passes its display and folder
// settings.
extern char** environ;

namespace {

namespace fs = boost::filesystem;

// Binding to port 0 makes the kernel choose an unused loopback port, which getsockname reads back.
// The socket is closed before returning so that the child can bind the port itself.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Returns -1 when the child cannot be started. Callers must test for pid > 0 before kill, since
// kill(-1) would signal every process the user may signal. posix_spawn does not search PATH, so
// the first argument has to be a path.
pid_t Spawn(const std::vector<std::string>& vArgs)
{
    std::vector<char*> argv;
    // The pointers borrow the strings of vArgs, which outlive the call.
    for (const std::string& s : vArgs)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A log that does not exist yet reads as empty and gives false, so polling can begin before the
// child has created it. The whole file is read again on each call.
bool LogSays(const fs::path& path, const std::string& strText)
{
    std::ifstream f(path.string());
    const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return s.find(strText) != std::string::npos;
}

// Polls the log every half millisecond, for at most 30 s.
bool WaitForLogLine(pid_t pid, const fs::path& path, const std::string& strText)
{
    bool fFound = false;
    // A failed spawn (pid -1) skips the loop and reports false at once instead of waiting out the
    // limit: 60000 rounds of 0.5 ms are 30 s.
    for (int i = 0; pid > 0 && i < 60000 && !fFound; i++) {
        fFound = LogSays(path, strText);
        if (!fFound)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return fFound;
}

fs::path FreshDataDir()
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("pelmora-bench-%%%%-%%%%");
    fs::create_directories(dir);
    std::ofstream conf((dir / "Pelmora.conf").string());
    // Every directory gets its own RPC port, so the child does not collide with a node already
    // running on the default one.
    conf << "rpcuser=bench\nrpcpassword=bench-password-not-secret-000\nlisten=0\ndnsseed=0\n"
         << "rpcport=" << FreePort() << "\n";
    // Closing flushes the settings to disk before the child is started to read them.
    conf.close();
    fs::permissions(dir / "Pelmora.conf", fs::owner_read | fs::owner_write);
    return dir;
}

void BM_PelmoradStartToDoneLoadingEmptyDir(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = FreshDataDir();
        state.ResumeTiming();
        const pid_t pid = Spawn({PELMORAD_PATH, "-datadir=" + dir.string()});
        const bool fDone = WaitForLogLine(pid, dir / "debug.log", "init message: Done loading");
        state.PauseTiming();
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Waiting reaps the child and ensures it has exited before its data directory is
            // removed.
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
        if (!fDone)
            state.SkipWithError("pelmorad did not finish loading");
        state.ResumeTiming();
    }
}
// The work happens in the child, so this process's CPU time would miss it; real time is reported
// instead.
BENCHMARK(BM_PelmoradStartToDoneLoadingEmptyDir)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PelmoradHelpFloor(benchmark::State& state)
{
    for (auto _ : state) {
        const pid_t pid = Spawn({PELMORAD_PATH, "-?"});
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_PelmoradHelpFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef PELMORA_QT_PATH
void BM_PelmoraQtStartToWindowShownEmptyDir(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = FreshDataDir();
        fs::create_directories(dir / "xdg-config");
        fs::create_directories(dir / "xdg-runtime");
        // The XDG specification requires the runtime folder to be accessible to its owner alone.
        fs::permissions(dir / "xdg-runtime", fs::owner_all);
        // The process's own runtime folder, if another benchmark gave it one, is put back after.
        const char* pszRuntimeBefore = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        const std::string strRuntimeBefore = pszRuntimeBefore ? pszRuntimeBefore : "";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "xdg-runtime").c_str(), 1);
        state.ResumeTiming();
        // The variables must be set before this call, as the child receives the environment as it
        // stands when spawned.
        const pid_t pid = Spawn({PELMORA_QT_PATH, "-datadir=" + dir.string(), "-lang=en"});
        const bool fShown = WaitForLogLine(pid, dir / "debug.log", "Main window shown");
        state.PauseTiming();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("XDG_CONFIG_HOME");
        if (strRuntimeBefore.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", strRuntimeBefore.c_str(), 1);
        fs::remove_all(dir);
        if (!fShown)
            state.SkipWithError("pelmora-qt did not show its window");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PelmoraQtStartToWindowShownEmptyDir)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
