// The per-user folders of the desktop: where application data and start-on-login entries live
// (the XDG base directories). Stateless; safe from any thread.
#pragma once

#include <boost/filesystem/path.hpp>

// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share. With fCreate the
// folder is made with its missing parents (mode 0700). An empty path when $HOME is needed but
// unset or empty, or when the folder cannot be made.
[[nodiscard]] boost::filesystem::path GetAppDataFolder(bool fCreate);

// $XDG_CONFIG_HOME/autostart, $XDG_CONFIG_HOME defaulting to $HOME/.config; same rules.
[[nodiscard]] boost::filesystem::path GetAutostartFolder(bool fCreate);

// Makes the folder (its parent must exist) readable by its owner only (mode 0700); an existing
// folder is kept as it is. False with errno set when it cannot be made or is no folder.
[[nodiscard]] bool MakePrivateFolder(const boost::filesystem::path& path);
