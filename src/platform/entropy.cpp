/*
 * Gathers entropy on Linux: a raw monotonic clock reading, and a buffer holding up to 64 getrandom
 * bytes followed by the text of four /proc files. One offset runs from the random bytes through
 * each file in turn, so the parts lie end to end.
 */
#include "platform/entropy.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

int64_t ReadPerformanceCounter()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// Appends the whole file at buf + *pos. False when it does not fit; an unreadable file adds
// nothing.
bool AppendFile(const char* path, unsigned char* buf, size_t cap, size_t* pos)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool fits = true;
    for (;;) {
        // A read of zero bytes returns 0 just as end of file does, so a full buffer needs this
        // one-byte probe to tell the two apart.
        if (*pos == cap) {
            // Full: the file fits only if nothing is left of it.
            unsigned char probe;
            ssize_t n = read(fd, &probe, 1);
            if (n < 0 && errno == EINTR)
                continue;
            fits = n <= 0;
            break;
        }
        ssize_t n = read(fd, buf + *pos, cap - *pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        *pos += static_cast<size_t>(n);
    }
    close(fd);
    return fits;
}

}  // namespace

bool ReadSystemPerformanceData(unsigned char* buf, size_t cap, size_t* pnRead)
{
    size_t pos = 0;
    // With cap 40 the random bytes fill the buffer, and the first file with any content then makes
    // the call fail.
    const size_t want = cap < 64 ? cap : 64;
    while (pos < want) {
        ssize_t n = getrandom(buf + pos, want - pos, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pos += static_cast<size_t>(n);
    }
    for (const char* path :
         {"/proc/stat", "/proc/meminfo", "/proc/self/stat", "/proc/interrupts"}) {
        if (!AppendFile(path, buf, cap, &pos))
            return false;
    }
    *pnRead = pos;
    return pos > 0;
}
