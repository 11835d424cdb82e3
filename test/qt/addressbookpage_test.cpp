// The address book page in both purposes over both books: buttons, menus, choosing, creating
// with the new row selected when it arrives, deleting, copying, the sign and verify hand-overs
// and the CSV export read back by Python; the edit dialog in its four modes with each refusal's
// message.
#include "qt/addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/editaddressdialog.h"
#include "qt/qt_harness.h"
#include "support/busylock.h"
#include "wallet/wallet_fixture.h"
#include "walletpages_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <optional>

namespace {

using namespace pagetest;
using testsupport::HistoryWallet;
using A = AddressTableModel;
using Page = AddressBookPage;

// A wallet on its file (the address book's writes must succeed) with own and foreign entries,
// awkward labels and two stealth addresses.
class AddressBookTest : public WalletObjectTest
{
public:
    // Both models hold raw pointers into what they are built on: the wallet model is given
    // wallet.get() and options.get(). Being declared after options, walletModel is also destroyed
    // before it.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
    // kRecv, kSelf and kChange are keys of this wallet, the two foreign ones are not. kChange gets
    // no label in SetUp; the export test later gives it an empty one.
    CKeyID kRecv, kSelf, kChange, kForeign1, kForeign2;
    CStealthAddress sxOwn, sxForeign;

    // The entries are written before the wallet model is built, so a test can open a page at once
    // and find them in the table without first calling Deliver().
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        kRecv = wallet->GenerateNewKey().GetKeyId();
        kSelf = wallet->GenerateNewKey().GetKeyId();
        kChange = wallet->GenerateNewKey().GetKeyId();
        kForeign1 = HistoryWallet::ForeignKey();
        kForeign2 = HistoryWallet::ForeignKey();
        ASSERT_TRUE(wallet->SetAddressLabel(CTxDestination(kRecv), HistoryWallet::LabelRecv()));
        ASSERT_TRUE(wallet->SetAddressLabel(CTxDestination(kSelf), HistoryWallet::LabelSelf()));
        ASSERT_TRUE(
            wallet->SetAddressLabel(CTxDestination(kForeign1), HistoryWallet::LabelForeign1()));
        ASSERT_TRUE(
            wallet->SetAddressLabel(CTxDestination(kForeign2), HistoryWallet::LabelForeign2()));
        // A fatal assertion inside a helper returns from that helper only. The wrapper makes SetUp
        // stop as well, so that no test runs with unset stealth addresses.
        ASSERT_NO_FATAL_FAILURE(
            AddOwnAndForeignStealth("own stealth", "Carol's <stealth>", sxOwn, sxForeign));
        options = std::make_unique<OptionsModel>();
        walletModel = std::make_unique<WalletModel>(wallet.get(), options.get());
    }
    // The wallet model goes first because it still points at the wallet, which the base fixture
    // takes down next.
    void TearDown() override
    {
        walletModel.reset();
        WalletObjectTest::TearDown();
    }
    // Tests call this after a write to the wallet and before they read the table or a view, so
    // that pending notices have been handled by then.
    static void Deliver() { WalletPageTest::Deliver(); }

    A* table() const { return walletModel->addressModel(); }

    // The page is shown because isVisible() is false for a child of a hidden window, and the
    // button checks rely on it. The page has no Qt parent; the caller's unique_ptr owns it and
    // drops it at the end of the test, before TearDown takes the model away.
    std::unique_ptr<Page> OpenPage(Page::Purpose purpose, Page::Book book)
    {
        auto page = std::make_unique<Page>(purpose, book);
        page->setModel(table());
        page->show();
        return page;
    }
    static QTableView* View(Page& page) { return Child<QTableView>(page, "tableView"); }
    static QPushButton* Button(Page& page, const char* pszName)
    {
        return Child<QPushButton>(page, pszName);
    }
    // The view's row showing the address; -1 when absent.
    static int ViewRow(Page& page, const QString& address)
    {
        // These rows belong to the view's own model, which lists one book. They must not be mixed
        // with the rows that table()->rowOfAddress returns, which count over the whole address
        // table.
        QAbstractItemModel* proxy = View(page)->model();
        for (int i = 0; i < proxy->rowCount(); i++)
            if (proxy->index(i, A::AddressColumn).data(Qt::EditRole).toString() == address)
                return i;
        return -1;
    }
    // Selects with a real mouse click, so the page reacts as it would to a user. If the assertion
    // fails it returns from this helper only: the test is marked failed but carries on with
    // whatever is selected.
    static void SelectRow(Page& page, int row)
    {
        QTableView* view = View(page);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(view, row));
        ASSERT_TRUE(view->selectionModel()->isRowSelected(row, QModelIndex()));
    }
    static QString Addr(const CKeyID& key)
    {
        return QString::fromStdString(HistoryWallet::Address(key));
    }
    // Reads the wallet's map directly, so a test can tell what was stored apart from what the
    // table shows. "<absent>" keeps a missing entry distinct from one whose label is empty. It
    // takes cs_wallet, so calling it while a BusyLock holds that mutex would wait for the release.
    std::string WalletLabel(const QString& address)
    {
        LOCK(wallet->cs_wallet);
        auto it =
            wallet->mapAddressBook.find(CBase58Address(address.toStdString()).GetDestination());
        return it == wallet->mapAddressBook.end() ? "<absent>" : it->second;
    }
};

