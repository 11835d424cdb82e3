// The wallet dump file and the key import and export commands: the file checked by an
// independent Python reader, a file from an independent writer imported, label escaping and
// time forms, signed messages against an independent signer, and where dumps may not go.
#include "walletrpc_fixture.h"

#include "rpc/rpcdumpfile.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include "platform/fileenv.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <random>

namespace {

// Gives the interpreter and the script as one string, so a caller appends a space and the
// arguments to make a whole command line.
std::string ReferenceScript()
{
    return "/usr/bin/python3 " + std::string(PELMORA_SOURCE_DIR) +
           "/test/rpc/walletdump_reference.py";
}

// Runs the script with arguments that are already quoted for the shell and parses its output as
// JSON. A function with a return value cannot use ASSERT, so a failed run or unreadable output is
// recorded with the output text and the caller goes on with whatever value holds.
CJsonValue RunReference(const std::string& strArgs)
{
    bool ok = false;
    const std::string out = testtools::RunCommand(ReferenceScript() + " " + strArgs, ok);
    EXPECT_TRUE(ok) << out;
    CJsonValue value;
    EXPECT_TRUE(ReadJson(out, value)) << out;
    return value;
}

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. The JSON handed to the writer needs this for its double quotes and spaces.
std::string ShellQuote(const std::string& str)
{
    std::string out = "'";
    for (char c : str) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Draws 32 bytes from the caller's generator. The callers seed it with a fixed number, so a
// failing key comes back on the next run.
std::string RandomSecretHex(std::mt19937& rng)
{
    std::vector<unsigned char> v(32);
    for (unsigned char& c : v)
        c = static_cast<unsigned char>(rng());
    v[0] = 0x11;  // well below the group order
    return EncodeHex(v);
}

}  // namespace

// Checks the text functions alone, with no wallet: labels in both directions, then the accepted
// and refused time forms.
TEST(WalletDumpText, LabelsEscapeAndTimesRead)
{
    struct Label
    {
        std::string raw, escaped;
    };
    // Space, the percent sign, control bytes and bytes from 0x80 up become a percent sign and two
    // lower-case hex digits, while 0x7f stays as it is. The label with a NUL is built with its
    // length, since a plain C string would end at the NUL.
    const std::vector<Label> labels = {
        {"plain", "plain"},
        {"two words", "two%20words"},
        {"100%", "100%25"},
        {"tab\tnl\n\x7f", "tab%09nl%0a\x7f"},
        {"caf\xc3\xa9", "caf%c3%a9"},
        {std::string("\0x", 2), "%00x"},
        {"", ""},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(EscapeDumpLabel(l.raw), l.escaped) << l.raw;
        EXPECT_EQ(UnescapeDumpLabel(l.escaped), l.raw) << l.escaped;
    }
    struct Unescape
    {
        const char *in, *out;
    };
    // Hex digits count in either case, and a percent sign without two of them after it is kept as
    // text. In %%41 the first sign is followed by %4, so it stays, and the scan then reads %41 as
    // A.
    for (const Unescape& u : {Unescape{"%41%4a%4A", "AJJ"}, Unescape{"50%", "50%"},
                              Unescape{"%4", "%4"}, Unescape{"%zz", "%zz"}, Unescape{"%%41", "%A"}})
        EXPECT_EQ(UnescapeDumpLabel(u.in), u.out) << u.in;

    // Seconds from Python's calendar.timegm of the same dates.
    struct Time
    {
        const char* text;
        bool fOk;
        int64_t nTime;
    };
    // A date alone means midnight UTC: 1577923200, and 03:04:05 adds 11045 seconds to give
    // 1577934245. The 2038 row is 2^31, one past a signed 32-bit time. 2021 has no 29 February,
    // and the T form is refused without its closing Z.
    const std::vector<Time> times = {
        {"2020-01-02T03:04:05Z", true, 1577934245},
        {"2020-01-02 03:04:05", true, 1577934245},
        {"2020/01/02 03:04:05", true, 1577934245},
        {"02.01.2020 03:04:05", true, 1577934245},
        {"2020-01-02", true, 1577923200},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2038-01-19T03:14:08Z", true, 2147483648LL},
        {"2100-02-28T23:59:59Z", true, 4107542399LL},
        {"2021-02-29", false, 0},
        {"2020-13-01", false, 0},
        {"", false, 0},
        {"yesterday", false, 0},
        {"2020-01-02T03:04:05", false, 0},
    };
    for (const Time& t : times) {
        // Starts at a value that no row expects, so a parser that reports success without storing
        // a time fails even on the row for second 0.
        int64_t nTime = -1;
        EXPECT_EQ(ParseDumpTime(t.text, nTime), t.fOk) << t.text;
        if (t.fOk) {
            EXPECT_EQ(nTime, t.nTime) << t.text;
        }
    }
    EXPECT_EQ(FormatDumpTime(1577934245), "2020-01-02T03:04:05Z");
}

// Fills a wallet with a labelled key, an empty label, an imported key and a change key, has the
// dump read by the Python script, then imports the same dump into a new wallet.
TEST_F(WalletRpcTest, DumpFileIsReadByAnIndependentReader)
{
    // One label mixes what must be escaped (a space, a percent sign, non-ASCII bytes) with 0x7f,
    // which must not be.
    const std::string strLabel = std::string("50% of caf\xc3\xa9 \x7f");
    const std::string strLabelled = Call("getnewaddress", {strLabel}).get_str();
    const std::string strEmpty = Call("getnewaddress", {""}).get_str();
    const CSecretKey imported = NewKey(false);
    ASSERT_TRUE(
        Call("importprivkey", {CBase58Secret(imported).ToString(), "old key", false}).is_null());
    {
        LOCK(wallet->cs_wallet);
        // A fixed creation time makes the dumped text predictable: 1400000000 is
        // 2014-05-13T16:53:20Z, which is checked in the dump and again after the import.
        wallet->mapKeyMetadata[imported.GetPubKey().GetKeyId()].nCreateTime = 1400000000;
    }
    // This key is made directly in the wallet, not through getnewaddress, so it is neither
    // labelled nor in the key pool. The dump should mark such a key as change.
    const std::string strChange = CBase58Address(wallet->GenerateNewKey().GetKeyId()).ToString();
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->RemoveAddressLabel(CBase58Address(strChange).GetDestination()) || true);
    }

    const boost::filesystem::path dump = home / "dump.txt";
    {
        // The file exists beforehand with the mode the umask gave it, so the 0600 found after the
        // dump shows that the old mode is not kept.
        std::ofstream old(dump.string());
        old << "an older file, replaced\n";
    }
    ASSERT_TRUE(Call("dumpwallet", {dump.string()}).is_null());
    EXPECT_EQ(FileMode(dump), 0600u);

    // The reader gets the version prefixes as arguments and works out each address from the secret
    // alone, so the comparison does not lean on the wallet's own address code.
    const CJsonValue out = RunReference("read " + PrefixHex(PUBKEY_ADDRESS) + " " +
                                        PrefixHex(SECRET_KEY) + " " + Quote(dump));
    const JsonArray& header = FindJsonMember(out, "header").get_array();
    ASSERT_EQ(header.size(), 4u);
    // rfind with position 0 tests for a prefix. The rest of these lines holds values that change
    // from run to run.
    EXPECT_EQ(header[0].get_str().rfind("# Wallet dump created by Pelmora ", 0), 0u);
    EXPECT_EQ(header[1].get_str().rfind("# * Created on ", 0), 0u);
    EXPECT_EQ(header[2].get_str().rfind("# * Best block at time of backup was ", 0), 0u);
    EXPECT_EQ(header[3].get_str().rfind("#   mined on ", 0), 0u);
    EXPECT_EQ(FindJsonMember(out, "footer"), CJsonValue(JsonArray{"# End of dump"}));

    std::set<CKeyID> setKeys;
    wallet->ListKeyIds(setKeys);
    const JsonArray& keys = FindJsonMember(out, "keys").get_array();
    EXPECT_EQ(keys.size(), setKeys.size());
    // The pointers lead into the array inside out, which therefore has to stay alive and unchanged
    // while the map is used.
    std::map<std::string, const CJsonValue*> byAddress;
    // The smallest value lets the first key pass whatever its time is. Equal times are allowed, as
    // several keys can be made within one second.
    int64_t nLastTime = std::numeric_limits<int64_t>::min();
    for (const CJsonValue& key : keys) {
        // The named address is the one the secret gives, and lines run by creation time.
        EXPECT_EQ(FindJsonMember(key, "derived"), FindJsonMember(key, "named"));
        EXPECT_EQ(FindJsonMember(key, "hash"), CJsonValue("#"));
        const int64_t nTime = FindJsonMember(key, "seconds").get_int64();
        EXPECT_GE(nTime, nLastTime);
        nLastTime = nTime;
        byAddress[FindJsonMember(key, "derived").get_str()] = &key;
    }
    // Indexing the map with a missing address would insert a null pointer, so presence is asserted
    // before the entry is followed.
    ASSERT_TRUE(byAddress.count(strLabelled));
    // The reader reports the unescaped label as hex, so bytes that are awkward in JSON can be
    // compared exactly.
    EXPECT_EQ(FindJsonMember(*byAddress[strLabelled], "label"), CJsonValue(EncodeHex(strLabel)));
    EXPECT_EQ(FindJsonMember(*byAddress[strEmpty], "label"), CJsonValue(""));
    const std::string strImported = CBase58Address(imported.GetPubKey().GetKeyId()).ToString();
    ASSERT_TRUE(byAddress.count(strImported));
    EXPECT_EQ(FindJsonMember(*byAddress[strImported], "secret"),
              CJsonValue(EncodeHex(imported.begin(), imported.end())));
    EXPECT_EQ(FindJsonMember(*byAddress[strImported], "compressed"), CJsonValue(false));
    EXPECT_EQ(FindJsonMember(*byAddress[strImported], "time"), CJsonValue("2014-05-13T16:53:20Z"));
    ASSERT_TRUE(byAddress.count(strChange));
    EXPECT_EQ(FindJsonMember(*byAddress[strChange], "marker"), CJsonValue("change=1"));
    // Each comparison adds 0 or 1. The total must equal the pool size, so pool keys carry the
    // reserve marker and no other key does.
    size_t nReserve = 0;
    for (const auto& entry : byAddress)
        nReserve += FindJsonMember(*entry.second, "marker") == CJsonValue("reserve=1");
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(nReserve, wallet->setKeyPool.size());
    }

    // Dumped and imported into an empty wallet: the same keys, labels and times.
    const std::vector<std::pair<std::string, std::string>> vExpected = {
        {strLabelled, strLabel}, {strEmpty, ""}, {strImported, "old key"}};
    // The wallet is closed before its file is removed, and the one opened next starts without the
    // old keys, so those found later came from the dump.
    Close();
    boost::filesystem::remove(FilePath("wallet.dat"));
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    Install();
    ASSERT_TRUE(Call("importwallet", {dump.string()}).is_null());
    std::set<CKeyID> setImported;
    wallet->ListKeyIds(setImported);
    // Only inclusion is checked, so keys the new wallet has of its own do not matter.
    for (const CKeyID& id : setKeys)
        EXPECT_TRUE(setImported.count(id));
    for (const auto& e : vExpected)
        EXPECT_EQ(Call("getaccount", {e.first}), CJsonValue(e.second)) << e.first;
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->mapKeyMetadata[imported.GetPubKey().GetKeyId()].nCreateTime, 1400000000);
    // Pool and change keys come back without address-book entries.
    EXPECT_EQ(wallet->mapAddressBook.count(CBase58Address(strChange).GetDestination()), 0u);
}

