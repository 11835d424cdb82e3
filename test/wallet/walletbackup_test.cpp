#include "wallet/walletbackup.h"

#include "platform/fileenv.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/time.h"
#include "wallet/walletdb.h"
#include "walletfile_fixture.h"
#include "wallettx_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace {

using WalletBackupTest = WalletFileTest;

std::string Label(int i)
{
    return "label " + std::to_string(i) + " " + std::string(200, 'a' + i % 26);
}

std::string Address(int i)
{
    return "addr" + std::to_string(1000 + i);
}

// The record types left in a file, by the independent reader.
std::multiset<std::string> TypesInFile(const boost::filesystem::path& path)
{
    bool ok = false;
    const std::string out =
        testtools::RunCommand(ReferenceReader() + " types '" + path.string() + "'", ok);
    EXPECT_TRUE(ok) << out;
    std::multiset<std::string> types;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        types.insert(line);
    return types;
}

bool InUse(const std::string& strFile)
{
    LOCK(dbEnvMain.cs_dbFiles);
    return dbEnvMain.mapFileUseCount.count(strFile) != 0;
}

// Runs the flush thread for one test, one pass at a time: before each pass the thread waits
// until Step lets it go, and Step returns once that pass is over and the thread waits again.
// The thread is stopped by interruption, also when the test fails.
class FlushThreadRunner
{
public:
    explicit FlushThreadRunner(const std::string& strFile)
    {
        ResetWalletFlushThreadForTests();
        SetWalletFlushPauseForTests([this] { Pause(); });
        thread = boost::thread([this, strFile] {
            {
                boost::lock_guard<boost::mutex> lock(mutex);
                idRunner = boost::this_thread::get_id();
            }
            try {
                WalletFlushThread(strFile);
            } catch (const boost::thread_interrupted&) {
            }
            boost::lock_guard<boost::mutex> lock(mutex);
            fDone = true;
            cv.notify_all();
        });
    }
    ~FlushThreadRunner()
    {
        thread.interrupt();
        thread.join();
        SetWalletFlushPauseForTests(nullptr);
        ResetWalletFlushThreadForTests();
    }

    // True once the thread waits before its first pass: it got past its start checks.
    bool Started()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        Await(lock, [this] { return nArrived > 0 || fDone; });
        return nArrived > 0 && !fDone;
    }
    // True when the thread ended without a single pass.
    bool EndedWithoutPass()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        Await(lock, [this] { return nArrived > 0 || fDone; });
        return fDone && nArrived == 0;
    }
    void Step()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        Await(lock, [this] { return nArrived > nAllowed || fDone; });
        ASSERT_FALSE(fDone);
        ++nAllowed;
        cv.notify_all();
        Await(lock, [this] { return nArrived > nAllowed || fDone; });
    }
    // Whether some other thread reached a pass of the loop.
    bool ForeignPass()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return fForeignPass;
    }

private:
    void Pause()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        if (boost::this_thread::get_id() != idRunner) {
            fForeignPass = true;
            throw boost::thread_interrupted();
        }
        ++nArrived;
        cv.notify_all();
        while (nAllowed < nArrived)
            cv.wait(lock);
    }
    // A bound only against a hang: every wait ends on the thread's own signal.
    template <typename Pred>
    void Await(boost::unique_lock<boost::mutex>& lock, Pred pred)
    {
        if (!cv.timed_wait(lock, boost::posix_time::seconds(60), pred))
            ADD_FAILURE() << "the flush thread did not answer";
    }

    boost::mutex mutex;
    boost::condition_variable cv;
    boost::thread::id idRunner;
    int nArrived = 0;
    int nAllowed = 0;
    bool fDone = false;
    bool fForeignPass = false;
    boost::thread thread;
};

size_t CountOf(const std::string& strText, const std::string& strPart)
{
    size_t n = 0;
    for (size_t pos = strText.find(strPart); pos != std::string::npos;
         pos = strText.find(strPart, pos + 1))
        n++;
    return n;
}

}  // namespace

