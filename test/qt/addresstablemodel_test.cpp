// The address table on a file-backed wallet: the edit-result table of setData and addAddress
// with each result's effect on the wallet, removing rows, the rows kept sorted through any
// sequence of notifications, the inconsistent notices, and labelOf for base58 and stealth texts
// with the wallet free or busy on another thread.
#include "qt/addresstablemodel.h"

#include "chain/base58check.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "support/busylock.h"
#include "util/random.h"
#include "wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <map>
#include <string>

namespace {

using A = AddressTableModel;

// Messages gathered by CollectWarnings. They live at file level because qInstallMessageHandler
// takes a plain function pointer, and a lambda that captures a local list could not be passed to
// it.
QStringList g_warnings;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // Debug and info output is dropped here, so the count taken later covers warnings alone.
    if (type == QtWarningMsg)
        g_warnings << msg;
}

// Gives a test a wallet whose address book is already filled, with a model and its address table
// on top. The book holds a foreign key's address labelled "shop", an own address with an empty
// label, and one own and one foreign stealth address. Tests change the wallet through the table
// and then read the wallet back through Label, so the two sides are checked apart.
class AddressTableTest : public WalletObjectTest
{
public:
    // Declared before the model, which is built with a raw pointer to it. Members are destroyed in
    // reverse order, so the options outlive the model.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    // Borrowed from the model and not owned. It dangles once TearDown has reset the model.
    A* table = nullptr;
    std::string sending, receiving;
    CStealthAddress sxOwn, sxForeign;

    void SetUp() override
    {
        WalletObjectTest::SetUp();
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        // This key is not put into the wallet, so its address loads as a sending row. The next
        // line has the wallet generate the key itself, which makes that address a receiving one.
        sending = Addr(NewKey().GetPubKey().GetKeyId());
        receiving = Addr(wallet->GenerateNewKey().GetKeyId());
        ASSERT_TRUE(wallet->SetAddressLabel(Dest(sending), "shop"));
        ASSERT_TRUE(wallet->SetAddressLabel(Dest(receiving), ""));
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes
        // SetUp stop as well, instead of going on with unset stealth addresses.
        ASSERT_NO_FATAL_FAILURE(AddOwnAndForeignStealth("mine", "theirs", sxOwn, sxForeign));
        options = std::make_unique<OptionsModel>();
        // The entries are in the wallet before the model is built, so the table finds them while
        // loading and no notice has to be processed first.
        model = std::make_unique<WalletModel>(wallet.get(), options.get());
        table = model->addressModel();
    }
    void TearDown() override
    {
        // The model holds a raw pointer to the wallet, so it goes before the base class tears its
        // part down.
        model.reset();
        WalletObjectTest::TearDown();
    }

    static std::string Addr(const CKeyID& key)
    {
        return CBase58Address(CTxDestination(key)).ToString();
    }
    static CTxDestination Dest(const std::string& text)
    {
        return CBase58Address(text).GetDestination();
    }
    // Looks the row up afresh on each call, because a row number goes stale as soon as another row
    // is inserted or removed. The answer is -1 for an address without a row.
    int Row(const std::string& address) const
    {
        return table->rowOfAddress(QString::fromStdString(address));
    }
    QModelIndex Index(const std::string& address, int column) const
    {
        return table->index(Row(address), column);
    }
    // Reads the wallet's own map under its lock, past the table, so a wrong row cannot hide a
    // wrong entry. "<absent>" keeps a missing entry apart from one whose label is empty, as the
    // receiving address has.
    std::string Label(const std::string& address) const
    {
        LOCK(wallet->cs_wallet);
        auto it = wallet->mapAddressBook.find(Dest(address));
        return it == wallet->mapAddressBook.end() ? "<absent>" : it->second;
    }
};

