#include "util/clientversion.h"

// The build may set it to tell builds of one version apart.
#ifndef PELMORA_BUILD_NUMBER
#define PELMORA_BUILD_NUMBER 1
#endif

const std::string strClientName = "Pelmora";

const std::string strClientBuild =
    "v" + std::to_string(CLIENT_VERSION_MAJOR) + "." + std::to_string(CLIENT_VERSION_MINOR) + "." +
    std::to_string(CLIENT_VERSION_REVISION) + "." + std::to_string(CLIENT_VERSION_BUILD) + "-" +
    std::to_string(PELMORA_BUILD_NUMBER);

const std::string strClientBuildDate = __DATE__ ", " __TIME__;
