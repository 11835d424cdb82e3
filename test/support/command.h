// Runs an outside tool from a test (the Python references, the openssl command) and collects
// what it prints.
#pragma once

#include <cstdio>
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

}  // namespace testtools