// Fills the edit dialog's fields and clicks OK, as a user would; the dialog's outcome.
int FillAndAccept(QDialog* dialog, const QString& label, const QString& address,
                  bool fStealth = false)
{
    // Shown before anything else, since the test of stealth->isVisible() further down would be
    // false in a hidden dialog and the box would never be clicked.
    dialog->show();
    auto* labelEdit = Child<QLineEdit>(*dialog, "labelEdit");
    auto* addressEdit = Child<QLineEdit>(*dialog, "addressEdit");
    labelEdit->setText(label);
    // The field is disabled for both receiving modes, and the address argument is then ignored. In
    // the sending edit mode it already holds the old address, hence the clear. Typing by key
    // clicks sends the text through the field's validator, which setText would not enforce.
    if (addressEdit->isEnabled()) {
        addressEdit->clear();
        QTest::keyClicks(addressEdit, address);
    }
    auto* stealth = Child<QCheckBox>(*dialog, "stealthCB");
    // A click toggles the box, so it is made only when the current state differs from the wanted
    // one. It lands five pixels from the left, on the indicator, because the widget can be wider
    // than its clickable part and its centre may be empty space.
    if (stealth->isVisible() && stealth->isEnabled() && stealth->isChecked() != fStealth)
        QTest::mouseClick(stealth, Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, stealth->height() / 2));
    ClickStandard(*dialog, QDialogButtonBox::Ok);
    // The entry is written on the wallet model's action thread.
    if (auto* edit = qobject_cast<EditAddressDialog*>(dialog)) {
        // The dialog stays visible while its write is pending. Without this wait, a write that is
        // about to succeed would be read below as a refusal.
        EXPECT_TRUE(QTest::qWaitFor([edit] { return !edit->isBusy(); }, 10000));
    }
    // Visibility has to be read before hide(). A dialog still open after OK has refused the input
    // and counts as Rejected, whatever result() holds; one that closed itself reports its own
    // result.
    const bool fStayedOpen = dialog->isVisible();
    dialog->hide();
    return fStayedOpen ? int(QDialog::Rejected) : dialog->result();
}

TEST_F(AddressBookTest, EachPurposeAndBookOffersItsButtonsAndMenu)
{
    struct Case
    {
        Page::Purpose purpose;
        Page::Book book;
        bool fOkShown, fExplained, fDelete, fSign, fVerify;
        QStringList menu;
    };
    // A "-" stands for a separator. Only the sending menu has Delete, and the last entry is the
    // signing or verifying action that fits the book.
    const QStringList sendingMenu = {"Copy Address", "Copy Label",    "Edit", "Delete", "-",
                                     "Show QR Code", "Verify Message"};
    const QStringList receivingMenu = {"Copy Address", "Copy Label",  "Edit", "-",
                                       "Show QR Code", "Sign Message"};
    // The purpose decides whether the OK box is shown, the book decides the rest. For example,
    // choosing from the receiving book expects OK, the explanation and Sign, but neither Delete
    // nor Verify.
    const std::vector<Case> cases = {
        {Page::ManageAddresses, Page::SendingBook, false, false, true, false, true, sendingMenu},
        {Page::ManageAddresses, Page::ReceivingBook, false, true, false, true, false,
         receivingMenu},
        {Page::ChooseAddress, Page::SendingBook, true, false, true, false, true, sendingMenu},
        {Page::ChooseAddress, Page::ReceivingBook, true, true, false, true, false, receivingMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "purpose " << c.purpose << " book " << c.book);
        auto page = OpenPage(c.purpose, c.book);
        QTableView* view = View(*page);
        // Row 1 is selected below, so at least two rows are needed.
        ASSERT_GT(view->model()->rowCount(), 1);
        const QString kind = c.book == Page::SendingBook ? A::SendingType : A::ReceivingType;
        for (int i = 0; i < view->model()->rowCount(); i++)
            EXPECT_EQ(view->model()->index(i, 0).data(A::AddressTypeRole).toString(), kind);
        // Nothing selected: nothing to act on.
        for (const char* name : {"copyToClipboard", "deleteButton", "signMessage", "verifyMessage"})
            EXPECT_FALSE(Button(*page, name)->isEnabled()) << name;
        SelectRow(*page, 1);
        EXPECT_EQ(Child<QDialogButtonBox>(*page, "buttonBox")->isVisible(), c.fOkShown);
        EXPECT_EQ(Child<QLabel>(*page, "labelExplanation")->isVisible(), c.fExplained);
        // The QR button is hidden in each of the four cases, although both menus offer "Show QR
        // Code".
        EXPECT_FALSE(Button(*page, "showQRCode")->isVisible());
        EXPECT_TRUE(Button(*page, "copyToClipboard")->isEnabled());
        EXPECT_EQ(Button(*page, "deleteButton")->isVisible(), c.fDelete);
        EXPECT_EQ(Button(*page, "deleteButton")->isEnabled(), c.fDelete);
        EXPECT_EQ(Button(*page, "signMessage")->isVisible(), c.fSign);
        EXPECT_EQ(Button(*page, "signMessage")->isEnabled(), c.fSign);
        EXPECT_EQ(Button(*page, "verifyMessage")->isVisible(), c.fVerify);
        EXPECT_EQ(Button(*page, "verifyMessage")->isEnabled(), c.fVerify);
        // Labels can be edited in the table only while managing; a page opened for choosing has
        // its edit triggers switched off.
        EXPECT_EQ(view->editTriggers() == QAbstractItemView::NoEditTriggers,
                  c.purpose == Page::ChooseAddress);
        EXPECT_EQ(RightClickMenu(view, RowCentre(view, 0)), c.menu);
        // Below the last row there is no row and no menu.
        EXPECT_TRUE(RightClickMenu(view, QPoint(5, view->viewport()->height() - 2)).isEmpty());
    }
}