// Writes a dump with the Python script, covering different time forms and word orders, adds broken
// lines, and checks the label and creation time that each imported key ends up with.
TEST_F(WalletRpcTest, ImportWalletReadsAnIndependentWriter)
{
    std::mt19937 rng(7);
    std::vector<std::string> vSecrets;
    for (int i = 0; i < 8; i++)
        vSecrets.push_back(RandomSecretHex(rng));
    const std::string strZero(64, '0');
    // [secret, compressed, time text, words after the time]
    const std::string spec =
        "[" + std::string("[\"") + vSecrets[0] +
        "\", true, \"2019-06-01T10:00:00Z\", [\"label=with%20space%25%e9\", \"#\", \"addr=x\"]]," +
        "[\"" + vSecrets[1] + "\", false, \"2019-06-01 10:00:00\", [\"label=\"]]," + "[\"" +
        vSecrets[2] + "\", true, \"2019-06-01\", []]," + "[\"" + vSecrets[3] +
        "\", true, \"01.06.2019 10:00:00\", [\"change=1\", \"label=x\"]]," + "[\"" + vSecrets[4] +
        "\", true, \"2019/06/01 10:00:00\", [\"label=x\", \"change=1\"]]," + "[\"" + vSecrets[5] +
        "\", true, \"\", [\"2019-06-01T10:00:00Z\", \"reserve=1\"]]," + "[\"" + vSecrets[6] +
        "\", true, \"2019-06-01T10:00:00Z\", [\"#\", \"label=hidden\"]]," + "[\"" + strZero +
        "\", true, \"2019-06-01T10:00:00Z\", [\"label=zero\"]]" + "]";
    const boost::filesystem::path file = home / "written.txt";
    // The spec travels as a single shell argument. The addresses come back in the order of the
    // spec, which is what lets the expectations below refer to them by index.
    const CJsonValue addresses =
        RunReference("write " + PrefixHex(PUBKEY_ADDRESS) + " " + PrefixHex(SECRET_KEY) + " " +
                     Quote(file) + " " + ShellQuote(spec));
    ASSERT_EQ(addresses.get_array().size(), 8u);
    // A single word, a key that is no key, an empty line and a comment are skipped too.
    {
        // Appending keeps the lines already written, and the leading newline keeps the first added
        // word from joining the last of them.
        std::ofstream f(file.string(), std::ios::app);
        f << "\nlonely\nnot-a-key 2019-06-01T10:00:00Z label=bad\n\n#comment\n";
    }

    // The wallet already holds keys, so the number imported is measured as a difference.
    std::set<CKeyID> setBefore;
    wallet->ListKeyIds(setBefore);
    ASSERT_TRUE(Call("importwallet", {file.string()}).is_null());
    // The words of a line are split at single spaces: a time with a space in it leaves only its
    // date as the time word, and an empty time word shifts the rest along.
    struct Expect
    {
        size_t i;
        bool fHasLabel;
        std::string label;
        int64_t nTime;  // 0: no known form
    };
    // The full form gives 1559383200, and the date alone gives 1559347200, ten hours earlier.
    // Dates with dots or slashes are not known without their clock part, so they give 0. Among the
    // words the later one wins: label after change=1 leaves a label, while change=1 after label
    // leaves none. Words after # are ignored, so row 6 has an empty label, not "hidden".
    const std::vector<Expect> expected = {
        {0, true, "with space%\xe9", 1559383200},
        {1, true, "", 1559347200},
        {2, true, "", 1559347200},
        {3, true, "x", 0},
        {4, false, "", 0},
        {5, false, "", 0},
        {6, true, "", 1559383200},
    };
    for (const Expect& e : expected) {
        const std::string strAddress = addresses.get_array()[e.i].get_str();
        const CTxDestination dest = CBase58Address(strAddress).GetDestination();
        // The command gives a secret only for a key the wallet holds, so this shows that the line
        // was imported.
        EXPECT_FALSE(Call("dumpprivkey", {strAddress}).get_str().empty()) << e.i;
        // Taken after the command and released at the end of each pass, so the test holds no lock
        // while a command runs.
        LOCK(wallet->cs_wallet);
        const auto it = wallet->mapAddressBook.find(dest);
        // An entry with an empty label differs from no entry at all: rows 1, 2 and 6 must have the
        // first, rows 4 and 5 the second.
        EXPECT_EQ(it != wallet->mapAddressBook.end(), e.fHasLabel) << e.i;
        if (e.fHasLabel && it != wallet->mapAddressBook.end()) {
            EXPECT_EQ(it->second, e.label) << e.i;
        }
        EXPECT_EQ(wallet->mapKeyMetadata[CKeyID(boost::get<CKeyID>(dest))].nCreateTime, e.nTime)
            << e.i;
    }
    // The zero key, the single word and the key that is no key were skipped without a stop.
    std::set<CKeyID> setAfter;
    wallet->ListKeyIds(setAfter);
    EXPECT_EQ(setAfter.size(), setBefore.size() + expected.size());
    // Importing the same file again succeeds too. Keys already held are passed over and noted in
    // the log, not treated as errors.
    ASSERT_TRUE(Call("importwallet", {file.string()}).is_null());
    EXPECT_NE(LogText().find("(key already present)"), std::string::npos);
}

