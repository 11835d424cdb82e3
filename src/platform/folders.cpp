/*
 * Derives per-user folders from the environment and creates folders with mode 0700. BaseFolder
 * picks the root and Resolve creates the result on request; an empty path means failure at each
 * stage and is passed on unchanged. MakePrivateFolder stands apart: it makes a single level and
 * reports through errno.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise fall back to
// $HOME joined with the default below it.
boost::filesystem::path BaseFolder(const char* pszVariable, const char* pszHomeRelative)
{
    const char* pszValue = std::getenv(pszVariable);
    if (pszValue != nullptr && pszValue[0] == '/')
        return boost::filesystem::path(pszValue);
    const char* pszHome = std::getenv("HOME");
    if (pszHome == nullptr || pszHome[0] == '\0')
        return {};
    return boost::filesystem::path(pszHome) / pszHomeRelative;
}

// mkdir -p with private permissions for the components it creates.
bool MakeFolderWithParents(const boost::filesystem::path& path)
{
    boost::filesystem::path partial;
    // For "/home/u/.config" this tries "/home", "/home/u" and "/home/u/.config" in turn;
    // components that exist keep their mode.
    for (const auto& component : path) {
        partial /= component;
        const std::string str = partial.string();
        if (str == "/")
            continue;
        if (::mkdir(str.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir reports EEXIST for a plain file too, so the final path must still prove to be a
    // folder.
    struct stat st;
    return ::stat(path.string().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

boost::filesystem::path Resolve(boost::filesystem::path path, bool fCreate)
{
    if (path.empty())
        return path;
    if (fCreate && !MakeFolderWithParents(path))
        return {};
    return path;
}

}  // namespace

boost::filesystem::path GetAppDataFolder(bool fCreate)
{
    return Resolve(BaseFolder("XDG_DATA_HOME", ".local/share"), fCreate);
}

boost::filesystem::path GetAutostartFolder(bool fCreate)
{
    boost::filesystem::path base = BaseFolder("XDG_CONFIG_HOME", ".config");
    // Appending to an empty base would give the relative path "autostart", under the working
    // directory.
    if (base.empty())
        return base;
    return Resolve(base / "autostart", fCreate);
}

bool MakePrivateFolder(const boost::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        // The stat succeeded, so errno has to be set by hand to tell the caller why.
        errno = ENOTDIR;
        return false;
    }
    return true;
}