// pickAddress shows its page as a dialog, and the recorder's handler plays the user: it acts on
// the page and hands back the dialog's result, from which the picker's answer follows.
TEST_F(AddressBookTest, APickerReturnsTheDoubleClickedRowAndRefusesAnEmptyChoice)
{
    const QString wanted = Addr(kForeign2);
    qttest::PromptRecorder recorder([&](QDialog* dialog) {
        auto* page = qobject_cast<Page*>(dialog);
        EXPECT_NE(page, nullptr);
        dialog->show();
        const int row = ViewRow(*page, wanted);
        EXPECT_GE(row, 0);
        QTableView* view = View(*page);
        // Column 1 is the address. The double click alone must close the dialog, with no OK after
        // it, as the next check confirms.
        DoubleClick(view->viewport(), RowCentre(view, row, 1));
        EXPECT_FALSE(dialog->isVisible());
        return dialog->result();
    });
    EXPECT_EQ(Page::pickAddress(table(), Page::SendingBook, nullptr), wanted);

    // This recorder is set up while the first is still alive. The count of one prompt below
    // confirms that the newer one received the second dialog.
    qttest::PromptRecorder okWithoutRow([&](QDialog* dialog) {
        dialog->show();
        ClickStandard(*dialog, QDialogButtonBox::Ok);
        EXPECT_FALSE(dialog->isVisible());
        return dialog->result();
    });
    // Accepting with no row selected is no error: the dialog closes and the caller gets an empty
    // string, which it has to treat as no choice.
    EXPECT_EQ(Page::pickAddress(table(), Page::ReceivingBook, nullptr), QString());
    ASSERT_EQ(okWithoutRow.prompts().size(), 1u);
    EXPECT_EQ(okWithoutRow.prompts()[0].title, "Address Book");
}

// QDialog normally closes on Escape and through done(). A managing page must survive both, and
// even with a row selected it must not report a chosen address.
TEST_F(AddressBookTest, AManagingPageIsNotClosedByEscape)
{
    auto page = OpenPage(Page::ManageAddresses, Page::SendingBook);
    SelectRow(*page, 0);
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_TRUE(page->isVisible());
    page->done(QDialog::Accepted);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->chosenAddress().isEmpty());
}

TEST_F(AddressBookTest, ANewAddressIsSelectedWhenItsRowArrives)
{
    // A fresh foreign key, so the address cannot already be in the book and be refused as a
    // duplicate.
    const QString foreign =
        QString::fromStdString(HistoryWallet::Address(HistoryWallet::ForeignKey()));
    struct Case
    {
        Page::Book book;
        QString address;  // typed for a sending address
        QString label;
    };
    // The receiving case types no address, since the wallet makes one. The labels carry a
    // non-ASCII letter, angle brackets and quotes, to show that they pass through dialog, table
    // and wallet unchanged.
    for (const Case& c : {Case{Page::ReceivingBook, QString(), QString::fromUtf8("caf\xc3\xa9")},
                          Case{Page::SendingBook, foreign, QStringLiteral("<new> \"one\"")}}) {
        SCOPED_TRACE(c.book);
        auto page = OpenPage(Page::ManageAddresses, c.book);
        // Another row selected first: the new one must take its place.
        SelectRow(*page, 0);
        QString title;
        qttest::PromptRecorder recorder([&](QDialog* dialog) {
            // A message box here means the dialog refused the entry. It is recorded as a failure
            // and answered, so the test goes on instead of waiting on the box.
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                ADD_FAILURE() << box->text().toStdString();
                return int(QMessageBox::Ok);
            }
            title = dialog->windowTitle();
            return FillAndAccept(dialog, c.label, c.address);
        });
        Click(Button(*page, "newAddressButton"));
        EXPECT_EQ(title,
                  c.book == Page::SendingBook ? "New sending address" : "New receiving address");
        Deliver();
        QTableView* view = View(*page);
        // selectedRows gives one index for each selected row, so a size of one shows that the
        // earlier selection of row 0 was replaced and not added to.
        const QModelIndexList selected = view->selectionModel()->selectedRows(A::AddressColumn);
        ASSERT_EQ(selected.size(), 1);
        const QString created = selected[0].data().toString();
        // Only the sending address is known beforehand. A generated receiving address is checked
        // through its label, in the view and in the wallet.
        if (c.book == Page::SendingBook) {
            EXPECT_EQ(created, foreign);
        }
        EXPECT_EQ(view->model()->index(selected[0].row(), 0).data().toString(), c.label);
        EXPECT_EQ(WalletLabel(created), c.label.toStdString());
        EXPECT_EQ(page->focusWidget(), view);
    }
}

