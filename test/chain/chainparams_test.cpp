// Chain parameters of both networks: the genesis block against an independent byte layout made
// by test/chain/chain_reference.py (hashlib), the values of each network, the seeds, the
// network choice from "-testnet" and the log lines written before the data directory is known.
#include "chain/chainparams.h"

#include "support/key_test_util.h"
#include "support/scratch_home.h"

#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace {

// The reference's output as "key value" pairs, one per line.
std::map<std::string, std::string> RunChainReference(const std::string& strArgs)
{
    bool fOk = false;
    const std::string strCommand =
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/chain/chain_reference.py " + strArgs;
    // A failed run is reported but does not stop the caller, which then sees whatever output there
    // was.
    const std::string strOut = keytest::RunCommand(strCommand, fOk);
    EXPECT_TRUE(fOk) << "the reference needs /usr/bin/python3: " << strCommand;
    std::map<std::string, std::string> mapOut;
    std::istringstream in(strOut);
    // The key ends at the first blank and the value is the rest of the line, inner spaces
    // included. Skipping blanks also skips newlines, so a key without a value is harmless only on
    // the last line.
    for (std::string strKey, strValue; in >> strKey;) {
        std::getline(in >> std::ws, strValue);
        mapOut[strKey] = strValue;
    }
    return mapOut;
}

// Serialises in network form, so the hex can be compared byte for byte with the layout the
// reference builds.
std::string BlockHex(const CBlock& block)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << block;
    return EncodeHex(ss.begin(), ss.end());
}

// Leaves the main network selected, so a call also changes what GetCurrentParams returns
// afterwards.
const CChainParams& MainParams()
{
    SelectChainParams(NETWORK_MAIN);
    return GetCurrentParams();
}

// Switches to the test network just long enough to take the reference, then back to main. The
// reference stays usable because each network has a parameter object of its own that outlives the
// selection, so callers can hold both networks side by side.
const CChainParams& TestParams()
{
    SelectChainParams(NETWORK_TEST);
    const CChainParams& params = GetCurrentParams();
    SelectChainParams(NETWORK_MAIN);
    return params;
}

}  // namespace

TEST(ChainParamsTest, GenesisBlockMatchesIndependentLayout)
{
    const std::string strAlertKey = EncodeHex(MainParams().AlertKey());
    // The main network's alert key is an input to the reference's layout, so the block also pins
    // that key.
    std::map<std::string, std::string> ref = RunChainReference("genesis " + strAlertKey);

    const CBlock genesis = BuildGenesisBlock(100000000);
    // A key the reference did not print reads as an empty string from the map, so missing output
    // fails the comparison instead of passing unnoticed.
    EXPECT_EQ(BlockHex(genesis), ref["block"]);
    EXPECT_EQ(genesis.GetHash().ToString(), ref["hash"]);
    EXPECT_EQ(genesis.hashMerkleRoot.ToString(), ref["merkle"]);
    EXPECT_EQ(genesis.GetHash(), uint256(EXPECTED_GENESIS_HASH));
    EXPECT_EQ(genesis.hashMerkleRoot, uint256(EXPECTED_GENESIS_MERKLE_ROOT));
    // With one transaction the root is that transaction's id.
    ASSERT_EQ(genesis.vtx.size(), 1u);
    EXPECT_EQ(genesis.hashMerkleRoot, genesis.vtx[0].GetHash());
    EXPECT_TRUE(genesis.vtx[0].IsCoinbaseTx());

    // Both networks carry this same block, although the test network has no alert key.
    for (const CChainParams* pParams : {&MainParams(), &TestParams()}) {
        EXPECT_EQ(BlockHex(pParams->GetGenesisBlock()), ref["block"]);
        EXPECT_EQ(pParams->HashGenesisBlock(), uint256(EXPECTED_GENESIS_HASH));
        EXPECT_EQ(pParams->GetGenesisBlock().GetHash(), pParams->HashGenesisBlock());
    }
    EXPECT_TRUE(TestParams().AlertKey().empty());
}

TEST(ChainParamsTest, GenesisRewardIsTheBuildersArgument)
{
    const CBlock genesis = BuildGenesisBlock(5);
    ASSERT_EQ(genesis.vtx.size(), 1u);
    ASSERT_EQ(genesis.vtx[0].vout.size(), 1u);
    EXPECT_EQ(genesis.vtx[0].vout[0].nValue, 5);
    // The reward is part of the coinbase, so another amount changes the transaction id and with it
    // the root.
    EXPECT_NE(genesis.hashMerkleRoot, uint256(EXPECTED_GENESIS_MERKLE_ROOT));
    EXPECT_EQ(genesis.hashMerkleRoot, genesis.vtx[0].GetHash());
}

