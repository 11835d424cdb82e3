// The details page read by Python's html.parser: escaped labels and notes read as text, the
// origin and amount lines of each kind, the maturity note, the debug part only with debug
// logging; and the status line of every state, instant locks included.
#include "qt/transactiondesc.h"

#include "qt/wallettxlistentry.h"
#include "support/command.h"
#include "support/history_wallet.h"
#include "util/logging.h"
#include "validation/mixingservices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using testsupport::HistoryWallet;

// Reports a lock for whatever transaction is asked about, with the votes and timeout the test has
// last set. The hash is ignored, so one object serves all the lock cases.
class LockRecords : public CMixingServices
{
public:
    int nVotes = 0;
    // Unix time after which the lock counts as timed out.
    int64_t nTimeout = 0;
    bool FindTransactionLock(const uint256&, int& nVoteCountRet,
                             int64_t& nTimeoutRet) const override
    {
        nVoteCountRet = nVotes;
        nTimeoutRet = nTimeout;
        return true;
    }
};

class DetailsTest : public ::testing::Test
{
public:
    HistoryWallet fixture;
    QTemporaryDir dir;

    void TearDown() override
    {
        // gtest makes a new fixture for each test, but these are globals of the whole process and
        // have to be put back by hand. Uninstalling the service matters most: the installed object
        // is a local of the test body and is already gone when this runs.
        fDebugLogging = false;
        nSwiftlockDepth = 10;
        g_mixingServices.Install(nullptr);
    }

    // Builds the page for one of the list rows into which a transaction is split. rowIndex is not
    // checked, so it must be below the number of rows the transaction yields.
    QString Html(const std::string& name, int rowIndex = 0)
    {
        // Both locks last to the end of the function, so wallet and chain cannot change between
        // the making of the rows and the page built from them.
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        const CWalletTx& wtx = fixture.Wtx(name);
        QList<WalletTxListEntry> rows = WalletTxListEntry::fromWalletTx(fixture.wallet.get(), wtx);
        return TransactionDesc::detailsHtml(fixture.wallet.get(), wtx, &rows[rowIndex], 0);
    }
    // What a reader sees of the page: its text, then a line "TAGS" with the elements opened.
    std::string Read(const QString& html)
    {
        const QString path = dir.filePath("page.html");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
        // Closing writes out the buffered data. The script run next is another process and would
        // otherwise see a short or empty file.
        file.close();
        bool ok = false;
        const std::string out = testtools::RunCommand(
            "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/html_text.py '" + path.toStdString() + "'",
            ok);
        // A failed run is reported but does not stop the test. The script's output is still
        // returned, so the text checks that follow will usually fail as well.
        EXPECT_TRUE(ok) << out;
        return out;
    }
    std::string Status(const std::string& name)
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        return TransactionDesc::statusText(fixture.wallet.get(), fixture.Wtx(name)).toStdString();
    }
};

TEST_F(DetailsTest, EscapedTextReadsAsText)
{
    {
        // The lock has its own block so that it is released before Html() runs. Html() takes
        // cs_main first, and asking for that while holding cs_wallet would reverse the order used
        // everywhere else here.
        LOCK(fixture.wallet->cs_wallet);
        // Markup, an ampersand and a line break in one note. It must come back from the parser
        // unchanged, which happens only if the page escapes the first two and turns the break into
        // an element.
        fixture.wallet->mapWallet.at(fixture.tx["receive"]).mapValue["message"] =
            "line one <i>\nline two & more";
    }
    const std::string page = Read(Html("receive"));
    const std::string addr = HistoryWallet::Address(fixture.kRecv);
    EXPECT_NE(page.find("From: unknown\n"), std::string::npos) << page;
    EXPECT_NE(
        page.find("To: " + addr + " (own address, label: " + HistoryWallet::LabelRecv() + ")\n"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("Message:\nline one <i>\nline two & more\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Credit: 10.00 TZX\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Net amount: +10.00 TZX\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Transaction ID: " + fixture.tx["receive"].ToString() + "-000\n"),
              std::string::npos)
        << page;
    // The only elements are the page's own: html, font, b, br, span.
    const std::string tags = page.substr(page.rfind("TAGS"));
    // An unescaped <i> from the message would be listed among the opened elements. The search is
    // by prefix, so an img element would be caught too.
    EXPECT_EQ(tags.find(" i"), std::string::npos) << tags;
    EXPECT_EQ(page.find("Debug information"), std::string::npos);
}

TEST_F(DetailsTest, LinesOfEachKind)
{
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        fixture.Add("unlabelled",
                    HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kChange), COIN}}, 400),
                    uint256());
    }
    struct Case
    {
        const char* name;
        // A trailing newline in these strings pins the end of the line, so an unexpected addition
        // such as a maturity note would fail the check.
        std::vector<std::string> present;
        // These are mostly bare line beginnings, so the line is ruled out whatever value it would
        // carry.
        std::vector<std::string> absent;
    };
    const std::string foreign2 = HistoryWallet::Address(fixture.kForeign2);
    // In the "self" case the fee stands apart from the debit: -2.00 + 2.00 - 0.02 gives the net
    // amount of -0.02.
    const std::vector<Case> cases = {
        // No address-book entry: no From and no To line.
        {"unlabelled", {"Credit: 1.00 TZX"}, {"From:", "To:"}},
        {"multisig", {"From: Alice\n"}, {"To:"}},
        // A payment to self: totals and the fee, no per-output lines.
        {"self",
         {"Total debit: -2.00 TZX\n", "Total credit: 2.00 TZX\n", "Transaction fee: -0.02 TZX\n",
          "Net amount: -0.02 TZX\n"},
         {"To:", "Debit: -2.00"}},
        {"sendtwo",
         {"To: " + HistoryWallet::LabelForeign2() + " " + foreign2 + "\nDebit: -2.00 TZX\n",
          "Transaction fee: -0.999 TZX\n"},
         {"Total debit"}},
        {"coinstake_mature", {"Source: Generated\n", "Generated coins must mature 60 blocks"}, {}},
        {"coinbase_orphan", {"Credit: (not accepted)\n"}, {}},
        // Five deep: six blocks to the depth at which the pool takes its spend.
        {"coinbase_immature", {"Credit: 50.00 TZX (matures in 6 more block(s))\n"}, {}},
    };
    for (const Case& c : cases) {
        const std::string page = Read(Html(c.name));
        for (const std::string& s : c.present)
            EXPECT_NE(page.find(s), std::string::npos) << c.name << ": " << s << "\n" << page;
        for (const std::string& s : c.absent)
            EXPECT_EQ(page.find(s), std::string::npos) << c.name << ": " << s << "\n" << page;
    }
}