TEST_F(AddressBookTest, DeleteRemovesTheSelectedSendingRow)
{
    auto page = OpenPage(Page::ManageAddresses, Page::SendingBook);
    const QString gone = Addr(kForeign1);
    SelectRow(*page, ViewRow(*page, gone));
    // Counted before the click, so that the later check can tell the removal of one row from the
    // loss of others.
    const int before = View(*page)->model()->rowCount();
    Click(Button(*page, "deleteButton"));
    // Removed on the wallet model's action thread; the row goes with the wallet's notice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewRow(*page, gone) == -1; }, 10000));
    Deliver();
    EXPECT_EQ(ViewRow(*page, gone), -1);
    EXPECT_EQ(View(*page)->model()->rowCount(), before - 1);
    // The row's absence shows only that the view has changed; this confirms that the wallet's own
    // entry went too.
    EXPECT_EQ(WalletLabel(gone), "<absent>");
}

TEST_F(AddressBookTest, CopyAndTheSignAndVerifyHandOvers)
{
    auto receiving = OpenPage(Page::ManageAddresses, Page::ReceivingBook);
    const QString own = Addr(kRecv);
    SelectRow(*receiving, ViewRow(*receiving, own));
    Click(Button(*receiving, "copyToClipboard"));
    EXPECT_EQ(QApplication::clipboard()->text(), own);
    // The spy is attached before the click, as it records only signals emitted after it was made.
    // The count is asserted before sign[0] is read, which would be out of range if nothing had
    // been emitted.
    QSignalSpy sign(receiving.get(), &Page::signMessage);
    Click(Button(*receiving, "signMessage"));
    ASSERT_EQ(sign.count(), 1);
    EXPECT_EQ(sign[0][0].toString(), own);
    // Copy Label through the row's menu gives the label itself, quotes and markup included.
    QTableView* view = View(*receiving);
    // With a third argument the helper also triggers the menu entry of that name, here replacing
    // the address that the button had put on the clipboard.
    RightClickMenu(view, RowCentre(view, ViewRow(*receiving, own)), QStringLiteral("Copy Label"));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromStdString(HistoryWallet::LabelRecv()));

    auto sending = OpenPage(Page::ManageAddresses, Page::SendingBook);
    const QString theirs = Addr(kForeign2);
    SelectRow(*sending, ViewRow(*sending, theirs));
    QSignalSpy verify(sending.get(), &Page::verifyMessage);
    Click(Button(*sending, "verifyMessage"));
    ASSERT_EQ(verify.count(), 1);
    EXPECT_EQ(verify[0][0].toString(), theirs);
}