TEST(ChainParamsTest, TargetLimits)
{
    const CChainParams& main = MainParams();
    const CChainParams& test = TestParams();
    EXPECT_EQ(main.WorkLimit(), ~uint256() >> 24);
    EXPECT_EQ(main.StakeLimit(), ~uint256() >> 20);
    // Shifting by 24 leaves 29 bytes of ff. A leading ff would set the sign bit of the compact
    // form, so a zero byte goes in front: size 30 (0x1e) and mantissa 00ffff. The test network's
    // 30 bytes give 0x1f in the same way.
    EXPECT_EQ(main.WorkLimit().EncodeCompact(), 0x1e00ffffu);
    // The shared genesis block carries the main network's limit, not the easier one of the test
    // network.
    EXPECT_EQ(main.WorkLimit().EncodeCompact(), main.GetGenesisBlock().nBits);
    EXPECT_EQ(test.WorkLimit(), ~uint256() >> 16);
    EXPECT_EQ(test.StakeLimit(), ~uint256() >> 16);
    EXPECT_EQ(test.WorkLimit().EncodeCompact(), 0x1f00ffffu);
}

TEST(ChainParamsTest, NetworkValues)
{
    using Text = std::string;
    using Params = const CChainParams&;
    // Builds a row's getter for one prefix type. The inner lambda copies type because it is called
    // long after this one has returned. Hex text covers one-byte and four-byte prefixes alike: 73
    // becomes "49", 97 becomes "61".
    auto prefix = [](Base58Type type) {
        return [type](Params p) { return EncodeHex(p.Base58Prefix(type)); };
    };
    // Every value is turned into text so that ports, byte strings and flags fit one table.
    // std::function is needed because each lambda has a type of its own.
    const struct
    {
        const char* pszName;
        std::function<Text(Params)> value;
        Text strMain;
        Text strTest;
    } rows[] = {
        {"message start",
         [](Params p) { return EncodeHex(p.MessageStart(), p.MessageStart() + 4, true); },
         "c8 e1 d5 ec", "2f ca 4e 3e"},
        {"peer port", [](Params p) { return std::to_string(p.P2PPort()); }, "20000", "27170"},
        {"RPC port", [](Params p) { return std::to_string(p.RpcPort()); }, "20001", "27171"},
        {"data subfolder", [](Params p) { return p.NetworkDir(); }, "", "testnet"},
        {"last proof-of-work height", [](Params p) { return std::to_string(p.LastWorkHeight()); },
         "30000", "2147483647"},
        {"mixing pool size", [](Params p) { return std::to_string(p.MixingPoolSize()); }, "3", "3"},
        {"network kind", [](Params p) { return std::to_string(p.GetNetworkKind()); }, "0", "1"},
        {"RPC password required",
         [](Params p) { return Text(p.IsRpcPasswordRequired() ? "yes" : "no"); }, "yes", "yes"},
        {"DNS seeds", [](Params p) { return std::to_string(p.DnsSeeds().size()); }, "3", "0"},
        {"seed addresses", [](Params p) { return std::to_string(p.GetFixedSeeds().size()); }, "4",
         "0"},
        {"alert key bytes", [](Params p) { return std::to_string(p.AlertKey().size()); }, "65",
         "0"},
        {"pubkey address prefix (73, 97)", prefix(PUBKEY_ADDRESS), "49", "61"},
        {"script address prefix (5, 196)", prefix(SCRIPT_ADDRESS), "05", "c4"},
        {"secret key prefix (178, 239)", prefix(SECRET_KEY), "b2", "ef"},
        {"carried prefix (40)", prefix(CARRIED_PREFIX), "28", "28"},
        {"extended public key", prefix(EXT_PUBLIC_KEY), "0488b21e", "043587cf"},
        {"extended secret key", prefix(EXT_SECRET_KEY), "0488ade4", "04358394"},
    };
    // The network is selected anew for each value, and the row's name in the message tells which
    // entry failed.
    for (const auto& row : rows) {
        EXPECT_EQ(row.value(MainParams()), row.strMain) << row.pszName;
        EXPECT_EQ(row.value(TestParams()), row.strTest) << row.pszName;
    }
}

TEST(ChainParamsTest, AlertKeyIsAnUncompressedCurvePoint)
{
    const std::vector<unsigned char>& vchKey = MainParams().AlertKey();
    // One format byte, 0x04, and two coordinates of 32 bytes. The size must be asserted before the
    // first byte is read.
    ASSERT_EQ(vchKey.size(), 65u);
    EXPECT_EQ(vchKey[0], 0x04);
    EXPECT_EQ(RunChainReference("pubkey " + EncodeHex(vchKey)).count("on-curve"), 1u);
    // The reference does refuse a point off the curve.
    std::vector<unsigned char> vchBad = vchKey;
    // The last byte belongs to y, so x stays the same while y no longer fits it. This shows that
    // the on-curve answer above is a real check.
    vchBad.back() ^= 1;
    EXPECT_EQ(RunChainReference("pubkey " + EncodeHex(vchBad)).count("off-curve"), 1u);
}