TEST_F(DetailsTest, DebugPartOnlyWithDebugLogging)
{
    // Set before the page is built, since the flag decides what goes into it. TearDown clears it
    // again.
    fDebugLogging = true;
    const std::string page = Read(Html("send"));
    EXPECT_NE(page.find("Debug information"), std::string::npos);
    EXPECT_NE(page.find("Transaction:\nCTransaction"), std::string::npos) << page;
    // The spent output, found through the chain: its address and amount.
    EXPECT_NE(page.find(HistoryWallet::LabelRecv() + " " + HistoryWallet::Address(fixture.kRecv) +
                        " Amount=10.00 TZX IsMine=true IsWatchOnly=false"),
              std::string::npos)
        << page;
}

TEST_F(DetailsTest, StatusLineOfEveryState)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"receive", "19 confirmations"},  {"confirming", "8/unconfirmed"},
        {"unconfirmed", "0/unconfirmed"}, {"offline", "0/offline"},
        {"conflicted", "conflicted"},     {"openblock", "Open for 50 more block(s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Status(c.first), c.second) << c.first;
    // Offline only while in no block.
    {
        // With a request count of 0 a transaction in no block would read as offline. This one has
        // 8 confirmations, so its status must not change.
        LOCK(fixture.wallet->cs_wallet);
        fixture.wallet->mapRequestCount[fixture.tx["confirming"]] = 0;
    }
    EXPECT_EQ(Status("confirming"), "8/unconfirmed");
    // rfind() from position 0 tests for a prefix. The date that follows depends on locale and time
    // zone and is left out.
    EXPECT_EQ(Status("opendate").rfind("Open until ", 0), 0u);

    LockRecords locks;
    // Comes after the plain cases because from here on every transaction appears to have a lock.
    g_mixingServices.Install(&locks);
    struct LockCase
    {
        const char* name;
        int votes;
        bool timedOut;
        // Confirmations that a verified lock is worth. With 20 votes and depth 10, a transaction
        // with none of its own shows "10 confirmations"; at depth 0 it shows "0/confirmed". With
        // 12 votes the lock is still in progress and adds nothing.
        int depth;
        const char* status;
    };
    const std::vector<LockCase> lockCases = {
        {"unconfirmed", 20, false, 10, "10 confirmations (verified via swiftlock)"},
        {"unconfirmed", 20, false, 0, "0/confirmed (verified via swiftlock)"},
        {"offline", 20, false, 0, "0/offline (verified via swiftlock)"},
        {"unconfirmed", 12, false, 10,
         "0/confirmed (Swiftlock verification in progress - 12 of 30 signatures )"},
        {"receive", 12, false, 10,
         "19 confirmations (Swiftlock verification in progress - 12 of 30 signatures)"},
        {"unconfirmed", 12, true, 10, "0/confirmed (Swiftlock verification failed)"},
        {"receive", 12, true, 10, "19 confirmations"},
    };
    for (const LockCase& c : lockCases) {
        locks.nVotes = c.votes;
        // 1 is a second after the epoch and so long past, while an hour from now cannot run out
        // during the test. After a timeout, the unconfirmed transaction reports the failure and
        // the one with 19 confirmations drops the lock note.
        locks.nTimeout = c.timedOut ? 1 : GetUnixTime() + 3600;
        nSwiftlockDepth = c.depth;
        EXPECT_EQ(Status(c.name), c.status) << c.name << " " << c.votes << " " << c.depth;
    }
}

}  // namespace
