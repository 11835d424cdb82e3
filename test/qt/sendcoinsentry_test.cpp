// One recipient row over the history wallet: the validation table (both fields marked in one
// call), the address type of stealth texts, labels from the book and typed ones kept, the paste
// and address-book buttons, the value round trip and the unit a cleared row returns to.
#include "qt/sendcoinsentry.h"

#include "qt/addressbookpage.h"
#include "qt/guiconstants.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavrinunits.h"
#include "walletpages_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

using namespace pagetest;
using testsupport::HistoryWallet;

namespace {

// Borrowed pointers into one row. The SendCoinsEntry owns the widgets, so a RowWidgets must not be
// used after its entry is gone.
struct RowWidgets
{
    QValidatedLineEdit* payTo;
    QValidatedLineEdit* addAsLabel;
    TavrinAmountField* payAmount;
    // The number box and the unit box are children of payAmount, so they are reached through it
    // and not by a name of their own.
    QDoubleSpinBox* spin;
    QValueComboBox* units;
};

// Finds the parts of a row once, so that the tests can type into them and read them as a user
// would.
RowWidgets Widgets(SendCoinsEntry& entry)
{
    // The initialisers follow the order of the struct's fields. The last two start as null because
    // their lookup needs payAmount, which is only known after this statement.
    RowWidgets w{Child<QValidatedLineEdit>(entry, "payTo"),
                 Child<QValidatedLineEdit>(entry, "addAsLabel"),
                 Child<TavrinAmountField>(entry, "payAmount"), nullptr, nullptr};
    w.spin = w.payAmount->findChild<QDoubleSpinBox*>();
    w.units = w.payAmount->findChild<QValueComboBox*>();
    // EXPECT is used because googletest's ASSERT macros cannot return from a function with a
    // result. A null pointer is therefore reported here but still handed to the caller.
    EXPECT_NE(w.spin, nullptr);
    EXPECT_NE(w.units, nullptr);
    return w;
}

// Compares the whole style sheet, so a widget with any further styling besides the invalid mark
// would count as unmarked.
bool Marked(const QWidget* widget)
{
    return widget->styleSheet() == QLatin1String(STYLE_INVALID);
}

class SendEntryTest : public WalletPageTest
{
public:
    QString Addr(const CKeyID& key) const
    {
        return QString::fromStdString(HistoryWallet::Address(key));
    }
};

}  // namespace