// Covers where the two commands may write: over a link, at the wallet's own files under other
// names, and into a folder.
TEST_F(WalletRpcTest, DumpsAndBackupsStayOffTheWalletFiles)
{
    // A link at the target is replaced, not followed.
    const boost::filesystem::path victim = home / "victim.txt";
    {
        std::ofstream f(victim.string());
        f << "keep me\n";
    }
    const boost::filesystem::path link = home / "link.txt";
    boost::filesystem::create_symlink(victim, link);
    ASSERT_TRUE(Call("dumpwallet", {link.string()}).is_null());
    EXPECT_FALSE(boost::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(victim), "keep me\n");

    // The wallet file by another name, through a link or a relative path, is refused.
    const boost::filesystem::path walletLink = home / "wallet-link.dat";
    boost::filesystem::create_symlink(FilePath("wallet.dat"), walletLink);
    const std::string strSize =
        std::to_string(boost::filesystem::file_size(FilePath("wallet.dat")));
    // The data folder itself is in the list because a backup into a folder takes the wallet's
    // name, which there would be the live wallet. The last two are files of the database
    // environment. Each command refuses with its own code.
    for (const std::string& strDest :
         {walletLink.string(), (dataDir / "." / "wallet.dat").string(), dataDir.string(),
          (dataDir / "__db.001").string(), (dataDir / "db.log").string()}) {
        EXPECT_EQ(Failure("backupwallet", {strDest}).first, -4) << strDest;
        EXPECT_EQ(Failure("dumpwallet", {strDest}).first, -8) << strDest;
    }
    // The refusal comes before any replacement, so this link is still there, unlike the one above
    // that pointed to an ordinary file.
    EXPECT_TRUE(boost::filesystem::is_symlink(walletLink));

    // A folder receives a copy under the wallet's name, owner-only.
    const boost::filesystem::path folder = home / "backups";
    boost::filesystem::create_directories(folder);
    ASSERT_TRUE(Call("backupwallet", {folder.string()}).is_null());
    EXPECT_EQ(FileMode(folder / "wallet.dat"), 0600u);
    ASSERT_TRUE(Call("backupwallet", {(folder / "named.dat").string()}).is_null());
    EXPECT_TRUE(boost::filesystem::exists(folder / "named.dat"));
}