TEST_F(AddressBookTest, ExportWritesThisBookAndReportsAFailure)
{
    QTemporaryDir dir;
    // An own address without a label: exported empty, not as "(no label)".
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->SetAddressLabel(CTxDestination(kChange), ""));
    }
    Deliver();
    auto page = OpenPage(Page::ManageAddresses, Page::ReceivingBook);
    // Given without a suffix on purpose: the file is read back below as "book.csv", so the export
    // must add the extension itself.
    const QString path = dir.filePath("book");
    {
        qttest::SaveFileNameRecorder names(path, "Comma separated file (*.csv)");
        page->exportClicked();
        ASSERT_EQ(names.questions().size(), 1u);
        EXPECT_EQ(names.questions()[0].caption, "Export Address Book Data");
        EXPECT_EQ(names.questions()[0].filter, "Comma separated file (*.csv)");
    }
    const auto records = ReadCsvWithPython(path + ".csv");
    QAbstractItemModel* proxy = View(*page)->model();
    // One header record plus one for each row of the view. With three rows there would be four
    // records, and row i is found in record i + 1.
    ASSERT_EQ(records.size(), size_t(proxy->rowCount()) + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"Label", "Address"}));
    bool fSawEmpty = false;
    for (int i = 0; i < proxy->rowCount(); i++) {
        const std::vector<std::string>& record = records[i + 1];
        ASSERT_EQ(record.size(), 2u);
        EXPECT_EQ(record[1], proxy->index(i, 1).data().toString().toStdString());
        // The label is compared by its edit value, because the display text of an unlabelled row
        // is a placeholder and not what the file should contain.
        EXPECT_EQ(record[0], proxy->index(i, 0).data(Qt::EditRole).toString().toStdString());
        // Remembers whether the unlabelled address turned up with an empty label. Without it, the
        // loop would pass just as well if that row were missing from both view and file.
        fSawEmpty |= record[1] == HistoryWallet::Address(kChange) && record[0].empty();
    }
    EXPECT_TRUE(fSawEmpty);

    qttest::PromptRecorder boxes;
    {
        // The folders in this path do not exist, so the file cannot be opened for writing. The
        // name already ends in ".csv", and the message expected below quotes it with no second
        // suffix.
        qttest::SaveFileNameRecorder names(dir.filePath("missing/folder/book.csv"), QString());
        page->exportClicked();
    }
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(boxes.prompts()[0].title, "Error exporting");
    EXPECT_EQ(
        boxes.prompts()[0].text,
        QStringLiteral("Could not write to file %1.").arg(dir.filePath("missing/folder/book.csv")));
}

TEST_F(AddressBookTest, BothBooksWithTwelveEntriesArePictured)
{
    {
        LOCK(wallet->cs_wallet);
        // Twelve new entries for each book, on top of those from SetUp, put both books above
        // twelve rows, so the trimming below has something to remove.
        for (int i = 0; i < 12; i++) {
            const CKeyID own = wallet->GenerateNewKey().GetKeyId();
            ASSERT_TRUE(wallet->SetAddressLabel(CTxDestination(own), "till " + std::to_string(i)));
            ASSERT_TRUE(wallet->SetAddressLabel(CTxDestination(HistoryWallet::ForeignKey()),
                                                "supplier " + std::to_string(i)));
        }
    }
    Deliver();
    for (Page::Book book : {Page::SendingBook, Page::ReceivingBook}) {
        auto page = OpenPage(Page::ManageAddresses, book);
        QTableView* view = View(*page);
        // Keep the fixture's awkward rows (stealth, "<", quotes, non-ASCII) and drop extras to 12.
        QAbstractItemModel* proxy = view->model();
        // Removes one entry in each pass and searches again from the top, because every removal
        // shifts the rows. Only labels starting with "till " or "supplier " qualify, which spares
        // the entries made in SetUp.
        while (proxy->rowCount() > 12) {
            int victim = -1;
            for (int i = 0; i < proxy->rowCount() && victim < 0; i++)
                if (proxy->index(i, 0).data().toString().contains(
                        QRegularExpression("^(till|supplier) ")))
                    victim = i;
            // Stops the test when no removable row is left; otherwise the loop would go on with
            // row -1.
            ASSERT_GE(victim, 0);
            const QString address = proxy->index(victim, 1).data().toString();
            LOCK(wallet->cs_wallet);
            ASSERT_TRUE(
                wallet->RemoveAddressLabel(CBase58Address(address.toStdString()).GetDestination()));
            Deliver();
        }
        EXPECT_EQ(proxy->rowCount(), 12);
        // A fixed size and a fixed selected row keep the two pictures comparable from run to run.
        page->resize(760, 420);
        SelectRow(*page, 2);
        EXPECT_FALSE(Picture(page.get(), book == Page::SendingBook
                                             ? QStringLiteral("addressbook_sending")
                                             : QStringLiteral("addressbook_receiving"))
                         .isEmpty());
    }
}

// Adds a way to run the edit dialog from start to finish over the same wallet, with its message
// boxes answered and kept for the test to inspect.
class EditAddressTest : public AddressBookTest
{
public:
    // Runs the dialog in the mode (on the row of the address for the edit modes) and answers its
    // message boxes, recording them; returns whether it closed as accepted.
    bool Run(EditAddressDialog::Mode mode, const QString& rowAddress, const QString& label,
             const QString& address, bool fStealth = false, QString* pResult = nullptr)
    {
        EditAddressDialog dialog(mode);
        dialog.setModel(table());
        if (!rowAddress.isEmpty())
            dialog.showRow(table()->rowOfAddress(rowAddress));
        // Both lists are emptied before each run, so after Run returns they describe that run
        // alone and a test can expect exactly one box or none.
        boxes.clear();
        icons.clear();
        const int result = FillAndAccept(&dialog, label, address, fStealth);
        // Read while the dialog still exists, as it is destroyed when Run returns. It is filled in
        // for a refused entry too, so callers should look at the return value first.
        if (pResult)
            *pResult = dialog.address();
        Deliver();
        return result == QDialog::Accepted;
    }
    // Declared before the recorder, whose handler appends to it; it is therefore built earlier and
    // destroyed later. Its entries follow the order of the recorded prompts.
    std::vector<QMessageBox::Icon> icons;
    // Answers each box with OK. A dialog that is not a message box fails the test but still adds
    // NoIcon, which keeps the two lists the same length.
    qttest::PromptRecorder boxes{[this](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        EXPECT_NE(box, nullptr);
        icons.push_back(box ? box->icon() : QMessageBox::NoIcon);
        return int(QMessageBox::Ok);
    }};
};

