// The add-masternode dialog's append to masternode.conf as a table of files (none yet, no final
// line end, CRLF lines, the "-mnconf" path), read back by the list's reader and by awk's word
// count; the refused fields; a failed write that adds nothing; the template dialog's escaping and
// fresh RPC login.
#include "qt/addeditvertex.h"
#include "qt/vertexconfigdialog.h"

#include "chain/base58check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/masternodeconf.h"
#include "platform/fileenv.h"
#include "qt/qt_harness.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "walletpages_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>

namespace {

using pagetest::Child;
using pagetest::Click;

// 64 hex digits, the full length of a transaction id; the refusal cases cut it to 63.
const char* const TXID = "2c8b3c6ab8e1e8b1a1e5fb3b0b8aaf4a7c62f31de4b9f3fd0b8a5f4c1e2d3a4b";

// Gives each test an empty masternode list, a data folder under the scratch home and a freshly
// generated key. Add() drives the real dialog through its widgets, so the tests see what a user's
// typing and click lead to.
class AddMasternodeTest : public ScratchHomeTest
{
public:
    // As a member it exists before SetUp() generates a key and lasts until after TearDown().
    KeyContextsHandle keyContexts;
    std::string strKey;

    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        boost::filesystem::create_directories(home / "data");
        Parse({"-datadir=" + (home / "data").string()});
        // Follows Parse() so that the data folder is worked out again from the new "-datadir".
        ClearDataDirCache();
        // The list is a global shared by the tests, so it is emptied here and again in TearDown().
        masternodeConfFile.Clear();
        CSecretKey key;
        key.GenerateNew(false);
        strKey = CBase58Secret(key).ToString();
    }
    void TearDown() override
    {
        masternodeConfFile.Clear();
        ScratchHomeTest::TearDown();
    }

    // Types the five fields and presses OK; what the dialog asked is in prompts.
    int Add(const std::vector<QString>& fields, qttest::PromptRecorder& prompts)
    {
        AddEditVertex dialog;
        // The order must match Fields(): the position in the vector chooses the line edit, and at
        // most five fields may be given.
        const char* const names[] = {"aliasLineEdit", "addressLineEdit", "privkeyLineEdit",
                                     "txhashLineEdit", "outputindexLineEdit"};
        for (size_t i = 0; i < fields.size(); i++) {
            auto* edit = Child<QLineEdit>(dialog, names[i]);
            edit->setFocus();
            // Sends key events instead of calling setText(), so the line edit handles the text as
            // typed input.
            QTest::keyClicks(edit, fields[i]);
        }
        // Stays -1 when finished() is never emitted, which means the dialog stayed open; Rejected
        // is 0 and Accepted is 1, so the three outcomes differ.
        int nResult = -1;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { nResult = r; });
        Click(Child<QPushButton>(dialog, "okButton"));
        (void)prompts;
        return nResult;
    }

    // Five valid values in the order Add() types them: 0 alias, 1 address, 2 key, 3 transaction
    // hash, 4 output index. The refusal cases replace one of them by that position.
    std::vector<QString> Fields(const QString& alias) const
    {
        return {alias, QStringLiteral("192.0.2.10:20000"), QString::fromStdString(strKey),
                QString::fromLatin1(TXID), QStringLiteral("1")};
    }

    // Gives one number per line of the file, independently of the program's own reader. Two proper
    // entries give "5\n5\n"; an entry glued to an old line without a line end would give a single
    // 9, as "0" and "mn-new" would merge into one word.
    static std::string WordCounts(const boost::filesystem::path& path)
    {
        bool ok = false;
        std::string out = testtools::RunCommand("awk '{print NF}' '" + path.string() + "'", ok);
        EXPECT_TRUE(ok);
        return out;
    }
};