// Neither command takes the place of what is not a regular file: a FIFO or a socket at the
// destination is refused with the command's error and stays as it was, while a link is still
// replaced (the case above). A backup the disk fails to write answers -4 and leaves nothing.
TEST_F(WalletRpcTest, DumpsAndBackupsRefuseDestinationsThatAreNotFiles)
{
    const boost::filesystem::path fifo = home / "fifo";
    // A plain open for writing on a FIFO waits for a reader, so a command that opened it before
    // looking at its kind could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        boost::filesystem::path dest;
        mode_t nKind;
    };
    std::vector<Case> cases{{fifo, S_IFIFO}};
    // A socket's name must fit its address; a deep temporary folder leaves that case out.
    const boost::filesystem::path sock = home / "sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict comparison leaves room for the closing NUL: on Linux sun_path has 108 bytes, so a
    // path of up to 107 characters fits. The address was zeroed above, so the copied name stays
    // terminated.
    if (sock.string().size() < sizeof(addr.sun_path)) {
        std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // Binding creates the socket's entry in the file system, and closing the descriptor does
        // not remove it, so the case can use it afterwards.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
        cases.push_back({sock, S_IFSOCK});
    }

    // lstat describes the entry itself and does not follow a link, so a replaced entry would show
    // its new kind. A missing entry gives 0, which matches neither case.
    const auto kindOf = [](const boost::filesystem::path& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure("backupwallet", {c.dest.string()}),
                  std::make_pair(int64_t{-4}, std::string("Error: Wallet backup failed!")))
            << c.dest;
        EXPECT_EQ(Failure("dumpwallet", {c.dest.string()}),
                  std::make_pair(int64_t{-8}, std::string("Cannot open wallet dump file")))
            << c.dest;
        EXPECT_EQ(kindOf(c.dest), c.nKind) << c.dest;
    }

    CFaultyFileEnv env;
    // The scope refers to env and is declared after it, so it is destroyed first. It stays in
    // force to the end of the test.
    CScopedFileEnv scope(env);
    env.Arm(FileFault::RENAME_ERROR, "copy.dat");
    EXPECT_EQ(Failure("backupwallet", {(home / "copy.dat").string()}).first, -4);
    // Shows that the armed fault was really reached, so the error above came from the failed
    // rename and not from an earlier check.
    EXPECT_GT(env.Hits(), 0);
    EXPECT_FALSE(boost::filesystem::exists(home / "copy.dat"));
    env.Disarm();
    // The same destination works once the fault is gone, so the failed attempt left nothing that
    // blocks a later one.
    EXPECT_TRUE(Call("backupwallet", {(home / "copy.dat").string()}).is_null());
}