TEST_F(EditAddressTest, EachModeHasItsTitleAndFields)
{
    struct Case
    {
        EditAddressDialog::Mode mode;
        const char* title;
        bool fAddressShown, fAddressEnabled, fStealthShown, fStealthEnabled;
    };
    // Only creating a receiving address leaves the stealth box both visible and usable. Changing a
    // receiving entry shows the address and the box but locks both, so the label is what remains
    // to edit.
    const std::vector<Case> cases = {
        {EditAddressDialog::CreateReceiving, "New receiving address", false, false, true, true},
        {EditAddressDialog::CreateSending, "New sending address", true, true, false, true},
        {EditAddressDialog::ChangeReceiving, "Edit receiving address", true, false, true, false},
        {EditAddressDialog::ChangeSending, "Edit sending address", true, true, false, true},
    };
    // The receiving edit is opened on the stealth entry, the longest kind of address here. The
    // text comparison below thus also shows that the field's limit of 128 characters does not cut
    // it.
    const QString stealth = QString::fromStdString(sxOwn.Encoded());
    for (const Case& c : cases) {
        EditAddressDialog dialog(c.mode);
        dialog.setModel(table());
        if (c.mode == EditAddressDialog::ChangeReceiving)
            dialog.showRow(table()->rowOfAddress(stealth));
        if (c.mode == EditAddressDialog::ChangeSending)
            dialog.showRow(table()->rowOfAddress(Addr(kForeign1)));
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), c.title);
        auto* addressEdit = Child<QLineEdit>(dialog, "addressEdit");
        auto* stealthBox = Child<QCheckBox>(dialog, "stealthCB");
        EXPECT_EQ(addressEdit->isVisible(), c.fAddressShown) << c.title;
        // No caption or paste button beside an address field that is not there.
        EXPECT_EQ(Child<QLabel>(dialog, "label_2")->isVisible(), c.fAddressShown) << c.title;
        if (!c.fAddressShown) {
            EXPECT_FALSE(Child<QToolButton>(dialog, "EditAddressPasteButton")->isVisible());
        }
        EXPECT_EQ(addressEdit->isEnabled(), c.fAddressEnabled) << c.title;
        EXPECT_EQ(stealthBox->isVisible(), c.fStealthShown) << c.title;
        EXPECT_EQ(stealthBox->isEnabled(), c.fStealthEnabled) << c.title;
        // The box is unchecked even when the row being edited is a stealth address, so its state
        // does not tell the kind of an existing entry.
        EXPECT_FALSE(stealthBox->isChecked()) << c.title;
        EXPECT_EQ(addressEdit->maxLength(), 128);
        EXPECT_NE(addressEdit->validator(), nullptr);
        if (c.mode == EditAddressDialog::ChangeReceiving) {
            EXPECT_EQ(addressEdit->text(), stealth);
            EXPECT_EQ(Child<QLineEdit>(dialog, "labelEdit")->text(), "own stealth");
        }
        if (c.mode == EditAddressDialog::ChangeSending) {
            EXPECT_EQ(addressEdit->text(), Addr(kForeign1));
        }
        EXPECT_FALSE(Picture(&dialog, QStringLiteral("editaddress_mode_%1").arg(c.mode)).isEmpty());
    }
}

TEST_F(EditAddressTest, CreatingShowsEachRefusalAndStaysOpen)
{
    const QString known = Addr(kForeign2);
    // FillAndAccept types this text, so it must consist of characters the validator lets through.
    // The refusal then comes from the address check on OK, and its message quotes the text whole.
    const QString bogus = QStringLiteral("PXsomethingThatsNotAnAddress");
    struct Case
    {
        QString address;
        bool fAccepted;
        QMessageBox::Icon icon;
        QString text;
    };
    const std::vector<Case> cases = {
        {bogus, false, QMessageBox::Warning,
         QStringLiteral("The entered address \"%1\" is not a valid Pelmora address.").arg(bogus)},
        {known, false, QMessageBox::Warning,
         QStringLiteral("The entered address \"%1\" is already in the address book.").arg(known)},
        {QString::fromStdString(HistoryWallet::Address(HistoryWallet::ForeignKey())), true,
         QMessageBox::NoIcon, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QString result;
        EXPECT_EQ(Run(EditAddressDialog::CreateSending, QString(), "x", c.address, false, &result),
                  c.fAccepted);
        // An accepted entry must raise no box and must be stored under the typed label, and the
        // dialog must report the address as entered.
        if (c.fAccepted) {
            EXPECT_TRUE(boxes.prompts().empty());
            EXPECT_EQ(result, c.address);
            EXPECT_EQ(WalletLabel(c.address), "x");
            continue;
        }
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_EQ(boxes.prompts()[0].title, "New sending address");
        EXPECT_EQ(boxes.prompts()[0].text, c.text);
        EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{c.icon});
    }
}