TEST_F(AddMasternodeTest, AppendsALineTheReaderReadsBack)
{
    // Shares the key and hash with the entry to be added, but has alias "old" and output index 0
    // instead of 1.
    const std::string strOld = std::string("old 192.0.2.1:20000 ") + strKey + " " + TXID + " 0";
    struct Case
    {
        const char* pszName;
        std::optional<std::string> strBefore;  // none: no file yet
        bool fOtherPath;                       // "-mnconf" names another file
        std::string strWordCounts;
    };
    const std::vector<Case> cases = {
        {"new file", std::nullopt, false, "5\n"},
        {"final line end", strOld + "\n", false, "5\n5\n"},
        {"no final line end", strOld, false, "5\n5\n"},
        {"CRLF lines", strOld + "\r\n", false, "5\n5\n"},
        {"the -mnconf file", strOld + "\n", true, "5\n5\n"},
    };
    for (const Case& c : cases) {
        const boost::filesystem::path path =
            c.fOtherPath ? home / "elsewhere.conf" : home / "data" / "masternode.conf";
        // All cases share one scratch home, so files left by the previous case are removed first.
        boost::filesystem::remove(home / "data" / "masternode.conf");
        boost::filesystem::remove(home / "elsewhere.conf");
        std::vector<std::string> vArgs{"-datadir=" + (home / "data").string()};
        if (c.fOtherPath)
            vArgs.push_back("-mnconf=" + path.string());
        Parse(vArgs);
        ClearDataDirCache();
        masternodeConfFile.Clear();
        if (c.strBefore)
            WriteFile(path, *c.strBefore);

        qttest::PromptRecorder prompts;
        EXPECT_EQ(Add(Fields(QStringLiteral("mn-new")), prompts), QDialog::Accepted) << c.pszName;
        EXPECT_TRUE(prompts.prompts().empty()) << c.pszName;
        // One entry even when the file already holds the old line: the list was cleared above and
        // the file has not been read into it, so only the new entry is there.
        ASSERT_EQ(masternodeConfFile.GetEntries().size(), 1U) << c.pszName;
        EXPECT_EQ(WordCounts(path), c.strWordCounts) << c.pszName;
        EXPECT_FALSE(c.fOtherPath && boost::filesystem::exists(home / "data" / "masternode.conf"))
            << c.pszName;
        if (!c.strBefore) {
            struct stat st
            {
            };
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // Checked only when the dialog itself created the file, since the other files got
            // their mode from WriteFile(). The mask drops the file type bits; 0600 leaves the
            // private key in it readable by its owner alone.
            EXPECT_EQ(st.st_mode & 0777, 0600U) << c.pszName;
        }

        // A fresh object starts without the entry added in memory, so what it holds after Read()
        // came from the file.
        CMasternodeConfFile reader;
        ASSERT_TRUE(reader.Read()) << c.pszName;
        const std::vector<CMasternodeConfLine> entries = reader.GetEntries();
        ASSERT_EQ(entries.size(), c.strBefore ? 2U : 1U) << c.pszName;
        const CMasternodeConfLine& added = entries.back();
        EXPECT_EQ(added.alias, "mn-new");
        EXPECT_EQ(added.ip, "192.0.2.10:20000");
        EXPECT_EQ(std::string(added.privKey.begin(), added.privKey.end()), strKey);
        EXPECT_EQ(added.txHash, TXID);
        EXPECT_EQ(added.outputIndex, "1");
        if (c.strBefore) {
            // The old line must still parse after the append, also where it had no line end or a
            // CRLF one.
            EXPECT_EQ(entries[0].alias, "old") << c.pszName;
        }
    }
}

TEST_F(AddMasternodeTest, DialogPicture)
{
    AddEditVertex dialog;
    Child<QLineEdit>(dialog, "aliasLineEdit")->setText(QStringLiteral("mn1"));
    Child<QLineEdit>(dialog, "addressLineEdit")->setText(QStringLiteral("192.0.2.10:20000"));
    pagetest::Picture(&dialog, QStringLiteral("masternode_add_dialog"));
}

TEST_F(AddMasternodeTest, RefusesFieldsTheReaderWouldMisread)
{
    struct Case
    {
        const char* pszName;
        size_t nField;
        QString text;
        QString message;  // empty: a message about the field's form
    };
    // Each case spoils one field and leaves the other four valid, so the refusal can only come
    // from that field. The non-hex case puts 'g' after 63 digits, which keeps the length at 64 and
    // leaves the digit as the only error.
    const std::vector<Case> cases = {
        {"empty alias", 0, QString(), QStringLiteral("Please enter an alias.")},
        {"empty index", 4, QString(),
         QStringLiteral("Please enter a transaction output index. This can be found using the "
                        "\"masternode outputs\" command in the console.")},
        {"space in the alias", 0, QStringLiteral("my node"), QString()},
        {"tab in the address", 1, QStringLiteral("192.0.2.10:20000\tx"), QString()},
        {"address without port", 1, QStringLiteral("192.0.2.10"), QString()},
        {"address with a slash", 1, QStringLiteral("a/b:20000"), QString()},
        {"key that is no key", 2, QStringLiteral("notakey"), QString()},
        {"short hash", 3, QString::fromLatin1(TXID).left(63), QString()},
        {"hash with a non-hex digit", 3, QString::fromLatin1(TXID).left(63) + 'g', QString()},
        {"index that is no number", 4, QStringLiteral("1a"), QString()},
    };
    for (const Case& c : cases) {
        std::vector<QString> fields = Fields(QStringLiteral("mn"));
        fields[c.nField] = c.text;
        qttest::PromptRecorder prompts;
        // -1 shows that the dialog stayed open after the refusal.
        EXPECT_EQ(Add(fields, prompts), -1) << c.pszName;
        ASSERT_EQ(prompts.prompts().size(), 1U) << c.pszName;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(prompts.prompts()[0].text, c.message) << c.pszName;
        }
        // A refusal must come before any change: neither the list in memory nor the file on disk
        // may have gained an entry.
        EXPECT_TRUE(masternodeConfFile.GetEntries().empty()) << c.pszName;
        EXPECT_FALSE(boost::filesystem::exists(home / "data" / "masternode.conf")) << c.pszName;
    }
}

