// The list of the node's command-line options with a one-line description each, as shown for
// "-?" and "--help". Descriptions pass through the hub's translation. Reads the instant-lock
// depth setting; otherwise constants. Any thread.
#pragma once

#include <string>

[[nodiscard]] std::string BuildOptionsHelpText();