// A copy with a page overwritten by dd is salvaged: the records the library can still read are
// in a new file that verifies clean, and the damaged file is kept as "wallet.<time>.bak".
TEST_F(WalletBackupTest, DamagedFileIsSalvagedAndKeptAside)
{
    const int nRecords = 400;
    {
        CWalletDB db("wallet.dat", "cr+");
        for (int i = 0; i < nRecords; i++)
            ASSERT_TRUE(db.StoreLabel(Address(i), Label(i)));
    }
    // Damage strikes a file at rest: the next start opens a fresh environment on it.
    dbEnvMain.Close();
    const boost::filesystem::path path = FilePath("wallet.dat");
    ASSERT_GT(boost::filesystem::file_size(path), 10 * 4096u);
    {
        // Three pages: one of them may be the tree's inner page, whose loss the salvage walks
        // around, but not all three.
        std::ofstream(FilePath("pattern").string(), std::ios::binary)
            << std::string(3 * 4096, '\x5a');
    }
    bool ok = false;
    const std::string out =
        testtools::RunCommand("dd if=" + Quote(FilePath("pattern")) + " of=" + Quote(path) +
                                  " bs=4096 seek=6 count=3 conv=notrunc 2>&1",
                              ok);
    ASSERT_TRUE(ok) << out;
    boost::filesystem::remove(FilePath("pattern"));
    const std::string strDamaged = ReadFile(path);
    std::string verifyOut;
    ASSERT_FALSE(VerifiesClean(path, verifyOut));

    ASSERT_TRUE(dbEnvMain.Open(dataDir));
    OverrideClockTime(1700000000);
    // The aggressive salvage reads past the overwritten page without an error of its own.
    EXPECT_EQ(dbEnvMain.Verify("wallet.dat", CWalletDB::Recover), CDBEnv::REPAIR_OK);
    OverrideClockTime(0);
    EXPECT_NE(LogText().find("Renamed wallet.dat to wallet.1700000000.bak"), std::string::npos);

    const boost::filesystem::path pathBak = FilePath("wallet.1700000000.bak");
    ASSERT_TRUE(boost::filesystem::exists(pathBak));
    EXPECT_EQ(ReadFile(pathBak), strDamaged);
    EXPECT_EQ(FileMode(pathBak), 0600u);
    EXPECT_EQ(FileMode(path), 0600u);

    int nSurvivors = 0;
    {
        CWalletDB db("wallet.dat", "r");
        for (int i = 0; i < nRecords; i++) {
            std::string strLabel;
            if (db.Read(std::make_pair(std::string("name"), Address(i)), strLabel)) {
                EXPECT_EQ(strLabel, Label(i)) << i;
                nSurvivors++;
            }
        }
    }
    // Up to three pages of about 16 records each were lost, the rest survives.
    EXPECT_LT(nSurvivors, nRecords);
    EXPECT_GT(nSurvivors, nRecords - 3 * 20);
    DetachFiles();
    EXPECT_TRUE(VerifiesClean(path, verifyOut)) << verifyOut;
}

