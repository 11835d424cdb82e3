// Signed alerts from the scripted peer: a fresh key made by the reference script for each test
// (peer_script.py, python3-ecdsa), installed as the alert key. What the status warnings show,
// cancellation, expiry, the reserved number, relay once per peer, and "-alertnotify" never
// handing the alert's text to the shell's parser.
#include <boost/filesystem.hpp>

#include <fstream>
#include <map>

#include "protocol_fixture.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/timedata.h"

namespace {

class AlertTest : public ProtocolTest
{
protected:
    // Signs the specs (id,cancel,minver,maxver,priority,expires_in,status) with a new key,
    // installs the key and gives the alert bodies by id.
    std::map<int, std::vector<unsigned char>> SignAlerts(const std::vector<std::string>& vSpecs)
    {
        std::string strArgs = ScriptPath() + " alerts " + std::to_string(GetPeerAdjustedTime());
        for (std::string s : vSpecs) {
            for (size_t i = 0; (i = s.find('\'', i)) != std::string::npos; i += 4)
                s.replace(i, 1, "'\\''");
            strArgs += " '" + s + "'";
        }
        std::istringstream lines(RunPython(strArgs));
        std::map<int, std::vector<unsigned char>> mapBodies;
        std::string strKind, strValue;
        while (lines >> strKind) {
            if (strKind == "key") {
                lines >> strValue;
                SetAlertKeyForTests(DecodeHex(strValue));
            } else {
                int nID;
                lines >> nID >> strValue;
                mapBodies[nID] = DecodeHex(strValue);
            }
        }
        return mapBodies;
    }

    static CAlert Read(const std::vector<unsigned char>& vBody)
    {
        CDataStream ss(vBody.begin(), vBody.end(), SerTypeNetwork, ProtocolVersion);
        CAlert alert;
        ss >> alert;
        return alert;
    }

    // A peer through the handshake, its queue emptied.
    CNode* ReadyPeer()
    {
        CNode* pnode = NewPeer();
        Receive(pnode, Frames({Version()}));
        (void)Sent(pnode);
        return pnode;
    }