TEST(ChainParamsTest, CollateralAddressesAreValidOnTheirNetwork)
{
    // Each network has its own, under its own public-key prefix: the main network's address
    // read with the test prefixes would be invalid.
    for (const CChainParams* pParams : {&MainParams(), &TestParams()}) {
        const std::string& strAddress = pParams->MixingCollateralAddress();
        EXPECT_EQ(strAddress.size(), 34u);
        std::map<std::string, std::string> ref = RunChainReference("address " + strAddress);
        // The reference keys its answer by the prefix in decimal, so the main network looks for
        // "73" and the test network for "97". The value is the 20-byte key id as 40 hex digits.
        const std::string strPrefix = std::to_string(pParams->Base58Prefix(PUBKEY_ADDRESS)[0]);
        ASSERT_EQ(ref.count(strPrefix), 1u) << strAddress;
        EXPECT_EQ(ref[strPrefix].size(), 40u) << "a 20-byte key id";
    }
    EXPECT_NE(MainParams().MixingCollateralAddress(), TestParams().MixingCollateralAddress());
    // The reference refuses a broken checksum.
    std::string strBroken = MainParams().MixingCollateralAddress();
    // The replacement always differs from the old character, and both 2 and 3 belong to the base58
    // alphabet. The address is therefore refused for its checksum and not for a bad character.
    strBroken.back() = strBroken.back() == '2' ? '3' : '2';
    EXPECT_EQ(RunChainReference("address " + strBroken).count("invalid"), 1u);
}

TEST(ChainParamsTest, SeedsAreLoopbackRecords)
{
    // Seeding must never reach past this machine: every built-in seed is in 127.0.0.0/8.
    const CChainParams& main = MainParams();
    ASSERT_EQ(main.DnsSeeds().size(), 3u);
    // Two of the three hosts share the name "net1", so names are not unique and the order matters.
    const char* const ppszNames[] = {"net0", "net1", "net1"};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(main.DnsSeeds()[i].name, ppszNames[i]);
        EXPECT_EQ(main.DnsSeeds()[i].host.rfind("127.", 0), 0u) << main.DnsSeeds()[i].host;
    }
    // The prefix of an IPv4 address mapped into IPv6. The four IPv4 bytes follow it, so addr[12]
    // is the first number of the address.
    const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    ASSERT_EQ(main.GetFixedSeeds().size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        const CSeedRecord& record = main.GetFixedSeeds()[i];
        EXPECT_EQ(std::memcmp(record.addr, mapped, sizeof(mapped)), 0) << i;
        EXPECT_EQ(record.addr[12], 127) << i;
        // The port is stored low byte first: 12700 is 0x319c, so the bytes are 9c and 31.
        EXPECT_EQ(record.port[0] | record.port[1] << 8, 12700) << i;
    }
}

TEST(ChainParamsTest, UnknownNetworkStopsTheProgram)
{
    // The table above shows the kinds 0 and 1, so 2 names no network. A death test runs in a child
    // process, which leaves the selection here untouched.
    EXPECT_DEATH(SelectChainParams(static_cast<ChainNetwork>(2)), "Unimplemented network");
}

