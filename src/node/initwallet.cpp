/*
 * Prepares the wallet file before it is loaded, in two separate steps. The backup step copies the
 * file into a folder beside it under a timed name, then prunes older copies; a failed copy or
 * removal is logged and start-up goes on. The check step opens the shared environment dbEnvMain,
 * salvages on request and verifies the file, and there a false result ends start-up. The
 * environment has to be open first, because the salvage and the verification both work through it.
 */
#include "node/initsteps.h"

#include "node/nodestate.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "wallet/db.h"
#include "wallet/walletbackup.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <boost/filesystem/operations.hpp>

#include <map>

namespace fs = boost::filesystem;

void BackupWalletFile(const fs::path& pathDataDir, const std::string& strWalletFile)
{
    const fs::path pathBackups = pathDataDir / "backups";
    if (!fs::exists(pathBackups))
        fs::create_directories(pathBackups);

    // The option is clamped to 0..10: 25 gives 10, 3 gives 3 and -1 gives 0. A count of 0 returns
    // before the pruning as well as the copy, so copies made earlier stay.
    const int64_t n = GetOptionInt64("-createwalletbackups", 10);
    nWalletBackupCount = n > 9 ? 10 : (n > 0 ? static_cast<int>(n) : 0);
    if (nWalletBackupCount <= 0 || !fs::exists(pathBackups))
        return;

    fs::path source = fs::path(pathDataDir.string() + "/" + strWalletFile);
    fs::path target = pathBackups / AutomaticBackupName(strWalletFile, GetUnixTime());
    source.make_preferred();
    target.make_preferred();
    try {
        // A wallet not created yet has nothing to copy.
        if (fs::exists(source)) {
            // With copy_options::none an existing target is not overwritten: the copy throws and
            // the handler below logs it.
            fs::copy_file(source, target, fs::copy_options::none);
            // The copy holds the same keys as the wallet: the owner's alone.
            fs::permissions(target, fs::owner_read | fs::owner_write);
            LogFormatted("Creating backup of %s -> %s\n", source.string(), target.string());
        }
    } catch (const fs::filesystem_error& e) {
        LogFormatted("Failed to create backup %s\n", e.what());
    }

    // Ordered by last write time; a multimap, so that two copies with the same time both count.
    std::multimap<std::time_t, fs::path> mapFolder;
    for (fs::directory_iterator it(pathBackups), end; it != end; ++it) {
        if (fs::is_regular_file(it->status()) &&
            IsAutomaticBackupName(it->path().filename().string(), strWalletFile))
            mapFolder.insert({fs::last_write_time(it->path()), it->path()});
    }
    int nCounter = 0;
    // Newest first. With a count of 3 and five copies, the first three stay and the two oldest are
    // removed; a removal that fails does not stop the next one.
    for (auto it = mapFolder.rbegin(); it != mapFolder.rend(); ++it) {
        if (++nCounter <= nWalletBackupCount)
            continue;
        try {
            fs::remove(it->second);
            LogFormatted("Old backup deleted: %s\n", it->second.string());
        } catch (const fs::filesystem_error& e) {
            LogFormatted("Failed to delete backup %s\n", e.what());
        }
    }
}

bool CheckWalletDatabase(const fs::path& pathDataDir, const std::string& strWalletFile)
{
    uiSignals.NotifyInitMessage(TranslateString("Verifying database integrity..."));

    if (!dbEnvMain.Open(pathDataDir)) {
        const fs::path pathDatabase = pathDataDir / "database";
        const fs::path pathAside = pathDataDir / FormatString("database.%d.bak", GetUnixTime());
        try {
            // Renamed, not deleted, so the old environment files stay available under the timed
            // name while the second open starts without them.
            fs::rename(pathDatabase, pathAside);
            LogFormatted("Moved old %s to %s. Retrying.\n", pathDatabase.string(),
                         pathAside.string());
        } catch (const fs::filesystem_error&) {
            // Nothing to move aside, or it cannot be moved: the second open decides.
        }
        if (!dbEnvMain.Open(pathDataDir))
            return ShowStartupError(
                FormatString(TranslateString("Error initializing wallet database environment %s!"),
                             pathDataDir.string()));
    }

    if (GetOptionBool("-salvagewallet", false)) {
        if (!CWalletDB::Recover(dbEnvMain, strWalletFile, true))
            return false;
    }

    // A wallet not created yet has nothing to verify. Otherwise Verify receives Recover as its
    // repair routine; a successful repair only warns, a failed one ends start-up.
    if (fs::exists(pathDataDir / strWalletFile)) {
        const CDBEnv::VerifyOutcome r = dbEnvMain.Verify(strWalletFile, CWalletDB::Recover);
        if (r == CDBEnv::REPAIR_OK) {
            ShowStartupWarning(FormatString(
                TranslateString("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat "
                                "saved as wallet.{timestamp}.bak in %s; if your balance or "
                                "transactions are incorrect you should restore from a backup."),
                pathDataDir.string()));
        }
        if (r == CDBEnv::REPAIR_FAILED)
            return ShowStartupError(TranslateString("wallet.dat corrupt, salvage failed"));
    }
    return true;
}
