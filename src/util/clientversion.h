// The client's identity: name, version number, build text and build date, and the version of the
// peer protocol it speaks. Constants fixed at build time; safe from any thread.
#pragma once

#include <string>

constexpr int CLIENT_VERSION_MAJOR = 2;
constexpr int CLIENT_VERSION_MINOR = 1;
constexpr int CLIENT_VERSION_REVISION = 5;
constexpr int CLIENT_VERSION_BUILD = 0;

// major * 1,000,000 + minor * 10,000 + revision * 100 + build; also the version of records
// written to disk.
constexpr int CLIENT_VERSION = 1000000 * CLIENT_VERSION_MAJOR + 10000 * CLIENT_VERSION_MINOR +
                               100 * CLIENT_VERSION_REVISION + CLIENT_VERSION_BUILD;

// The version of the peer protocol this node speaks; transactions and blocks are also hashed at
// it.
static constexpr int ProtocolVersion = 95605;

// "Pelmora": with the version and the "-uacomment" values it forms the user agent.
extern const std::string strClientName;

// "v" and the four version parts joined by dots, "-" and the build number.
extern const std::string strClientBuild;

// When this program was built, for example "Jun 20 2017, 08:09:15".
extern const std::string strClientBuildDate;