// In a fresh copy of this program: the parameters were built during static initialisation and
// their log lines held until the data directory was known.
TEST(ChainParamsStartTest, BuiltBeforeMainWithLogLinesHeld)
{
    // This style starts the program again for the child, so static initialisation really happens
    // afresh. A plain fork would inherit the network and log state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string strHash = uint256(EXPECTED_GENESIS_HASH).ToString();
    const std::string strRoot = uint256(EXPECTED_GENESIS_MERKLE_ROOT).ToString();
    // The main pair comes twice because building the test network's parameters logs it as well
    // before their own pair. The last line is written by the child once the log is open.
    const std::string strExpected =
        "genesis.hashGenesisBlock == " + strHash + "\ngenesis.hashMerkleRoot == " + strRoot +
        "\ngenesis.hashGenesisBlock == " + strHash + "\ngenesis.hashMerkleRoot == " + strRoot +
        "\ntestnet.hashGenesisBlock == " + strHash + "\ntestnet.hashMerkleRoot == " + strRoot +
        "\nlater\n";
    const auto child = [&strExpected]() {
        // Nothing has selected a network in this process yet.
        const bool fMain = GetCurrentParams().GetNetworkKind() == NETWORK_MAIN;
        const boost::filesystem::path dir =
            boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("pelmora-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        // Kept in a variable because argv holds only a pointer into it.
        const std::string strDataDir = "-datadir=" + dir.string();
        const char* argv[] = {"pelmora-test", strDataDir.c_str()};
        ParseCommandLine(2, argv);
        // From here the data directory is known, so the held lines must reach the log ahead of
        // "later".
        LoadConfigFile();
        WriteToDebugLog("later\n");
        std::ifstream stream((dir / "debug.log").string(), std::ios::binary);
        const std::string strLog((std::istreambuf_iterator<char>(stream)),
                                 std::istreambuf_iterator<char>());
        // Removed before the result is judged, since _Exit skips destructors and other cleanup.
        // The separate codes 2 and 3 tell a wrong network from a wrong log.
        boost::filesystem::remove_all(dir);
        if (!fMain)
            std::_Exit(2);
        if (strLog != strExpected) {
            fprintf(stderr, "log: [%s]\n", strLog.c_str());
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    // The empty pattern accepts any error output; the exit code alone decides.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

class ChainParamsOptionTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        // The selection is global to the process, so it is set here and put back in TearDown,
        // whichever network a test leaves behind.
        SelectChainParams(NETWORK_MAIN);
    }
    void TearDown() override
    {
        SelectChainParams(NETWORK_MAIN);
        ScratchHomeTest::TearDown();
    }

    // Start-up as the program does it, with the network chosen by the chain parameters.
    static void StartUp(const std::vector<std::string>& vArgs)
    {
        Parse(vArgs);
        // The network has to be chosen between these two calls: it depends on the parsed options,
        // and the config file is looked up in a data directory that may include the network's
        // subfolder.
        SelectNetworkFromArgs();
        LoadConfigFile();
    }
};

TEST_F(ChainParamsOptionTest, TestnetOptionSelectsTheTestNetwork)
{
    StartUp({"-testnet"});
    const CChainParams& params = GetCurrentParams();
    EXPECT_EQ(params.GetNetworkKind(), NETWORK_TEST);
    EXPECT_EQ(params.P2PPort(), 27170);
    EXPECT_EQ(params.RpcPort(), 27171);
    EXPECT_EQ(params.NetworkDir(), "testnet");
    EXPECT_TRUE(params.DnsSeeds().empty());
    EXPECT_TRUE(params.GetFixedSeeds().empty());
    EXPECT_EQ(params.LastWorkHeight(), INT_MAX);
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir() / "testnet");

    // The empty string stands for no option at all and is turned into an empty list below. An
    // explicit "-testnet=0" must give the same result.
    for (const char* pszArgs : {"", "-testnet=0"}) {
        // The test network's path was resolved above, so the cached directory has to go before the
        // next start.
        ClearDataDirCache();
        Parse(pszArgs[0] ? std::vector<std::string>{pszArgs} : std::vector<std::string>{});
        EXPECT_TRUE(SelectNetworkFromArgs());
        EXPECT_EQ(GetCurrentParams().GetNetworkKind(), NETWORK_MAIN) << pszArgs;
        EXPECT_EQ(GetCurrentParams().P2PPort(), 20000) << pszArgs;
        // The main network hands over no subfolder.
        EXPECT_EQ(ResolveDataDir(true), DefaultDataDir()) << pszArgs;
    }
    // Each selection hands its network's subfolder over, also straight after another.
    SelectChainParams(NETWORK_TEST);
    // The cache is not cleared by hand here, so the selection alone must change the resolved path.
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir() / "testnet");
    SelectChainParams(NETWORK_MAIN);
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir());
}

TEST_F(ChainParamsOptionTest, FreshParametersLogGenesisLinesOnceTheLogOpens)
{
    {
        // Built directly, without selecting it. Its lines have no log to go to yet and must
        // survive the end of this object.
        const CTestNetParams params;
        EXPECT_EQ(params.HashGenesisBlock(), uint256(EXPECTED_GENESIS_HASH));
    }
    // Building parameters must not create the data directory, not even for the lines it wants to
    // log.
    EXPECT_FALSE(boost::filesystem::exists(home / ".local"));
    StartUp({});
    WriteToDebugLog("opened\n");
    const std::string strHash = uint256(EXPECTED_GENESIS_HASH).ToString();
    const std::string strRoot = uint256(EXPECTED_GENESIS_MERKLE_ROOT).ToString();
    // One object gives one main pair and one test pair, in that order. The held lines come before
    // "opened" because they were logged first.
    EXPECT_EQ(ReadFile(DefaultDataDir() / "debug.log"),
              "genesis.hashGenesisBlock == " + strHash + "\ngenesis.hashMerkleRoot == " + strRoot +
                  "\ntestnet.hashGenesisBlock == " + strHash +
                  "\ntestnet.hashMerkleRoot == " + strRoot + "\nopened\n");
}