// Runs each table row on a fresh entry: type the address and amount, validate, then compare the
// verdict, both marks and the value read back.
TEST_F(SendEntryTest, ValidationMarksEveryFaultyFieldAtOnce)
{
    const QString stealth = QString::fromStdString(fixture.sxForeign.Encoded());
    // Two rows of the table are built from this text, one of them from its first 80 characters, so
    // a short text would make them pointless.
    ASSERT_GT(stealth.size(), 75);
    const QString plain = Addr(fixture.kForeign1);
    struct Case
    {
        const char* what;
        QString address;
        // Typed key by key into the number box. An empty string sends no keys and so leaves the
        // amount untouched.
        QString amount;
        bool fWithModel;
        bool fValid;
        bool fAddressMarked;
        bool fAmountMarked;
        // The type getValue() reports: 2 for the stealth row, 1 for all other rows, including
        // those whose address is empty or broken.
        int addressType;
    };
    // The checksum rows keep 33 characters and swap the last one: an ending "a" becomes "b", any
    // other ending becomes "a", so the result differs from the real address. The long text gets
    // "1" as its first character, which is still a base58 character, so the character set alone
    // cannot reject it.
    const Case cases[] = {
        {"a plain address and an amount", plain, "1.5", true, true, false, false, 1},
        {"a stealth address", stealth, "2", true, true, false, false, 2},
        {"amount zero", plain, "0", true, false, false, true, 1},
        {"empty address, no amount", "", "", true, false, true, true, 1},
        {"a broken checksum", plain.left(33) + (plain.endsWith('a') ? "b" : "a"), "1", true, false,
         true, false, 1},
        // Long enough for a stealth text, but none: a base58 address of the wrong length.
        {"a long non-stealth text", stealth.left(80).replace(0, 1, "1"), "1", true, false, true,
         false, 1},
        // Without a wallet model only the validator looks at the address.
        {"no model, checksum not looked at", plain.left(33) + (plain.endsWith('a') ? "b" : "a"),
         "1", false, true, false, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Built anew for each row, so that no mark, text or amount carries over from the row
        // before.
        SendCoinsEntry entry;
        entry.setModel(k.fWithModel ? walletModel.get() : nullptr);
        RowWidgets w = Widgets(entry);
        QTest::keyClicks(w.payTo, k.address);
        QTest::keyClicks(w.spin, k.amount);
        EXPECT_EQ(entry.validate(), k.fValid);
        EXPECT_EQ(Marked(w.payTo), k.fAddressMarked);
        EXPECT_EQ(Marked(w.spin), k.fAmountMarked);
        // Read back even when validation failed: the address must come out as typed, not dropped
        // or corrected.
        const SendCoinsRecipient value = entry.getValue();
        EXPECT_EQ(value.address, k.address);
        EXPECT_EQ(value.addressType, k.addressType);
        EXPECT_TRUE(value.narration.isEmpty());
        // Editing the address clears its mark again.
        if (k.fAddressMarked) {
            QTest::keyClicks(w.payTo, "x");
            EXPECT_FALSE(Marked(w.payTo));
        }
    }
}

// Typing the address is the only trigger here; the label must appear without any further call.
TEST_F(SendEntryTest, ALabelComesFromTheBookAndATypedOneStays)
{
    SendCoinsEntry entry;
    entry.setModel(walletModel.get());
    RowWidgets w = Widgets(entry);
    QTest::keyClicks(w.payTo, Addr(fixture.kForeign2));
    EXPECT_EQ(w.addAsLabel->text(), QString::fromStdString(HistoryWallet::LabelForeign2()));

    entry.clear();
    // The label goes in before the address, so that the address change finds a text it could
    // overwrite.
    QTest::keyClicks(w.addAsLabel, "my own name");
    QTest::keyClicks(w.payTo,
                     QString::fromStdString(HistoryWallet::Address(HistoryWallet::ForeignKey())));
    EXPECT_EQ(w.addAsLabel->text(), "my own name");

    // Without a model nothing is looked up.
    SendCoinsEntry bare;
    RowWidgets b = Widgets(bare);
    QTest::keyClicks(b.payTo, Addr(fixture.kForeign2));
    EXPECT_TRUE(b.addAsLabel->text().isEmpty());
}

TEST_F(SendEntryTest, PasteAndAddressBookFillTheAddress)
{
    SendCoinsEntry entry;
    entry.setModel(walletModel.get());
    RowWidgets w = Widgets(entry);
    // The mode is named because some platforms also have a separate mouse selection; the button
    // has to read the clipboard proper.
    QApplication::clipboard()->setText(Addr(fixture.kForeign1), QClipboard::Clipboard);
    Click(Child<QToolButton>(entry, "pasteButton"));
    EXPECT_EQ(w.payTo->text(), Addr(fixture.kForeign1));
    // A pasted address looks up its label just as a typed one does.
    EXPECT_EQ(w.addAsLabel->text(), QString::fromStdString(HistoryWallet::LabelForeign1()));

    const QString wanted = Addr(fixture.kForeign2);
    // Plays the user while the address book is open: finds the row whose column 1 holds the wanted
    // address, double-clicks it and returns the result the dialog then has.
    qttest::PromptRecorder picker([&](QDialog* dialog) {
        auto* page = qobject_cast<AddressBookPage*>(dialog);
        EXPECT_NE(page, nullptr);
        // Shown before the double-click, since the row's position is only meaningful once the view
        // has been laid out.
        dialog->show();
        auto* view = dialog->findChild<QTableView*>();
        for (int row = 0; row < view->model()->rowCount(); row++)
            if (view->model()->index(row, 1).data().toString() == wanted)
                DoubleClick(view->viewport(), RowCentre(view, row, 1));
        return dialog->result();
    });
    entry.show();
    Click(Child<QToolButton>(entry, "addressBookButton"));
    ASSERT_EQ(picker.prompts().size(), 1u);
    EXPECT_EQ(w.payTo->text(), wanted);
    // The field still held the label of the pasted address, so this also shows that a label from
    // the book gives way to the next one.
    EXPECT_EQ(w.addAsLabel->text(), QString::fromStdString(HistoryWallet::LabelForeign2()));

    // Without a model the button opens nothing.
    SendCoinsEntry bare;
    Click(Child<QToolButton>(bare, "addressBookButton"));
    // The recorder is still in place, so a second dialog would have raised the count to 2.
    EXPECT_EQ(picker.prompts().size(), 1u);
}

// Writes a recipient into the row and reads it back, then checks the signals and the delete button
// of the filled row.
TEST_F(SendEntryTest, ValuesRoundTripAndTheRecipientsLabelWins)
{
    SendCoinsEntry entry;
    entry.setModel(walletModel.get());
    RowWidgets w = Widgets(entry);
    SendCoinsRecipient in;
    in.address = Addr(fixture.kForeign1);
    in.label = "";
    // Nine different digits, so a decimal place lost or rounded on the way through the amount
    // field changes the result.
    in.amount = 123456789;
    entry.setValue(in);
    // The book's label was filled in by the address and then overwritten by the empty one.
    EXPECT_TRUE(w.addAsLabel->text().isEmpty());
    const SendCoinsRecipient out = entry.getValue();
    EXPECT_EQ(out.address, in.address);
    EXPECT_EQ(out.amount, in.amount);
    // The type was not set on the way in; getValue() works it out from the address.
    EXPECT_EQ(out.addressType, 1);
    EXPECT_FALSE(entry.isBlank());

    // Created after setValue(), so only signals caused by the typing below are counted.
    QSignalSpy amountChanged(&entry, &SendCoinsEntry::payAmountChanged);
    w.spin->selectAll();
    QTest::keyClicks(w.spin, "7");
    // At least one, because how many signals a single edit raises is not fixed.
    EXPECT_GE(amountChanged.count(), 1);
    QSignalSpy removed(&entry, &SendCoinsEntry::removeEntry);
    Click(Child<QToolButton>(entry, "deleteButton"));
    ASSERT_EQ(removed.count(), 1);
    // The button only announces the wish and passes the row itself. Nothing but the spy listens,
    // so the entry on the stack lives on and can be used below.
    EXPECT_EQ(removed[0][0].value<SendCoinsEntry*>(), &entry);
    entry.setRemoveEnabled(false);
    EXPECT_FALSE(Child<QToolButton>(entry, "deleteButton")->isEnabled());
}

TEST_F(SendEntryTest, ClearingReturnsToTheDisplayUnit)
{
    // Set before the entry gets its model, so the row has to pick up the current unit and not just
    // later changes.
    options.setData(options.index(OptionsModel::DisplayUnit), TavrinUnits::UnitMilli);
    SendCoinsEntry entry;
    entry.setModel(walletModel.get());
    RowWidgets w = Widgets(entry);
    EXPECT_EQ(w.units->value().toInt(), TavrinUnits::UnitMilli);
    // Differs from both the display unit and UnitMain, so the check after clear() cannot pass by
    // chance: Milli, then Micro by hand, then Milli again.
    w.units->setValue(TavrinUnits::UnitMicro);
    QTest::keyClicks(w.payTo, "abc");
    entry.clear();
    EXPECT_EQ(w.units->value().toInt(), TavrinUnits::UnitMilli);
    EXPECT_TRUE(entry.isBlank());
    // A change of the display unit reaches the row.
    options.setData(options.index(OptionsModel::DisplayUnit), TavrinUnits::UnitMain);
    EXPECT_EQ(w.units->value().toInt(), TavrinUnits::UnitMain);

    SendCoinsEntry bare;
    RowWidgets b = Widgets(bare);
    b.units->setValue(TavrinUnits::UnitMicro);
    bare.clear();
    // With no model there is no display unit to ask for, and the row falls back to UnitMain.
    EXPECT_EQ(b.units->value().toInt(), TavrinUnits::UnitMain);
}