TEST_F(AddressTableTest, LoadsSortedRowsOfBothKinds)
{
    // Listens to the model's signals while the test runs and ends the program on a breach of the
    // Qt model contract.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(table->rowCount(), 5);  // the default key's row, two labelled, two stealth
    // Strictly less, so the loop rules out a repeated address as well as a wrong order.
    for (int i = 1; i < table->rowCount(); i++)
        EXPECT_LT(table->index(i - 1, 1).data().toString(), table->index(i, 1).data().toString());
    EXPECT_EQ(Index(sending, 0).data(A::AddressTypeRole).toString(), A::SendingType);
    EXPECT_EQ(Index(receiving, 0).data(A::AddressTypeRole).toString(), A::ReceivingType);
    EXPECT_EQ(Index(sxOwn.Encoded(), 0).data(A::AddressTypeRole).toString(), A::ReceivingType);
    EXPECT_EQ(Index(sxForeign.Encoded(), 0).data(A::AddressTypeRole).toString(), A::SendingType);
    // An empty label shows as "(no label)" but edits and exports as empty.
    EXPECT_EQ(Index(receiving, 0).data(Qt::DisplayRole).toString(), "(no label)");
    EXPECT_EQ(Index(receiving, 0).data(Qt::EditRole).toString(), "");
    // The style hint is compared and not the family, since the font picked for the hint depends on
    // the system.
    EXPECT_EQ(Index(receiving, 1).data(Qt::FontRole).value<QFont>().styleHint(), QFont::TypeWriter);
    // A sending row can be edited in both columns. A receiving row offers its label alone, since
    // its address belongs to a key of the wallet.
    EXPECT_TRUE(table->flags(Index(sending, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(table->flags(Index(receiving, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(table->flags(Index(receiving, 1)) & Qt::ItemIsEditable);
    // Column 2 lies past the label and the address and still gives a valid index. The "third
    // column" case in EditResultTable writes through such an index.
    EXPECT_TRUE(table->index(0, 2).isValid());
    EXPECT_EQ(table->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");
}

TEST_F(AddressTableTest, EditResultTable)
{
    // An address with no entry in the book yet, free to become the target of an edit.
    const std::string fresh = Addr(NewKey().GetPubKey().GetKeyId());
    struct Case
    {
        const char* what;
        // Makes the call and returns its success. For addAddress, which returns the new address as
        // text, success means that the text is not empty.
        std::function<bool()> edit;
        bool result;
        // Separate from the result because a false return can go with EditOk. In "other role" the
        // case before it left EditUnchanged behind, so finding EditOk shows that the call reset
        // the old answer.
        A::EditResult editResult;
        // Looks at the state left behind, after the pending events have run.
        std::function<bool()> effect;
    };
    // The cases share one wallet and depend on their order. The label of the sending address goes
    // from "shop" to "market", "re-target" then moves the entry to the fresh address, and that
    // leaves the old address free to be added again near the end. The lambdas look up their rows
    // when called, so moved rows do no harm; a case put in between must keep these states.
    const std::vector<Case> cases = {
        {"same label", [&] { return table->setData(Index(sending, 0), "shop", Qt::EditRole); },
         false, A::EditUnchanged, [&] { return Label(sending) == "shop"; }},
        {"other role", [&] { return table->setData(Index(sending, 0), "x", Qt::DisplayRole); },
         false, A::EditOk, [&] { return Label(sending) == "shop"; }},
        {"new label", [&] { return table->setData(Index(sending, 0), "market", Qt::EditRole); },
         true, A::EditOk, [&] { return Label(sending) == "market"; }},
        {"foreign stealth label",
         [&] { return table->setData(Index(sxForeign.Encoded(), 0), "them", Qt::EditRole); }, true,
         A::EditOk,
         [&] { return table->labelOf(QString::fromStdString(sxForeign.Encoded())) == "them"; }},
        // The wallet does not relabel an owned stealth address: the failure is returned.
        {"owned stealth label",
         [&] { return table->setData(Index(sxOwn.Encoded(), 0), "renamed", Qt::EditRole); }, false,
         A::EditOk,
         [&] { return table->labelOf(QString::fromStdString(sxOwn.Encoded())) == "mine"; }},
        {"same address",
         [&] {
             // Writing back the text already shown counts as no change, just like an unchanged
             // label.
             return table->setData(Index(sending, 1), QString::fromStdString(sending),
                                   Qt::EditRole);
         },
         false, A::EditUnchanged, [] { return true; }},
        {"to a stealth address",
         [&] {
             // The text is a well-formed stealth address, but a base58 row cannot be turned into a
             // stealth one, so it gets the same answer as nonsense.
             return table->setData(Index(sending, 1), QString::fromStdString(sxForeign.Encoded()),
                                   Qt::EditRole);
         },
         false, A::EditInvalidAddress, [&] { return Label(sending) == "market"; }},
        {"to nonsense", [&] { return table->setData(Index(sending, 1), "P123", Qt::EditRole); },
         false, A::EditInvalidAddress, [&] { return Label(sending) == "market"; }},
        {"onto another entry",
         [&] {
             // The target has an empty label, so this also shows that a duplicate is found by the
             // entry's existence and not by its label.
             return table->setData(Index(sending, 1), QString::fromStdString(receiving),
                                   Qt::EditRole);
         },
         false, A::EditDuplicateAddress,
         [&] { return Label(sending) == "market" && Label(receiving) == ""; }},
        {"receiving row's address",
         [&] {
             // The call reports success although nothing is changed: the fresh address gets no
             // entry and the receiving one keeps its own. The true result therefore does not prove
             // an edit here.
             return table->setData(Index(receiving, 1), QString::fromStdString(fresh),
                                   Qt::EditRole);
         },
         true, A::EditOk, [&] { return Label(fresh) == "<absent>" && Label(receiving) == ""; }},
        {"third column", [&] { return table->setData(table->index(0, 2), "x", Qt::EditRole); },
         true, A::EditOk, [] { return true; }},
        {"re-target",
         [&] {
             // Changing the address of a sending row removes the old entry and creates one for the
             // new address, which takes over the label "market".
             return table->setData(Index(sending, 1), QString::fromStdString(fresh), Qt::EditRole);
         },
         true, A::EditOk, [&] { return Label(sending) == "<absent>" && Label(fresh) == "market"; }},
        {"add a duplicate",
         [&] {
             // The address is in the book as a receiving one, and adding it as a sending one is
             // still refused. The existing empty label must not become "x".
             return !table->addAddress(A::SendingType, "x", QString::fromStdString(receiving))
                         .isEmpty();
         },
         false, A::EditDuplicateAddress, [&] { return Label(receiving) == ""; }},
        {"add a 75-character text as base58",
         [&] { return !table->addAddress(A::SendingType, "x", QString(75, 'z')).isEmpty(); }, false,
         A::EditInvalidAddress, [] { return true; }},
        {"add a 76-character text as stealth",
         [&] { return !table->addAddress(A::SendingType, "x", QString(76, 'z')).isEmpty(); }, false,
         A::EditInvalidAddress, [] { return true; }},
        {"add a stealth duplicate",
         [&] {
             // The two cases before this one stand on either side of the length from which a text
             // is taken for a stealth address, and both are invalid. This one is well formed and
             // fails because its row exists.
             return !table
                         ->addAddress(A::SendingType, "x",
                                      QString::fromStdString(sxForeign.Encoded()))
                         .isEmpty();
         },
         false, A::EditDuplicateAddress, [] { return true; }},
        {"add a sending address",
         [&] {
             // This was a duplicate until "re-target" took the entry away. The label carries a
             // comma and quotes, which must reach the wallet unaltered.
             return table->addAddress(A::SendingType, "new, \"one\"",
                                      QString::fromStdString(sending)) ==
                    QString::fromStdString(sending);
         },
         true, A::EditOk, [&] { return Label(sending) == "new, \"one\""; }},
        {"add a receiving address",
         [&] { return !table->addAddress(A::ReceivingType, "rx", "").isEmpty(); }, true, A::EditOk,
         [] { return true; }},
        {"add a receiving stealth address",
         [&] { return table->addAddress(A::ReceivingType, "sx", "", 2).size() >= 76; }, true,
         A::EditOk, [] { return true; }},
        {"add of no kind", [&] { return !table->addAddress("Q", "x", "y").isEmpty(); }, false,
         A::EditOk, [] { return true; }},
    };
    for (const Case& c : cases) {
        // The call has to come before lastEditResult is read, because that holds the outcome of
        // the latest call and is overwritten by the next one.
        EXPECT_EQ(c.edit(), c.result) << c.what;
        EXPECT_EQ(table->lastEditResult(), c.editResult) << c.what;
        // The wallet's notices reach the table through the event queue. Without this the rows
        // would lag behind the wallet, and the next case could look up a row that is out of date.
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.effect()) << c.what;
    }
    // Every wallet change came back as rows, sorted.
    for (int i = 1; i < table->rowCount(); i++)
        EXPECT_LT(table->index(i - 1, 1).data().toString(), table->index(i, 1).data().toString());
    // The re-targeted entry has a row of its own, so the notice for the new address arrived as
    // well as the one for the old.
    EXPECT_GE(Row(fresh), 0);
    EXPECT_EQ(table->index(Row(fresh), 0).data().toString(), "market");
}

TEST_F(AddressTableTest, AReceivingAddressNeedsTheUnlock)
{
    // Encrypting leaves the wallet locked, so a new key cannot be made without the passphrase.
    ASSERT_TRUE(model->setEncrypted(true, SecretString("pw")));
    int asked = 0;
    // The handler counts and does not unlock, which stands for a user who cancels. It runs
    // directly inside addAddress, so the count is up to date when that returns, and the still
    // locked wallet gives EditUnlockFailed.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { asked++; });
    EXPECT_TRUE(table->addAddress(A::ReceivingType, "rx", "").isEmpty());
    EXPECT_EQ(table->lastEditResult(), A::EditUnlockFailed);
    EXPECT_EQ(asked, 1);
}

TEST_F(AddressTableTest, RemovingRows)
{
    // Refused in turn: more than one row at once, a receiving row, and a row number one past the
    // end.
    EXPECT_FALSE(table->removeRows(Row(sending), 2));
    EXPECT_FALSE(table->removeRows(Row(receiving), 1));
    EXPECT_FALSE(table->removeRows(table->rowCount(), 1));
    // A stealth row has no entry to remove: no success is claimed.
    EXPECT_FALSE(table->removeRows(Row(sxForeign.Encoded()), 1));
    const int before = table->rowCount();
    // The table asks the wallet to delete the entry and leaves its own rows alone. The row goes
    // when the notice is processed, so code that removes a row must not count on it being gone on
    // return.
    EXPECT_TRUE(table->removeRows(Row(sending), 1));
    EXPECT_EQ(table->rowCount(), before);  // until the wallet's notice arrives
    QCoreApplication::processEvents();
    EXPECT_EQ(table->rowCount(), before - 1);
    EXPECT_EQ(Row(sending), -1);
    EXPECT_EQ(Label(sending), "<absent>");
}

TEST_F(AddressTableTest, RowsStaySortedThroughAnySequenceOfNotices)
{
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The reference the table is compared with. A std::map keeps its keys in the order of
    // QString's operator<, which is the order the rows must have, so the two can be walked side by
    // side.
    std::map<QString, QString> expected;
    for (int i = 0; i < table->rowCount(); i++)
        expected[table->index(i, 1).data().toString()] =
            table->index(i, 0).data(Qt::EditRole).toString();
    // Inconsistent notices are reported as Qt warnings, so the handler is swapped for the
    // collector while they are sent.
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    // The list outlives a test, so it is emptied before counting.
    g_warnings.clear();
    int nWarnings = 0;
    // Addresses sorting before, among and after the loaded ones.
    const QStringList pool = {"0first", "Pmiddle", "zzlast", QString::fromStdString(sending),
                              "Pb",     "Pa"};
    // Six addresses and three statuses give 18 combinations, so 300 steps draw a given one about
    // 17 times on average, with the address present or absent.
    for (int step = 0; step < 300; step++) {
        const QString address = pool[GetRandIntBelow(pool.size())];
        const int status = GetRandIntBelow(3);
        const bool present = expected.count(address) != 0;
        // The label holds the step number, so a row left with an older label is told apart from
        // the right one.
        const QString label = QString("l%1").arg(step);
        // Calls the table directly, past the wallet and the event queue, so the row changes at
        // once. The ownership flag alternates to show that it has no part in the ordering.
        table->updateEntry(address, label, step % 2 == 0, status);
        // A new entry is consistent when the address is absent, an update or a deletion when it is
        // present. Other notices must leave the rows as they are and give exactly one warning.
        if (status == CT_NEW && !present)
            expected[address] = label;
        else if (status == CT_UPDATED && present)
            expected[address] = label;
        else if (status == CT_DELETED && present)
            expected.erase(address);
        else
            nWarnings++;
    }
    // Put back before the checks, because a failed ASSERT returns from the test and would leave
    // the collector installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings.size(), nWarnings);
    // Fatal on a mismatch, so the loop below does not read rows that do not exist.
    ASSERT_EQ(table->rowCount(), static_cast<int>(expected.size()));
    int i = 0;
    for (const auto& item : expected) {
        EXPECT_EQ(table->index(i, 1).data().toString(), item.first);
        EXPECT_EQ(table->index(i, 0).data(Qt::EditRole).toString(), item.second);
        i++;
    }
}

TEST_F(AddressTableTest, LabelOfBase58AndStealthTextsWithTheWalletFreeOrBusy)
{
    // An unknown address, nonsense, a long text that is no stealth address and an empty text give
    // an empty label, the same answer as an entry whose label is empty.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString::fromStdString(sending), "shop"},
        {QString::fromStdString(receiving), ""},
        {QString::fromStdString(sxOwn.Encoded()), "mine"},
        {QString::fromStdString(sxForeign.Encoded()), "theirs"},
        {QString::fromStdString(Addr(NewKey().GetPubKey().GetKeyId())), ""},
        {"not an address", ""},
        {QString(90, 'x'), ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table->labelOf(c.first), c.second) << c.first.toStdString();
    // A wallet busy elsewhere (a balance reading, a block) is not waited for: the rows answer,
    // and a notice that arrives meanwhile is answered from at once.
    testsupport::BusyLock<CRecursiveMutex> busy(wallet->cs_wallet);
    // The same answers are expected while another thread holds the wallet's lock.
    for (const auto& c : cases)
        EXPECT_EQ(table->labelOf(c.first), c.second) << c.first.toStdString();
    // The notices go straight to the model and the wallet itself is unchanged: it still has "shop"
    // and "theirs". The answers "shop 2" and empty can therefore come from the rows alone.
    model->updateAddressBook(QString::fromStdString(sending), "shop 2", false, CT_UPDATED);
    model->updateAddressBook(QString::fromStdString(sxForeign.Encoded()), "", false, CT_DELETED);
    EXPECT_EQ(table->labelOf(QString::fromStdString(sending)), "shop 2");
    EXPECT_EQ(table->labelOf(QString::fromStdString(sxForeign.Encoded())), "");
    // The lock was held to the end, so no answer above was given by waiting for it.
    EXPECT_TRUE(busy.stillHeld());
}

}  // namespace