TEST_F(EditAddressTest, AReceivingAddressIsPlainOrStealthByTheBox)
{
    for (bool fStealth : {false, true}) {
        QString result;
        ASSERT_TRUE(
            Run(EditAddressDialog::CreateReceiving, QString(), "rx", QString(), fStealth, &result));
        // The two kinds are told apart by length as well as by parsing: a plain address must be
        // shorter than 76 characters, a stealth one at least that long.
        EXPECT_EQ(result.size() >= 76, fStealth) << result.toStdString();
        EXPECT_EQ(IsStealthAddressString(result.toStdString()), fStealth);
        const int row = table()->rowOfAddress(result);
        ASSERT_GE(row, 0);
        EXPECT_EQ(table()->index(row, 0).data(A::AddressTypeRole).toString(), A::ReceivingType);
        EXPECT_EQ(table()->index(row, 0).data().toString(), "rx");
    }
}

TEST_F(EditAddressTest, ADeclinedUnlockIsReported)
{
    // Encrypting leaves the wallet locked, and making a new key needs it unlocked. The single
    // prompt expected below is the error itself, shown as critical where a bad address gives only
    // a warning.
    ASSERT_TRUE(walletModel->setEncrypted(true, SecretString("pw")));
    EXPECT_FALSE(Run(EditAddressDialog::CreateReceiving, QString(), "rx", QString()));
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(boxes.prompts()[0].title, "New receiving address");
    EXPECT_EQ(boxes.prompts()[0].text, "Could not unlock wallet.");
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
}

// An edit whose write the table refuses keeps the dialog open with the reason; an edit that
// changes nothing, or only the label, closes it.
TEST_F(EditAddressTest, EditingChecksEachWrite)
{
    const QString entry = Addr(kForeign1);
    const QString other = Addr(kForeign2);
    const QString fresh =
        QString::fromStdString(HistoryWallet::Address(HistoryWallet::ForeignKey()));
    const QString label = QString::fromStdString(HistoryWallet::LabelForeign1());

    // Saving an entry under its own unchanged address must not be taken for a duplicate of itself.
    EXPECT_TRUE(Run(EditAddressDialog::ChangeSending, entry, label, entry));
    EXPECT_TRUE(boxes.prompts().empty());

    EXPECT_FALSE(Run(EditAddressDialog::ChangeSending, entry, label, QStringLiteral("PXnope")));
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(boxes.prompts()[0].title, "Edit sending address");
    EXPECT_EQ(boxes.prompts()[0].text,
              "The entered address \"PXnope\" is not a valid Pelmora address.");
    // A refused edit must leave the stored entry as it was, so the wallet is checked as well as
    // the message.
    EXPECT_EQ(WalletLabel(entry), HistoryWallet::LabelForeign1());

    EXPECT_FALSE(Run(EditAddressDialog::ChangeSending, entry, label, other));
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(
        boxes.prompts()[0].text,
        QStringLiteral("The entered address \"%1\" is already in the address book.").arg(other));
    // The address belonging to another entry must not be overwritten: its label is still the one
    // from SetUp.
    EXPECT_EQ(WalletLabel(other), HistoryWallet::LabelForeign2());

    QString result;
    // Changing a sending address moves the entry: the old address disappears from the book and the
    // new one carries the label typed along with it.
    EXPECT_TRUE(Run(EditAddressDialog::ChangeSending, entry, "moved", fresh, false, &result));
    EXPECT_TRUE(boxes.prompts().empty());
    EXPECT_EQ(result, fresh);
    EXPECT_EQ(WalletLabel(entry), "<absent>");
    EXPECT_EQ(WalletLabel(fresh), "moved");

    const QString own = Addr(kSelf);
    // No address is passed, because the field is disabled in this mode and FillAndAccept leaves it
    // alone.
    EXPECT_TRUE(Run(EditAddressDialog::ChangeReceiving, own, QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                    QString()));
    EXPECT_EQ(WalletLabel(own), "\xc3\xa9t\xc3\xa9");
}