// Compares whole signatures, not just their validity. That works only because both signers derive
// the same nonce from the key and message; a random nonce would give a different signature each
// time.
TEST_F(WalletRpcTest, SignedMessagesMatchAnIndependentSigner)
{
    std::mt19937 rng(11);
    for (const bool fCompressed : {true, false}) {
        const std::string strSecretHex = RandomSecretHex(rng);
        const std::string strMessage = "Pay to the order of \xc3\xa9 %s";
        bool ok = false;
        // The message goes as hex, so its spaces, non-ASCII bytes and percent sign reach the
        // script unchanged by the shell.
        const std::string text = testtools::RunCommand(
            std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                "/test/rpc/msgsign_reference.py " + PrefixHex(PUBKEY_ADDRESS) + " " +
                PrefixHex(SCRIPT_ADDRESS) + " " + strSecretHex + " " + EncodeHex(strMessage),
            ok);
        ASSERT_TRUE(ok) << text;
        CJsonValue ref;
        ASSERT_TRUE(ReadJson(text, ref)) << text;
        const std::string strForm = fCompressed ? "compressed" : "uncompressed";

        CSecretKey key;
        const std::vector<unsigned char> vch = DecodeHex(strSecretHex);
        ASSERT_TRUE(key.SetSecret(vch.begin(), vch.end(), fCompressed));
        ASSERT_TRUE(
            Call("importprivkey", {CBase58Secret(key).ToString(), "signer", false}).is_null());
        // The address is taken from the reference, so finding the label under it shows that the
        // wallet derived the same address from the secret, in this compression form.
        const std::string strAddress = FindJsonMember(ref, "address_" + strForm).get_str();
        EXPECT_EQ(Call("getaccount", {strAddress}), CJsonValue("signer"));
        const std::string strSig = Call("signmessage", {strAddress, strMessage}).get_str();
        // A compact signature is 65 bytes, and base64 turns them into 22 groups of 4 characters,
        // which makes 88.
        EXPECT_EQ(strSig.size(), 88u);
        EXPECT_EQ(strSig, FindJsonMember(ref, "signature_" + strForm).get_str()) << strForm;
        // Importing it again changes only the label.
        ASSERT_TRUE(Call("importprivkey", {CBase58Secret(key).ToString(), "again"}).is_null());
        EXPECT_EQ(Call("getaccount", {strAddress}), CJsonValue("again"));
        EXPECT_EQ(Call("dumpprivkey", {strAddress}), CJsonValue(CBase58Secret(key).ToString()));
    }
}