// Keys-only salvage keeps what spends or sees funds (keys, master keys, stealth addresses with
// their secrets, stealth key info, redeem and watched scripts) and drops the rest; a kept type
// that does not decode is dropped with a warning.
TEST_F(WalletBackupTest, KeysOnlySalvageKeepsEverythingThatHoldsFunds)
{
    const CSecretKey key = NewKey();
    const CSecretKey keyBad = NewKey();
    const CScript redeem = CScript() << OP_2;
    CStealthAddress sx;
    sx.scan_pubkey.assign(33, 2);
    sx.spend_pubkey.assign(33, 3);
    sx.scan_privkey.assign(32, 4);
    sx.spend_privkey.assign(32, 5);
    const CWalletTx wtx = MakeWalletTx(1);
    {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StorePlainKey(key.GetPubKey(), key.GetPrivKey(), CKeyCreationInfo(5)));
        ASSERT_TRUE(db.Write(std::make_pair(std::string("key"), keyBad.GetPubKey()),
                             std::make_pair(keyBad.GetPrivKey(), uint256(std::string("01")))));
        ASSERT_TRUE(db.StoreMasterKey(1, CMasterKey()));
        ASSERT_TRUE(db.StoreEncryptedKey(NewKey().GetPubKey(), {1, 2}, CKeyCreationInfo(5)));
        ASSERT_TRUE(db.StoreStealthAddress(sx));
        ASSERT_TRUE(db.StoreStealthKeyInfo(key.GetPubKey().GetKeyId(), CStealthKeyInfo()));
        ASSERT_TRUE(db.StoreRedeemScript(CScriptID(redeem), redeem));
        ASSERT_TRUE(db.StoreWatchScript(CScript() << OP_1));
        ASSERT_TRUE(db.StoreLabel("a", "b"));
        ASSERT_TRUE(db.StoreTransaction(wtx.GetHash(), wtx));
        ASSERT_TRUE(db.StorePoolEntry(1, CKeyPoolEntry(1, key.GetPubKey())));
        ASSERT_TRUE(db.StoreDefaultKey(key.GetPubKey()));
    }
    DetachFiles();
    OverrideClockTime(1700000001);
    EXPECT_TRUE(CWalletDB::Recover(dbEnvMain, "wallet.dat", true));
    OverrideClockTime(0);
    EXPECT_NE(LogText().find("WARNING: CWalletDB::Recover skipping key: Error reading wallet "
                             "database: CPubKey/CPrivKey corrupt"),
              std::string::npos);
    DetachFiles();
    EXPECT_EQ(TypesInFile(FilePath("wallet.dat")),
              (std::multiset<std::string>{"key", "ckey", "mkey", "sxAddr", "watchs", "cscript",
                                          "sxKeyMeta"}));
    CStealthAddress loaded;
    loaded.scan_pubkey = sx.scan_pubkey;
    CWalletDB db("wallet.dat", "r");
    ASSERT_TRUE(db.LoadStealthAddress(loaded));
    EXPECT_EQ(loaded.spend_privkey, sx.spend_privkey);
    EXPECT_EQ(loaded.scan_privkey, sx.scan_privkey);
}

TEST_F(WalletBackupTest, FullSalvageCopiesEveryRecordAndFailedRenameTouchesNothing)
{
    {
        CWalletDB db("wallet.dat", "cr+");
        for (int i = 0; i < 5; i++)
            ASSERT_TRUE(db.StoreLabel(Address(i), Label(i)));
    }
    DetachFiles();
    const std::string strBefore = ReadFile(FilePath("wallet.dat"));

    // The name the file would move to is taken: nothing happens.
    OverrideClockTime(1700000002);
    {
        std::ofstream(FilePath("wallet.1700000002.bak").string()) << "taken";
    }
    EXPECT_FALSE(CWalletDB::Recover(dbEnvMain, "wallet.dat"));
    EXPECT_NE(LogText().find("Failed to rename wallet.dat to wallet.1700000002.bak"),
              std::string::npos);
    EXPECT_EQ(ReadFile(FilePath("wallet.dat")), strBefore);
    EXPECT_EQ(ReadFile(FilePath("wallet.1700000002.bak")), "taken");

    OverrideClockTime(1700000003);
    EXPECT_TRUE(CWalletDB::Recover(dbEnvMain, "wallet.dat"));
    OverrideClockTime(0);
    EXPECT_EQ(ReadFile(FilePath("wallet.1700000003.bak")), strBefore);
    // Every record is back as it was, and nothing else: the pages' free space is clear, so the
    // aggressive dump turns up no stale pairs.
    {
        CWalletDB db("wallet.dat", "r");
        for (int i = 0; i < 5; i++) {
            std::string strLabel;
            EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), Address(i)), strLabel));
            EXPECT_EQ(strLabel, Label(i));
        }
        int nVersion = 0;
        EXPECT_TRUE(db.ReadFileVersion(nVersion));
        EXPECT_EQ(nVersion, 2010500);
    }
    DetachFiles();
    const std::multiset<std::string> types = TypesInFile(FilePath("wallet.dat"));
    EXPECT_EQ(types.count("name"), 5u);
    EXPECT_EQ(types.count("version"), 1u);
}