    static std::string Payload(const std::vector<unsigned char>& v)
    {
        return "alert:" + EncodeHex(v);
    }
};

TEST_F(AlertTest, AnAlertIsShownAndALaterOneCancelsIt)
{
    auto bodies = SignAlerts(
        {"5,0,0,999999,1001,600,Upgrade now: version 2.2", "6,5,0,999999,900,600,Fixed; carry on"});
    CNode* pnode = ReadyPeer();
    CNode* pother = ReadyPeer();
    Receive(pnode, Frames({Payload(bodies[5])}));
    EXPECT_EQ(GetWarnings("statusbar"), "Upgrade now: version 2.2");
    EXPECT_EQ(GetWarnings("rpc"), "Upgrade now: version 2.2");  // priority above 1000
    EXPECT_EQ(Score(pnode), 0);
    // Relayed to the other peer, not back to the sender.
    EXPECT_TRUE(SentCommand(Sent(pother), "alert"));
    EXPECT_FALSE(SentCommand(Sent(pnode), "alert"));

    const uint256 hash5 = Read(bodies[5]).GetHash();
    EXPECT_FALSE(CAlert::FindByHash(hash5).IsNull());
    Receive(pother, Frames({Payload(bodies[6])}));
    EXPECT_TRUE(CAlert::FindByHash(hash5).IsNull());
    EXPECT_EQ(GetWarnings("statusbar"), "Fixed; carry on");
    EXPECT_EQ(GetWarnings("rpc"), "");  // priority 900: no safe mode

    // The cancelled alert coming again is refused: 10 points to a peer that has not seen it.
    CNode* pthird = ReadyPeer();
    Receive(pthird, Frames({Payload(bodies[5])}));
    EXPECT_EQ(Score(pthird), 10);
    EXPECT_EQ(GetWarnings("statusbar"), "Fixed; carry on");
}

TEST_F(AlertTest, RefusedAlertsCostTenPointsAndChangeNothing)
{
    const std::string strCompromised = "URGENT: Alert key compromised, upgrade required";
    auto bodies = SignAlerts({
        "7,0,0,999999,2000,-10,Expired already",
        "2147483647,2147483646,0,2147483647,2147483647,600," + strCompromised,
        "8,0,95606,999999,3000,600,For newer nodes only",
    });
    struct Case
    {
        int nID;
        bool fStored;
    };
    for (const Case& c : {Case{7, false}, Case{2147483647, false}, Case{8, true}}) {
        CNode* pnode = ReadyPeer();
        Receive(pnode, Frames({Payload(bodies[c.nID])}));
        EXPECT_EQ(Score(pnode), c.fStored ? 0 : 10) << c.nID;
        EXPECT_EQ(!CAlert::FindByHash(Read(bodies[c.nID]).GetHash()).IsNull(), c.fStored) << c.nID;
        EXPECT_EQ(GetWarnings("statusbar"), "") << c.nID;
    }

    // A signature by another key.
    auto other = SignAlerts({"9,0,0,999999,2000,600,Not ours"});
    SignAlerts({"1,0,0,1,1,1,x"});
    CNode* pnode = ReadyPeer();
    Receive(pnode, Frames({Payload(other[9])}));
    EXPECT_EQ(Score(pnode), 10);
    EXPECT_EQ(GetWarnings("statusbar"), "");
}

TEST_F(AlertTest, RelayToOnePeerHappensOnce)
{
    auto bodies = SignAlerts({"11,0,0,999999,10,600,Once"});
    CAlert alert = Read(bodies[11]);
    ASSERT_TRUE(alert.HandleAlert(false));
    CNode* pnew = NewPeer();
    EXPECT_FALSE(alert.RelayToPeer(pnew));  // no "version" yet
    Receive(pnew, Frames({Version()}));     // stored alerts are offered at the handshake
    const auto vSent = Sent(pnew);
    ASSERT_TRUE(SentCommand(vSent, "alert"));
    for (const auto& m : vSent)
        if (m.first == "alert") {
            EXPECT_EQ(m.second, bodies[11]);
        }
    EXPECT_FALSE(alert.RelayToPeer(pnew));
    EXPECT_FALSE(SentCommand(Sent(pnew), "alert"));
    EXPECT_NE(alert.ToString().find("    strStatusBar = \"Once\"\n)\n"), std::string::npos);
}

TEST_F(AlertTest, NotifyCommandGetsTheTextWithoutTheShellParsingIt)
{
    // The operator's own path keeps every character, "-" included, whatever the temp folder is.
    const boost::filesystem::path out = home / "alert-notified.txt";
    // The command runs in the test's home, so a text that escaped would touch this bare name
    // there: a name of kept characters only, unlike a path under the temp folder, which may hold
    // characters the text loses.
    const std::string strVictim = "pelmoraalertran";
    const boost::filesystem::path victim = home / strVictim;
    const std::string strText =
        "Halt; touch " + strVictim + " $(touch " + strVictim + ") 'it`s' \"over\" -f";
    auto bodies = SignAlerts({"12,0,0,999999,10,600," + strText});
    // The operator's template quotes %s, as the usual examples do.
    Parse({"-datadir=" + (home / "data").string(),
           "-alertnotify=cd '" + home.string() + "' && echo '%s' >> " + out.string()});
    CAlert alert = Read(bodies[12]);
    ASSERT_TRUE(alert.HandleAlert(false));
    std::ifstream file(out.string());
    std::string strLine, strAll;
    int nLines = 0;
    while (std::getline(file, strLine)) {
        strAll = strLine;
        nLines++;
    }
    EXPECT_EQ(nLines, 1);
    EXPECT_EQ(strAll, "Halt; touch " + strVictim + " touch " + strVictim + " its over f");
    EXPECT_FALSE(boost::filesystem::exists(victim));
    Parse({"-datadir=" + (home / "data").string()});
}

TEST(AlertNotifyCommandTest, TheReferenceFollowsTheTemplatesQuoting)
{
    const std::pair<std::string, std::string> cases[] = {
        {"notify %s", "notify \"$PELMORA_ALERT\""},
        {"notify '%s'", "notify ''\"$PELMORA_ALERT\"''"},
        {"notify \"%s\"", "notify \"${PELMORA_ALERT}\""},
        {"a '%s' b %s \"x %s\"",
         "a ''\"$PELMORA_ALERT\"'' b \"$PELMORA_ALERT\" \"x ${PELMORA_ALERT}\""},
        {"echo \\'%s", "echo \\'\"$PELMORA_ALERT\""},
        {"no marker", "no marker"},
        {"100%", "100%"},
        {"cd /tmp/a-b~c && notify %s >> ./x-y.log",
         "cd /tmp/a-b~c && notify \"$PELMORA_ALERT\" >> ./x-y.log"},
    };
    for (const auto& [strTemplate, strExpected] : cases)
        EXPECT_EQ(AlertNotifyCommand(strTemplate), strExpected) << strTemplate;
    EXPECT_EQ(AlertNotifyText("a'b;c$(d)`e` \"f\"\n"), "ab;cde f");
}

}  // namespace