TEST_F(AddMasternodeTest, AFailedWriteIsShownAndAddsNothing)
{
    // The file's place is taken by a folder: it cannot be opened for appending.
    boost::filesystem::create_directories(home / "data" / "masternode.conf");
    qttest::PromptRecorder prompts;
    // All five fields are valid here, so the dialog gets past its field checks and fails at the
    // file.
    EXPECT_EQ(Add(Fields(QStringLiteral("mn")), prompts), -1);
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_TRUE(
        prompts.prompts()[0].text.startsWith(QStringLiteral("The masternode could not be added")))
        << prompts.prompts()[0].text.toStdString();
    // The list must not show an entry that the file lacks.
    EXPECT_TRUE(masternodeConfFile.GetEntries().empty());
}

TEST(VertexConfigTest, TemplateEscapesValuesAndGivesAFreshLogin)
{
    const QString text =
        VertexConfigTemplate(QStringLiteral("<b>192.0.2.1:20000</b>"), QStringLiteral("k&y"),
                             QStringLiteral("u"), QStringLiteral("p"));
    // The template is rich text with <br> as its line break, so "<", ">" and "&" inside a value
    // must come out as entities or they would be taken for markup.
    EXPECT_EQ(text,
              QStringLiteral("rpcallowip=127.0.0.1<br>rpcuser=u<br>rpcpassword=p<br>server=1<br>"
                             "listen=1<br>port=REPLACEMEWITHYOURPORT<br>masternode=1<br>"
                             "masternodeaddr=&lt;b&gt;192.0.2.1:20000&lt;/b&gt;<br>"
                             "masternodeprivkey=k&amp;y<br>"));
    // Neither dialog is given a login, so each has to make its own; the second also shows that an
    // empty address and key still produce their lines.
    VertexConfigDialog first(nullptr, QStringLiteral("192.0.2.1:20000"), QStringLiteral("key"));
    VertexConfigDialog second(nullptr, QString(), QString());
    // Plain text turns each <br> into a line end and entities back into characters, so the checks
    // below see the lines as a user would copy them.
    const QString shown = Child<QTextEdit>(first, "detailText")->toPlainText();
    const QString other = Child<QTextEdit>(second, "detailText")->toPlainText();
    EXPECT_TRUE(Child<QTextEdit>(first, "detailText")->isReadOnly());
    EXPECT_TRUE(shown.contains(QStringLiteral("masternodeaddr=192.0.2.1:20000\n")));
    EXPECT_TRUE(other.contains(QStringLiteral("masternodeaddr=\nmasternodeprivkey=\n")));
    // Returns what follows "key=" on the first line starting with it, or an empty string if there
    // is none. For "rpcuser=u" the key has 7 characters, so mid(8) gives "u".
    const auto value = [](const QString& all, const QString& key) {
        for (const QString& line : all.split('\n'))
            if (line.startsWith(key + '='))
                return line.mid(key.size() + 1);
        return QString();
    };
    // The length check also fails if the line is absent, since value() is then empty.
    EXPECT_GE(value(shown, QStringLiteral("rpcpassword")).size(), 30);
    EXPECT_NE(value(shown, QStringLiteral("rpcpassword")),
              value(other, QStringLiteral("rpcpassword")));
    // Two absent lines would compare equal, so this also needs a user name in at least one dialog.
    EXPECT_NE(value(shown, QStringLiteral("rpcuser")), value(other, QStringLiteral("rpcuser")));
    qttest::SaveScreenshot(&first, QStringLiteral("vertexconfigdialog"));
}

}  // namespace
