// Runs an outside tool from a test (the Python references, the openssl command) and collects
// what it prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testtools {

// Runs a shell command; gives its standard output and sets ok when it exited with status 0.
inline std::string RunCommand(const std::string& command, bool& ok)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ok = false;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    ok = pclose(pipe) == 0;
    return out;
}

// Runs a shell command with input on its standard input. The input goes through a file of this
// call's own: test processes run side by side (each instance of a test, other builds' suites),
// and a shared name lets one truncate what another's command is still reading.
inline std::string RunCommandWithInput(const std::string& command, const std::string& input,
                                       bool& ok)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmora-input-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        ok = false;
        return std::string();
    }
    size_t nWritten = 0;
    while (nWritten < input.size()) {
        const ssize_t n = write(fd, input.data() + nWritten, input.size() - nWritten);
        if (n <= 0)
            break;
        nWritten += static_cast<size_t>(n);
    }
    close(fd);
    if (nWritten != input.size()) {
        unlink(path.c_str());
        ok = false;
        return std::string();
    }
    std::string out = RunCommand(command + " < '" + path + "'", ok);
    unlink(path.c_str());
    return out;
}

}  // namespace testtools