// The copy goes into a folder under the file's name or to the path given, owner-only, and never
// onto the wallet file itself.
TEST_F(WalletBackupTest, CopyGoesToFolderOrPathButNeverOntoItself)
{
    {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StoreLabel("a", "b"));
    }
    const boost::filesystem::path folder = home / "backups";
    boost::filesystem::create_directories(folder);
    ASSERT_TRUE(CopyWalletFileTo("wallet.dat", folder.string()));
    const std::string strWallet = ReadFile(FilePath("wallet.dat"));
    EXPECT_EQ(ReadFile(folder / "wallet.dat"), strWallet);
    EXPECT_EQ(FileMode(folder / "wallet.dat"), 0600u);

    const boost::filesystem::path target = home / "copy.dat";
    {
        std::ofstream(target.string()) << "old contents";
    }
    ::chmod(target.c_str(), 0644);
    ASSERT_TRUE(CopyWalletFileTo("wallet.dat", target.string()));
    EXPECT_EQ(ReadFile(target), strWallet);
    EXPECT_EQ(FileMode(target), 0600u);

    for (const boost::filesystem::path& self : {dataDir, FilePath("wallet.dat")}) {
        EXPECT_FALSE(CopyWalletFileTo("wallet.dat", self.string())) << self;
        EXPECT_EQ(ReadFile(FilePath("wallet.dat")), strWallet) << self;
    }
    // The copy is a whole wallet file.
    std::string out;
    EXPECT_TRUE(VerifiesClean(target, out)) << out;
    EXPECT_FALSE(CopyWalletFileTo("wallet.dat", (home / "missing" / "x.dat").string()));

    // A copy that cannot take its place leaves the old destination whole.
    {
        std::ofstream(target.string()) << "previous backup";
    }
    CFaultyFileEnv env;
    CScopedFileEnv scope(env);
    env.Arm(FileFault::RENAME_ERROR, "copy.dat");
    EXPECT_FALSE(CopyWalletFileTo("wallet.dat", target.string()));
    EXPECT_EQ(env.Hits(), 1);
    EXPECT_EQ(ReadFile(target), "previous backup");
    EXPECT_NE(LogText().find("error copying wallet.dat to " + target.string()), std::string::npos);
}

TEST_F(WalletBackupTest, CopyWaitsUntilNoHandleUsesTheFile)
{
    auto pdb = std::make_unique<CWalletDB>("wallet.dat", "cr+");
    ASSERT_TRUE(pdb->StoreLabel("a", "b"));
    std::atomic<bool> fClosed{false};
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        fClosed = true;
        pdb.reset();
    });
    EXPECT_TRUE(CopyWalletFileTo("wallet.dat", (home / "copy.dat").string()));
    EXPECT_TRUE(fClosed);
    closer.join();
    CWalletDB db("../copy.dat", "r");
    std::string strLabel;
    EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), std::string("a")), strLabel));
}

// The file is flushed at the first pass whose clock reads at least 2 s after the pass that noticed
// the last change, once; a burst of changes is flushed once, after its last change.
TEST_F(WalletBackupTest, FlushThreadFlushesTwoClockSecondsAfterTheLastChange)
{
    Parse({"-datadir=" + dataDir.string(), "-debug=db"});
    fDebugLogging = true;
    const int64_t nStart = 1700000000;
    OverrideClockTime(nStart);
    FlushThreadRunner runner("wallet.dat");
    ASSERT_TRUE(runner.Started());
    auto store = [](const std::string& strAddress) {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StoreLabel(strAddress, "label"));
    };
    store("a");
    // Each row: the clock at the pass, a change just before it, the file still open after it.
    struct Pass
    {
        int64_t nClock;
        const char* pszChange;
        bool fInUseAfter;
        size_t nFlushes;
    };
    const std::vector<Pass> passes = {
        {0, nullptr, true, 0},                            // notices the change
        {1, nullptr, true, 0},                            // 1 s after it
        {2, nullptr, false, 1},                           // 2 s: flushed
        {3, nullptr, false, 1},                           // quiet: nothing more
        {10, nullptr, false, 1}, {10, "b", true, 1},      // a burst of two changes
        {11, "c", true, 1},      {12, nullptr, true, 1},  // 1 s after the last change
        {13, nullptr, false, 2}, {20, nullptr, false, 2},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.nClock);
        OverrideClockTime(nStart + pass.nClock);
        if (pass.pszChange)
            store(pass.pszChange);
        runner.Step();
        EXPECT_EQ(InUse("wallet.dat"), pass.fInUseAfter);
        EXPECT_EQ(CountOf(LogText(), "Flushing wallet.dat\n"), pass.nFlushes);
        EXPECT_EQ(CountOf(LogText(), "Flushed wallet.dat "), pass.nFlushes);
    }
    // Detached: the outside verifier reads the file alone.
    std::string out;
    EXPECT_TRUE(VerifiesClean(FilePath("wallet.dat"), out)) << out;
}