// Compares a 2-of-3 script and its address with the Python builder's, then checks wallet addresses
// as keys, the size and key-count limits, and a script added by its hex.
TEST_F(WalletRpcTest, MultisigScriptsMatchAnIndependentBuilder)
{
    std::vector<std::string> vKeys;
    std::vector<std::string> vArgs;
    // Mixes compressed and uncompressed keys. Both builders get them in the same order, which
    // matters because the order of the keys is part of the script and so of its address.
    for (const bool fCompressed : {true, false, true}) {
        const CPubKey pubkey = NewKey(fCompressed).GetPubKey();
        vKeys.push_back(EncodeHex(pubkey.begin(), pubkey.end()));
    }
    const CJsonValue ref = RunReference("multisig " + PrefixHex(SCRIPT_ADDRESS) + " 2 " + vKeys[0] +
                                        " " + vKeys[1] + " " + vKeys[2]);
    const std::string strOwnAddress = Call("getnewaddress").get_str();
    CPubKey own;
    // An address carries only the hash of a key, so the full key is fetched here to build the
    // expected script by hand.
    ASSERT_TRUE(wallet->LookupPubKey(
        CKeyID(boost::get<CKeyID>(CBase58Address(strOwnAddress).GetDestination())), own));

    JsonArray keys;
    for (const std::string& k : vKeys)
        keys.push_back(k);
    const CJsonValue made = Call("createmultisig", {2, keys});
    EXPECT_EQ(made, JsonObj({{"address", FindJsonMember(ref, "address")},
                             {"redeemScript", FindJsonMember(ref, "redeemScript")}}));
    EXPECT_EQ(Call("addmultisigaddress", {2, keys, "shared"}), FindJsonMember(ref, "address"));
    EXPECT_EQ(Call("getaccount", {FindJsonMember(ref, "address")}), CJsonValue("shared"));

    // A wallet address stands for its full public key.
    const CJsonValue withOwn = Call("createmultisig", {1, JsonArray{strOwnAddress}});
    // The expected 1-of-1 script is OP_1 (51), one byte for the key's length, the key, OP_1 again
    // and OP_CHECKMULTISIG (ae). For a compressed key of 33 bytes the length byte is 21.
    EXPECT_EQ(
        FindJsonMember(withOwn, "redeemScript"),
        CJsonValue("51" +
                   EncodeHex(std::vector<unsigned char>{static_cast<unsigned char>(own.size())}) +
                   EncodeHex(own.begin(), own.end()) + "51ae"));

    // Past 520 bytes the wallet refuses what createmultisig still builds; past 16 keys neither.
    JsonArray eight, seventeen;
    for (int i = 0; i < 8; i++) {
        const CPubKey pubkey = NewKey(false).GetPubKey();
        eight.push_back(EncodeHex(pubkey.begin(), pubkey.end()));
    }
    for (int i = 0; i < 17; i++) {
        const CPubKey pubkey = NewKey(true).GetPubKey();
        seventeen.push_back(EncodeHex(pubkey.begin(), pubkey.end()));
    }
    // Each uncompressed key takes 65 bytes and a length byte, so eight take 528. The two counts
    // and the opcode add 3, giving 531 bytes, or twice that in hex digits.
    EXPECT_EQ(FindJsonMember(Call("createmultisig", {1, eight}), "redeemScript").get_str().size(),
              531u * 2);
    EXPECT_EQ(Failure("addmultisigaddress", {1, eight}),
              std::make_pair(int64_t(-1), std::string("AddCScript() failed")));
    // These keys are compressed and one more than sixteen. Both commands give -8 here, not the -1
    // of the script that is too long, so the two limits can be told apart.
    EXPECT_EQ(Failure("createmultisig", {1, seventeen}).first, -8);
    EXPECT_EQ(Failure("addmultisigaddress", {1, seventeen}).first, -8);
    // The hex 51 is a script of the single opcode OP_1, so the address returned must be the one
    // made from the hash of that one byte.
    EXPECT_EQ(Call("addredeemscript", {"51", "any"}).get_str(),
              CBase58Address(CTxDestination(CScriptID(CScript() << OP_1))).ToString());
}
