// A child process with its standard input and output on pipes, killed by its pid when the
// test ends before it did; and the test binary's own path, so a test can run a second node as
// a child of itself.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <vector>

#include "util/time.h"

extern char** environ;

namespace testtools {

inline std::string OwnExecutable()
{
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0)
        return std::string();
    return exe;
}

class ChildProcess
{
public:
    // vEnv comes before this process's environment, so its entries win.
    explicit ChildProcess(const std::vector<std::string>& vArgs,
                          const std::vector<std::string>& vEnv = {})
    {
        int outPipe[2], inPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe for the child's output";
            return;
        }
        if (pipe2(inPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe for the child's input";
            close(outPipe[0]);
            close(outPipe[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        std::vector<char*> argv;
        for (const std::string& s : vArgs)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> vEnvAll = vEnv;
        for (char** p = environ; *p; p++)
            vEnvAll.push_back(*p);
        std::vector<char*> envp;
        for (const std::string& s : vEnvAll)
            envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "could not start " << vArgs[0];
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(inPipe[0]);
        fdOut = outPipe[0];
        fdIn = inPipe[1];
    }
    ~ChildProcess()
    {
        if (fdIn >= 0)
            close(fdIn);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fdOut >= 0)
            close(fdOut);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool Started() const { return pid > 0; }

    // The next line that starts with strPrefix (other lines are kept in the transcript), or
    // "" after the time-out or at the end of the output.
    std::string WaitForLine(const std::string& strPrefix, int nTimeoutMs = 60000)
    {
        const int64_t nEnd = GetTimeMilliseconds() + nTimeoutMs;
        while (true) {
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                transcript += line + "\n";
                if (line.compare(0, strPrefix.size(), strPrefix) == 0)
                    return line;
            }
            const int64_t nLeft = nEnd - GetTimeMilliseconds();
            if (nLeft <= 0 || fdOut < 0)
                return "";
            struct pollfd pfd = {fdOut, POLLIN, 0};
            const int nReady = poll(&pfd, 1, static_cast<int>(nLeft));
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady <= 0)
                return "";
            char buf[4096];
            const ssize_t n = read(fdOut, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return "";
            buffer.append(buf, n);
        }
    }
    void WriteLine(const std::string& line)
    {
        const std::string s = line + "\n";
        EXPECT_EQ(write(fdIn, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // The exit status, waiting for it.
    int Wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The exit status if the child ends within nTimeoutMs; otherwise it is killed by its pid
    // and -1 is returned.
    int WaitWithin(int nTimeoutMs)
    {
        const int64_t nEnd = GetTimeMilliseconds() + nTimeoutMs;
        while (pid > 0) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (GetTimeMilliseconds() >= nEnd) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            usleep(20000);
        }
        return -1;
    }
    // Sends the signal to the child by its pid.
    void Signal(int nSignal)
    {
        if (pid > 0)
            kill(pid, nSignal);
    }
    // Everything the child wrote until it closed its output (or the time-out), for children
    // whose whole output is the answer.
    std::string ReadAll(int nTimeoutMs = 120000)
    {
        WaitForLine("\x01", nTimeoutMs);
        transcript += buffer;
        buffer.clear();
        return transcript;
    }
    const std::string& Transcript() const { return transcript; }

private:
    pid_t pid = -1;
    int fdOut = -1;
    int fdIn = -1;
    std::string buffer;
    std::string transcript;
};

}  // namespace testtools