// While any database file is open, or the environment's lock is busy, nothing is flushed; the
// next pass after that flushes.
TEST_F(WalletBackupTest, FlushThreadWaitsWhileAnyFileIsOpenOrTheLockIsBusy)
{
    const int64_t nStart = 1700000000;
    OverrideClockTime(nStart);
    FlushThreadRunner runner("wallet.dat");
    ASSERT_TRUE(runner.Started());
    {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StoreLabel("a", "b"));
    }
    runner.Step();
    OverrideClockTime(nStart + 5);
    {
        CDB other("other.dat", "cr+");
        runner.Step();
        runner.Step();
        EXPECT_TRUE(InUse("wallet.dat"));
    }
    {
        LOCK(dbEnvMain.cs_dbFiles);
        runner.Step();
        EXPECT_EQ(dbEnvMain.mapFileUseCount.count("wallet.dat"), 1u);
    }
    runner.Step();
    EXPECT_FALSE(InUse("wallet.dat"));
}

TEST_F(WalletBackupTest, FlushThreadRunsOncePerProcessAndNotWhenSwitchedOff)
{
    {
        Parse({"-datadir=" + dataDir.string(), "-flushwallet=0"});
        FlushThreadRunner runner("wallet.dat");
        EXPECT_TRUE(runner.EndedWithoutPass());
    }
    Parse({"-datadir=" + dataDir.string()});
    FlushThreadRunner first("wallet.dat");
    ASSERT_TRUE(first.Started());
    // A second start in the same process returns on the caller's thread before any pass.
    try {
        WalletFlushThread("wallet.dat");
    } catch (const boost::thread_interrupted&) {
    }
    EXPECT_FALSE(first.ForeignPass());
}

// A write that returned survives a kill -9 of the process, whether or not its handle was
// closed: the environment recovers it from the log at the next open.
TEST_F(WalletBackupTest, ReturnedWriteSurvivesKillNine)
{
    for (const bool fCloseHandle : {false, true}) {
        SCOPED_TRACE(fCloseHandle ? "handle closed" : "handle open");
        const std::string strFile = fCloseHandle ? "closed.dat" : "open.dat";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            {
                auto pdb = std::make_unique<CWalletDB>(strFile, "cr+");
                for (int i = 0; i < 50; i++) {
                    if (!pdb->StoreLabel(Address(i), Label(i)))
                        ::_exit(2);
                }
                if (fCloseHandle)
                    pdb.reset();
                const char ch = 'w';
                if (::write(fds[1], &ch, 1) != 1)
                    ::_exit(3);
                while (true)
                    ::pause();
            }
        }
        ::close(fds[1]);
        struct Killer
        {
            pid_t pid;
            ~Killer()
            {
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        };
        {
            Killer killer{pid};
            char ch = 0;
            ASSERT_EQ(::read(fds[0], &ch, 1), 1);
            ::close(fds[0]);
            EXPECT_EQ(::kill(pid, SIGKILL), 0);
        }
        CWalletDB db(strFile, "r");
        for (int i = 0; i < 50; i++) {
            std::string strLabel;
            EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), Address(i)), strLabel)) << i;
            EXPECT_EQ(strLabel, Label(i));
        }
        db.Close();
        dbEnvMain.Close();
    }
}
