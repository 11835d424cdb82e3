/*
 * One atomic flag holds the request: repeated requests change nothing, and only the reset for
 * tests clears it.
 */
#include "validation/shutdown.h"

#include "testonly/testresets.h"

#include <atomic>

namespace {

std::atomic<bool> fShutdownRequested{false};

}  // namespace

void RequestShutdown()
{
    fShutdownRequested = true;
}

bool ShutdownRequested()
{
    return fShutdownRequested;
}

void ResetShutdownRequestForTests()
{
    fShutdownRequested = false;
}