// An edit, a new sending address and a delete while a wallet job holds cs_wallet: the GUI thread
// keeps running its events, the dialog stays open and busy, and each write lands once the lock is
// let go. The book needs no chain: a core thread holding cs_main holds up no edit.
TEST_F(EditAddressTest, WritesWhileALockIsHeldWaitOffTheGuiThread)
{
    const QString entry = Addr(kForeign1);
    const QString fresh =
        QString::fromStdString(HistoryWallet::Address(HistoryWallet::ForeignKey()));
    struct Case
    {
        const char* what;
        EditAddressDialog::Mode mode;
        QString row, label, address;
    };
    // The order matters to the rest of the test: the second case creates the entry for the fresh
    // address, which the later steps edit and finally delete.
    const Case cases[] = {
        {"edit", EditAddressDialog::ChangeSending, entry, QStringLiteral("renamed"), entry},
        {"new", EditAddressDialog::CreateSending, QString(), QStringLiteral("fresh"), fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditAddressDialog dialog(c.mode);
        dialog.setModel(table());
        if (!c.row.isEmpty())
            dialog.showRow(table()->rowOfAddress(c.row));
        dialog.show();
        Child<QLineEdit>(dialog, "labelEdit")->setText(c.label);
        Child<QLineEdit>(dialog, "addressEdit")->setText(c.address);
        // Held in an optional so the test can release the lock at a chosen point with reset()
        // instead of at the end of the scope.
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(wallet->cs_wallet, std::chrono::milliseconds(10000));
        ClickStandard(dialog, QDialogButtonBox::Ok);
        // If the click had waited for the wallet, the lock would be gone by now. Still finding it
        // held proves that the click returned without the write being done.
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_TRUE(dialog.isBusy());
        // Escape must not close the dialog while its write is pending; the visibility check after
        // the wait confirms it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        bool fTicked = false;
        // The timer fires only if the GUI thread runs its event loop. The wait of at most 5000 ms
        // is shorter than the 10000 ms given to the lock, so the events are seen to run while it
        // is held.
        QTimer::singleShot(20, &dialog, [&] { fTicked = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fTicked; }, 5000));
        EXPECT_TRUE(busy->stillHeld());
        EXPECT_TRUE(dialog.isVisible());

        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isBusy(); }, 10000));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.address(), c.address);
        EXPECT_EQ(WalletLabel(c.address), c.label.toStdString());
        EXPECT_TRUE(boxes.prompts().empty());
    }
    {
        EditAddressDialog dialog(EditAddressDialog::ChangeSending);
        dialog.setModel(table());
        dialog.showRow(table()->rowOfAddress(fresh));
        dialog.show();
        Child<QLineEdit>(dialog, "labelEdit")->setText(QStringLiteral("fresh again"));
        // Here the other mutex, cs_main, is held. The edit has to finish within 5000 ms, and the
        // lock is checked afterwards to show that the write did not need it.
        testsupport::BusyLock<CRecursiveMutex> busy(cs_main, std::chrono::milliseconds(10000));
        ClickStandard(dialog, QDialogButtonBox::Ok);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isBusy(); }, 5000));
        EXPECT_TRUE(busy.stillHeld());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(WalletLabel(fresh), "fresh again");
    {
        // The page's own table edits a label in place the same way.
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(wallet->cs_wallet, std::chrono::milliseconds(10000));
        const QModelIndex label = table()->index(table()->rowOfAddress(fresh), A::LabelColumn);
        // setData returns true as soon as the edit is taken on, with the write still waiting for
        // the lock. The real outcome is available from lastEditResult() only once the model's
        // actions are idle.
        EXPECT_TRUE(table()->setData(label, QStringLiteral("in place"), Qt::EditRole));
        ASSERT_TRUE(busy->stillHeld());
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([this] { return walletModel->actionsIdle(); }, 10000));
        EXPECT_EQ(table()->lastEditResult(), A::EditOk);
    }
    EXPECT_EQ(WalletLabel(fresh), "in place");

    auto page = OpenPage(AddressBookPage::ManageAddresses, AddressBookPage::SendingBook);
    Deliver();
    SelectRow(*page, ViewRow(*page, fresh));
    std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
    busy.emplace(wallet->cs_wallet, std::chrono::milliseconds(10000));
    Click(Button(*page, "deleteButton"));
    // Gives the page time to handle events, so a row removed too early would be noticed. The row
    // may leave the view only after the wallet has dropped the entry, which cannot happen while
    // the lock is held.
    QTest::qWait(20);
    ASSERT_TRUE(busy->stillHeld());
    EXPECT_NE(ViewRow(*page, fresh), -1);
    busy.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewRow(*page, fresh) == -1; }, 10000));
    EXPECT_EQ(WalletLabel(fresh), "<absent>");
}

TEST_F(EditAddressTest, PasteTakesTheClipboard)
{
    // No model is set, so pasting has to work on the field alone, without an address table behind
    // the dialog.
    EditAddressDialog dialog(EditAddressDialog::CreateSending);
    dialog.show();
    QApplication::clipboard()->setText(QStringLiteral("PXpasted"), QClipboard::Clipboard);
    Click(Child<QToolButton>(dialog, "EditAddressPasteButton"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "addressEdit")->text(), "PXpasted");
}

}  // namespace
