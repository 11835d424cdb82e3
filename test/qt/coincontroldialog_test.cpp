// The coin control dialog over the history wallet: both views, the check boxes feeding the shared
// selection, an immature stake kept out of it, sorting by the key columns, the tree's keys, the
// row menu's copies and the summary labels' copies in both dialogs that carry them, and a busy
// core that leaves the tree as it is until its locks are free.
#include "qt/coincontroldialog.h"

#include "chain/base58check.h"
#include "qt/coincontroltreewidget.h"
#include "qt/qt_harness.h"
#include "qt/sendcoinsdialog.h"
#include "support/busylock.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"
#include "walletpages_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <initializer_list>
#include <set>
#include <utility>

using namespace pagetest;
using testsupport::HistoryWallet;
using D = CoinControlDialog;

namespace {

using Outpoints = std::set<std::pair<std::string, int>>;

// Drives the real dialog over a wallet with a known history, and checks both what its tree shows
// and the coin selection behind it. Rows are read by their texts: an output is a row whose
// transaction column is 64 characters long, which sets it apart from a group row. Sets of such
// rows are compared with what the wallet model itself reports as spendable. The selection and the
// payment amounts are static members that outlive a dialog, so the fixture resets them around each
// case.
std::vector<QTreeWidgetItem*> OutputRows(QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> rows;
    // The iterator also visits nested items, so the same loop finds outputs under their groups in
    // tree mode and at the top level in list mode.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(D::ColTxId).length() == 64)
            rows.push_back(*it);
    return rows;
}

// Both hash and index must match, since outputs of one transaction share the hash. Gives null when
// no row shows the output. A mode switch fills the tree anew, so callers look a row up again
// afterwards rather than keep the old pointer.
QTreeWidgetItem* RowOf(QTreeWidget* tree, const COutPoint& out)
{
    for (QTreeWidgetItem* row : OutputRows(tree))
        if (row->text(D::ColTxId).toStdString() == out.hash.GetHexString() &&
            row->text(D::ColOutputIndex).toUInt() == out.n)
            return row;
    return nullptr;
}

class CoinControlTest : public WalletPageTest
{
public:
    void SetUp() override
    {
        WalletPageTest::SetUp();
        // Static state: a coin ticked in an earlier test would otherwise show up checked in the
        // next dialog.
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
    }
    void TearDown() override
    {
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
        nPayTxFee = 100000;
        WalletPageTest::TearDown();
    }

    // Asks the wallet model directly and flattens its groups into pairs of transaction and index,
    // so the expected outputs do not depend on the dialog's own rows. The call's result is checked
    // apart from the list, so a failed reading is not taken for an empty wallet.
    Outpoints Spendable() const
    {
        QMap<QString, std::vector<CSpendableOutput>> grouped;
        EXPECT_TRUE(walletModel->groupedSpendableOutputs(grouped));
        Outpoints all;
        for (const auto& outputs : grouped)
            for (const CSpendableOutput& out : outputs)
                all.emplace(out.tx->GetHash().GetHexString(), out.i);
        return all;
    }
};

// A set leaves out the row order, which changes with sorting. Where a doubled row would matter,
// the row count is compared as well.
Outpoints RowOutpoints(const std::vector<QTreeWidgetItem*>& rows)
{
    Outpoints got;
    for (const QTreeWidgetItem* row : rows)
        got.emplace(row->text(D::ColTxId).toStdString(), row->text(D::ColOutputIndex).toInt());
    return got;
}

}  // namespace

TEST_F(CoinControlTest, TreeModeGroupsOutputsAndListModeFlattensThem)
{
    // In place before the dialog is made, so that a message box is recorded instead of waiting for
    // somebody to close it.
    qttest::PromptRecorder prompts;
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    const Outpoints spendable = Spendable();
    ASSERT_FALSE(spendable.empty());

    // Tree: only group rows at the top, each counting and summing its children.
    EXPECT_EQ(RowOutpoints(OutputRows(tree)), spendable);
    for (int i = 0; i < tree->topLevelItemCount(); i++) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        SCOPED_TRACE(group->text(D::ColAddress).toStdString());
        EXPECT_NE(group->text(D::ColTxId).length(), 64);
        // With this flag Qt derives the group's box from its children's boxes and passes a change
        // of the group down to them.
        EXPECT_TRUE(group->flags() & Qt::ItemIsAutoTristate);
        EXPECT_EQ(group->text(D::ColCheck), QString("(%1)").arg(group->childCount()));
        qint64 nSum = 0;
        // The key column holds the amount in base units, padded with blanks. Trimmed, it parses as
        // a whole number, so the sum has no rounding.
        for (int c = 0; c < group->childCount(); c++)
            nSum += group->child(c)->text(D::ColAmountKey).trimmed().toLongLong();
        EXPECT_EQ(group->text(D::ColAmountKey), D::padLeft(QString::number(nSum), 16, " "));
    }

    // Change made from coins of kSelf sits under kSelf's group, marked as change.
    const QString self = QString::fromStdString(HistoryWallet::Address(fixture.kSelf));
    // Output 1 of this transaction is the change and output 0 pays kSelf itself; the two cover the
    // differing ways a row is labelled within one group.
    QTreeWidgetItem* change = RowOf(tree, fixture.Out("makecollaterals", 1));
    ASSERT_NE(change, nullptr);
    ASSERT_NE(change->parent(), nullptr);
    EXPECT_EQ(change->parent()->text(D::ColAddress), self);
    EXPECT_EQ(change->parent()->text(D::ColLabel),
              QString::fromStdString(HistoryWallet::LabelSelf()));
    EXPECT_EQ(change->text(D::ColLabel), "(change)");
    EXPECT_EQ(change->toolTip(D::ColLabel),
              QString("change from %1 (%2)")
                  .arg(QString::fromStdString(HistoryWallet::LabelSelf()), self));
    EXPECT_EQ(change->text(D::ColAddress),
              QString::fromStdString(HistoryWallet::Address(fixture.kChange)));
    // An output paid to the group's own address shows neither address nor label in the tree.
    QTreeWidgetItem* own = RowOf(tree, fixture.Out("makecollaterals", 0));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(D::ColAddress), "");
    EXPECT_EQ(own->text(D::ColLabel), "");
    // Sixteen wide: the money range's largest sums have 16 digits and still sort by value.
    EXPECT_EQ(own->text(D::ColAmountKey), "         3000000");
    EXPECT_EQ(own->text(D::ColVeilmixRounds).length(), 15);

    // List: every output at the top level with its own address and label.
    Click(Child<QRadioButton>(dialog, "radioListMode"));
    // Equal counts show that no group row is left and that no output is listed twice, which the
    // set comparison alone would not reveal.
    EXPECT_EQ(tree->topLevelItemCount(), static_cast<int>(spendable.size()));
    EXPECT_EQ(RowOutpoints(OutputRows(tree)), spendable);
    own = RowOf(tree, fixture.Out("makecollaterals", 0));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parent(), nullptr);
    EXPECT_EQ(own->text(D::ColAddress), self);
    EXPECT_EQ(own->text(D::ColLabel), QString::fromStdString(HistoryWallet::LabelSelf()));
    change = RowOf(tree, fixture.Out("makecollaterals", 1));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->text(D::ColLabel), "(change)");
    EXPECT_TRUE(tree->alternatingRowColors());
}

TEST_F(CoinControlTest, CheckBoxesFeedTheSharedSelectionAcrossRuns)
{
    qttest::PromptRecorder prompts;
    // With mixing on, the first tick of such a coin brings up the rounds warning, and this case
    // ends by expecting no prompt at all.
    D::coinSelection->fUseVeilmix = false;
    const COutPoint a = fixture.Out("makecollaterals", 0);
    const COutPoint b = fixture.Out("makecollaterals", 1);
    {
        D dialog;
        dialog.setModel(walletModel.get());
        auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
        QTreeWidgetItem* rowA = RowOf(tree, a);
        ASSERT_NE(rowA, nullptr);
        rowA->setCheckState(D::ColCheck, Qt::Checked);
        EXPECT_TRUE(D::coinSelection->Contains(a.hash, a.n));
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "1");
        // The output's 3000000 base units, at 100000000 to the coin, read as 0.03.
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlAmount")->text(), "0.03 TZX");
        // The change output in the same group is still unchecked, so the group is neither empty
        // nor full.
        EXPECT_EQ(rowA->parent()->checkState(D::ColCheck), Qt::PartiallyChecked);

        // Checking the group takes all its children; unchecking it empties the selection.
        QTreeWidgetItem* group = rowA->parent();
        // Setting the group's box changes its children's boxes, and the selection has to follow
        // each of them.
        group->setCheckState(D::ColCheck, Qt::Checked);
        EXPECT_TRUE(D::coinSelection->Contains(b.hash, b.n));
        EXPECT_EQ(D::coinSelection->setSelected.size(), static_cast<size_t>(group->childCount()));
        group->setCheckState(D::ColCheck, Qt::Unchecked);
        EXPECT_TRUE(D::coinSelection->setSelected.empty());
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "0");
        // Ticked again just before this dialog is destroyed, so the static selection hands exactly
        // one coin to the next dialog.
        rowA->setCheckState(D::ColCheck, Qt::Checked);
    }
    // A new dialog shows the earlier choice checked and its group expanded.
    D again;
    again.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(again, "treeWidget");
    QTreeWidgetItem* rowA = RowOf(tree, a);
    ASSERT_NE(rowA, nullptr);
    EXPECT_EQ(rowA->checkState(D::ColCheck), Qt::Checked);
    // This coin was selected for a while through its group. Unchecked here, it shows that only the
    // final choice was carried over.
    EXPECT_EQ(RowOf(tree, b)->checkState(D::ColCheck), Qt::Unchecked);
    EXPECT_TRUE(rowA->parent()->isExpanded());
    EXPECT_EQ(Child<QLabel>(again, "labelCoinControlQuantity")->text(), "1");
    EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(CoinControlTest, TheRoundsWarningComesOnceAndClearsTheMixingFlag)
{
    qttest::PromptRecorder prompts;
    // The fixture's reset leaves the mixing flag on, and the warning depends on it.
    ASSERT_TRUE(D::coinSelection->fUseVeilmix);
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    // Plain payments are no denominations: their rounds are unknown, below any setting.
    QTreeWidgetItem* first = RowOf(tree, fixture.Out("makecollaterals", 0));
    QTreeWidgetItem* second = RowOf(tree, fixture.Out("makecollaterals", 1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(D::ColVeilmixRounds).trimmed(), "n/a");
    first->setCheckState(D::ColCheck, Qt::Checked);
    ASSERT_EQ(prompts.prompts().size(), 1u);
    EXPECT_EQ(prompts.prompts()[0].title, "Coin Control");
    EXPECT_TRUE(prompts.prompts()[0].text.startsWith("Non-anonymized input selected."));
    EXPECT_FALSE(D::coinSelection->fUseVeilmix);
    // The first warning cleared the flag, so a second coin with equally unknown rounds is taken
    // without a prompt.
    second->setCheckState(D::ColCheck, Qt::Checked);
    EXPECT_EQ(prompts.prompts().size(), 1u);
    // The warning informs but does not undo a tick, so both coins stay selected.
    EXPECT_EQ(D::coinSelection->setSelected.size(), 2u);
}

TEST_F(CoinControlTest, ATickWhileTheWalletIsBusyWarnsFromTheRoundsReadWithTheTree)
{
    qttest::PromptRecorder prompts;
    ASSERT_TRUE(D::coinSelection->fUseVeilmix);
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    QTreeWidgetItem* row = RowOf(tree, fixture.Out("makecollaterals", 0));
    ASSERT_NE(row, nullptr);
    {
        // Another thread holds the wallet lock for up to three seconds. If the tick waited for it,
        // the hold would be over by the check below, so stillHeld shows that the tick returned
        // without waiting.
        testsupport::BusyLock<CRecursiveMutex> busy(fixture.wallet->cs_wallet,
                                                    std::chrono::seconds(3));
        row->setCheckState(D::ColCheck, Qt::Checked);
        EXPECT_TRUE(busy.stillHeld());
    }
    // The rounds could not be asked of the wallet just now, so the warning comes from what the row
    // already shows.
    ASSERT_EQ(prompts.prompts().size(), 1u);
    EXPECT_TRUE(prompts.prompts()[0].text.startsWith("Non-anonymized input selected."));
    EXPECT_FALSE(D::coinSelection->fUseVeilmix);
    EXPECT_TRUE(D::coinSelection->Contains(fixture.tx.at("makecollaterals"), 0));
}

TEST_F(CoinControlTest, SelectAllTogglesEveryRowInBothModes)
{
    qttest::PromptRecorder prompts;
    D::coinSelection->fUseVeilmix = false;
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    auto* button = Child<QPushButton>(dialog, "pushButtonSelectAll");
    const Outpoints spendable = Spendable();
    for (const char* pszMode : {"radioTreeMode", "radioListMode"}) {
        SCOPED_TRACE(pszMode);
        Click(Child<QRadioButton>(dialog, pszMode));
        // Nothing is checked at the start of either pass, because the previous pass ends by
        // unchecking everything. The first press therefore checks, and the second one unchecks.
        Click(button);
        Outpoints selected;
        for (const COutPoint& out : D::coinSelection->setSelected)
            selected.emplace(out.hash.GetHexString(), static_cast<int>(out.n));
        // Every enabled output is in; a disabled one (an immature stake) never is.
        for (QTreeWidgetItem* row : OutputRows(tree)) {
            // The expectation follows the row's own enabled flag, so the test holds whether or not
            // the wallet lists a disabled output.
            const bool fEnabled = row->flags() & Qt::ItemIsEnabled;
            EXPECT_EQ(row->checkState(D::ColCheck), fEnabled ? Qt::Checked : Qt::Unchecked);
            EXPECT_EQ(selected.count({row->text(D::ColTxId).toStdString(),
                                      row->text(D::ColOutputIndex).toInt()}),
                      fEnabled ? 1u : 0u);
        }
        EXPECT_FALSE(selected.empty());
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(),
                  QString::number(selected.size()));
        // Some row is checked now, so the next press unchecks all and empties the selection.
        D::coinSelection->setSelected.insert(COutPoint(uint256(std::string("ab")), 7));
        // The outpoint just inserted has no row, so unticking rows could not remove it. An empty
        // selection afterwards means that the set itself was cleared.
        Click(button);
        EXPECT_TRUE(D::coinSelection->setSelected.empty());
        for (QTreeWidgetItem* row : OutputRows(tree))
            EXPECT_EQ(row->checkState(D::ColCheck), Qt::Unchecked);
        EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "0");
    }
    EXPECT_FALSE(spendable.empty());
}

TEST_F(CoinControlTest, HeaderClicksSortByTheKeyColumns)
{
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    // In list mode all outputs are top-level items, so neighbouring rows can be compared directly
    // by their index.
    Click(Child<QRadioButton>(dialog, "radioListMode"));
    QHeaderView* header = tree->header();
    EXPECT_EQ(header->sortIndicatorSection(), D::ColAmount);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // The steps run in order on one dialog, each starting from the sorting the last one left.
    // Moving a step would change the order expected of those after it.
    struct Step
    {
        int section;    // clicked
        int indicator;  // where the indicator then shows
        int key;        // the column the rows must be ordered by
        Qt::SortOrder order;
    };
    // Clicking the sorted column again flips its order; another column starts with its own. Amount
    // opens descending, so its first click gives ascending and its second descending. Date,
    // priority and confirmations then start descending, while label and address start ascending.
    const Step steps[] = {
        {D::ColAmount, D::ColAmount, D::ColAmountKey, Qt::AscendingOrder},
        {D::ColAmount, D::ColAmount, D::ColAmountKey, Qt::DescendingOrder},
        {D::ColDate, D::ColDate, D::ColDateKey, Qt::DescendingOrder},
        {D::ColDate, D::ColDate, D::ColDateKey, Qt::AscendingOrder},
        {D::ColPriority, D::ColPriority, D::ColPriorityKey, Qt::DescendingOrder},
        {D::ColLabel, D::ColLabel, D::ColLabel, Qt::AscendingOrder},
        {D::ColAddress, D::ColAddress, D::ColAddress, Qt::AscendingOrder},
        {D::ColAddress, D::ColAddress, D::ColAddress, Qt::DescendingOrder},
        {D::ColConfirmations, D::ColConfirmations, D::ColConfirmations, Qt::DescendingOrder},
        // The check column changes nothing.
        {D::ColCheck, D::ColConfirmations, D::ColConfirmations, Qt::DescendingOrder},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.section);
        // Emits the header's signal itself, so neither a visible window nor a click position is
        // needed.
        header->sectionClicked(s.section);
        EXPECT_EQ(header->sortIndicatorSection(), s.indicator);
        EXPECT_EQ(header->sortIndicatorOrder(), s.order);
        ASSERT_GT(tree->topLevelItemCount(), 2);
        // The fixture's transactions share one time, so the date keys all tie.
        bool fSomeDiffer = s.key == D::ColDateKey;
        for (int i = 1; i < tree->topLevelItemCount(); i++) {
            // Neighbours are compared as plain text, so a key made from a number has to be padded
            // for this order to be the order of its values.
            const QString before = tree->topLevelItem(i - 1)->text(s.key);
            const QString after = tree->topLevelItem(i)->text(s.key);
            EXPECT_TRUE(s.order == Qt::AscendingOrder ? before <= after : before >= after)
                << before.toStdString() << " / " << after.toStdString();
            // Equal values would pass in either direction, so at least one neighbouring pair has
            // to differ for the check to prove a sort.
            fSomeDiffer |= before != after;
        }
        EXPECT_TRUE(fSomeDiffer);
    }
    // The padded key sorts numbers by value: the largest amount is first when descending.
    header->sectionClicked(D::ColAmount);
    // Confirmations was the sorted column, so this single click enters amount anew and starts it
    // descending instead of flipping it.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Without padding, text order would put 9 above 10 when descending. Taking the maximum by
    // number catches that, which the textual comparison in the loop would not.
    qint64 nMax = 0;
    for (QTreeWidgetItem* row : OutputRows(tree))
        nMax = std::max(nMax, row->text(D::ColAmountKey).trimmed().toLongLong());
    EXPECT_EQ(tree->topLevelItem(0)->text(D::ColAmountKey).trimmed().toLongLong(), nMax);
}

TEST_F(CoinControlTest, SpaceTogglesTheCurrentRowAndEscapeAccepts)
{
    qttest::PromptRecorder prompts;
    D::coinSelection->fUseVeilmix = false;
    D dialog;
    dialog.setModel(walletModel.get());
    auto* tree = Child<CoinControlTreeWidget>(dialog, "treeWidget");
    const COutPoint a = fixture.Out("makecollaterals", 0);
    QTreeWidgetItem* row = RowOf(tree, a);
    ASSERT_NE(row, nullptr);

    // Space without a current row does nothing.
    tree->setCurrentItem(nullptr);
    // The key goes straight to the tree widget, which must cope with having no current item to
    // toggle.
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(D::coinSelection->setSelected.empty());

    tree->setCurrentItem(row);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(row->checkState(D::ColCheck), Qt::Checked);
    EXPECT_TRUE(D::coinSelection->Contains(a.hash, a.n));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(row->checkState(D::ColCheck), Qt::Unchecked);
    EXPECT_FALSE(D::coinSelection->Contains(a.hash, a.n));

    // A partly checked group becomes checked.
    row->setCheckState(D::ColCheck, Qt::Checked);
    QTreeWidgetItem* group = row->parent();
    // One ticked child has to leave the group partly checked, or the key below would start from a
    // different state.
    ASSERT_EQ(group->checkState(D::ColCheck), Qt::PartiallyChecked);
    tree->setCurrentItem(group);
    // A toggle from the partly checked state goes to checked, which also takes the remaining
    // children; unchecking would lose the tick already made.
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(group->checkState(D::ColCheck), Qt::Checked);

    QSignalSpy finished(&dialog, &QDialog::finished);
    // QDialog rejects on Escape by default. Here the tree handles the key and the dialog closes as
    // accepted; ticks reach the selection as they are made, so there is nothing to roll back.
    QTest::keyClick(tree, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Other keys still move through the rows.
    tree->setCurrentItem(tree->topLevelItem(0));
    // Keys the tree does not handle itself have to go on to the base class, or the arrow keys
    // would stop working.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_NE(tree->currentItem(), tree->topLevelItem(0));
}

TEST_F(CoinControlTest, WithoutAWalletModelTheTreeStaysEmpty)
{
    D dialog;
    dialog.setModel(nullptr);
    // Switching the mode asks for a new fill, which must find no model and leave the tree empty.
    Click(Child<QRadioButton>(dialog, "radioListMode"));
    EXPECT_EQ(Child<QTreeWidget>(dialog, "treeWidget")->topLevelItemCount(), 0);
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlQuantity")->text(), "0");
    // A null model leaves every label as it was.
    D::updateLabels(nullptr, &dialog);
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlAmount")->text(), "0.00 TZX");
}

TEST_F(CoinControlTest, AnImmatureStakeIsRedDisabledAndDroppedFromTheSelection)
{
    qttest::PromptRecorder prompts;
    D::coinSelection->fUseVeilmix = false;
    // The wallet lists only mature stakes; the dialog asks the chain again. Let the wallet see the
    // stake mature and the chain then count it young again, as after a reorganisation.
    {
        // The model's balance thread reads the chain under cs_main.
        LOCK(cs_main);
        // With the maturity lowered to 2, one further block is enough for the wallet to count the
        // stake as mature.
        fixture.chain.nMaturity = 2;
        (void)fixture.chain.AddBlock({}, 1600002100);
    }
    (void)walletModel->balance();
    {
        LOCK(cs_main);
        // Raised only after the balance reading above, which had to see the low value. From here
        // on the chain calls the stake immature while the wallet still lists it.
        fixture.chain.nMaturity = 10;
    }
    const COutPoint immature = fixture.Out("coinstake_immature", 1);
    const COutPoint mature = fixture.Out("coinstake_mature", 1);
    // Put straight into the selection, as if ticked while it was still mature. The dialog must
    // drop this one and keep the mature one added next.
    D::coinSelection->setSelected.insert(immature);
    D::coinSelection->setSelected.insert(mature);
    for (const char* pszMode : {"radioTreeMode", "radioListMode"}) {
        SCOPED_TRACE(pszMode);
        D dialog;
        dialog.setModel(walletModel.get());
        Click(Child<QRadioButton>(dialog, pszMode));
        auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
        QTreeWidgetItem* row = RowOf(tree, immature);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(row->checkState(D::ColCheck), Qt::Unchecked);
        EXPECT_EQ(row->background(D::ColConfirmations).color(), QColor(Qt::red));
        // A brush that was never set has a colour too, so the solid style is what shows that the
        // cell is really painted.
        EXPECT_EQ(row->background(D::ColConfirmations).style(), Qt::SolidPattern);
        EXPECT_FALSE(D::coinSelection->Contains(immature.hash, immature.n));
        // A user's tick on it does not hold either.
        row->setCheckState(D::ColCheck, Qt::Checked);
        // A disabled item refuses the mouse but not a call from code, so the dialog has to take
        // the tick back itself.
        EXPECT_EQ(row->checkState(D::ColCheck), Qt::Unchecked);
        EXPECT_FALSE(D::coinSelection->Contains(immature.hash, immature.n));
        // A stake that has matured is an ordinary output.
        QTreeWidgetItem* ripe = RowOf(tree, mature);
        ASSERT_NE(ripe, nullptr);
        EXPECT_TRUE(ripe->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(ripe->checkState(D::ColCheck), Qt::Checked);
        // The counterpart of the red cell: a mature stake's confirmations must not have a solid
        // background.
        EXPECT_NE(ripe->background(D::ColConfirmations).style(), Qt::SolidPattern);
        EXPECT_TRUE(D::coinSelection->Contains(mature.hash, mature.n));
        // The picture shows the red cell and, in either mode, the "(change)" rows.
        tree->expandAll();
        tree->scrollToItem(row);
        // Adding 5 skips the word radio, so radioTreeMode is saved as coincontrol_TreeMode and
        // each mode gets a picture of its own.
        EXPECT_FALSE(Picture(&dialog, QStringLiteral("coincontrol_%1").arg(pszMode + 5)).isEmpty());
        // The dialog dropped this coin, so it goes back in for the second mode to have something
        // to drop. The mature one is still selected.
        D::coinSelection->setSelected.insert(immature);
    }
}

TEST_F(CoinControlTest, ABusyCoreLeavesTheTreeAsItIsUntilItsLocksAreFree)
{
    // Read before any lock is held elsewhere, since this reading needs the core to be free too.
    const Outpoints spendable = Spendable();
    ASSERT_FALSE(spendable.empty());
    // Filling the tree needs both locks, so each is blocked in turn while the other stays free.
    const struct
    {
        const char* pszLock;
        CRecursiveMutex* pMutex;
    } cases[] = {
        {"cs_main", &cs_main},
        {"cs_wallet", &fixture.wallet->cs_wallet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLock);
        D dialog;
        auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
        {
            // Opened while busy: no rows, and no wait for the lock.
            testsupport::BusyLock<CRecursiveMutex> busy(*c.pMutex, std::chrono::seconds(3));
            // Runs on the GUI thread and must return at once. Waiting for the lock here would
            // freeze the window.
            dialog.setModel(walletModel.get());
            EXPECT_TRUE(OutputRows(tree).empty());
            EXPECT_TRUE(busy.stillHeld());
        }
        // Nothing is clicked here: the dialog has to try again by itself once the lock is free.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !OutputRows(tree).empty(); }, 3000));
        EXPECT_EQ(RowOutpoints(OutputRows(tree)), spendable);
        Click(Child<QRadioButton>(dialog, "radioTreeMode"));
        const int nGroups = tree->topLevelItemCount();
        // With as many groups as outputs, the top-level count could not tell one mode from the
        // other in the checks below.
        ASSERT_LT(nGroups, static_cast<int>(spendable.size()));
        {
            // A switch to the list while busy keeps the tree it showed.
            testsupport::BusyLock<CRecursiveMutex> busy(*c.pMutex, std::chrono::seconds(3));
            Click(Child<QRadioButton>(dialog, "radioListMode"));
            EXPECT_EQ(tree->topLevelItemCount(), nGroups);
            EXPECT_EQ(RowOutpoints(OutputRows(tree)), spendable);
            EXPECT_TRUE(busy.stillHeld());
        }
        // The switch asked for while busy is not lost. The list appears on a later attempt,
        // without a second click.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tree->topLevelItemCount() == static_cast<int>(spendable.size()); }, 3000));
        EXPECT_EQ(RowOutpoints(OutputRows(tree)), spendable);
    }
}

TEST_F(CoinControlTest, TheRowMenuCopiesTheRowsTextsOrItsGroups)
{
    qttest::PromptRecorder prompts;
    D dialog;
    dialog.setModel(walletModel.get());
    // Shown so that the tree is laid out, because the menu is opened at a row's position within
    // it.
    dialog.show();
    auto* tree = Child<QTreeWidget>(dialog, "treeWidget");
    const COutPoint own = fixture.Out("makecollaterals", 0);
    QTreeWidgetItem* row = RowOf(tree, own);
    ASSERT_NE(row, nullptr);
    QTreeWidgetItem* group = row->parent();
    ASSERT_NE(group, nullptr);
    // A row inside a collapsed group has no visible rectangle, so the group is opened and the row
    // scrolled into view before its centre is taken.
    tree->expandItem(group);
    tree->scrollToItem(row);
    const QPoint at = tree->visualItemRect(row).center();
    const QString self = QString::fromStdString(HistoryWallet::Address(fixture.kSelf));
    struct Case
    {
        const char* pszAction;
        QString copied;
    };
    const Case cases[] = {
        // The row in the tree shows neither address nor label: its group's are copied.
        {"Copy address", self},
        {"Copy label", QString::fromStdString(HistoryWallet::LabelSelf())},
        {"Copy amount", row->text(D::ColAmount).remove(' ')},
        {"Copy transaction ID", QString::fromStdString(own.hash.GetHexString())},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszAction);
        // Emptied for each action, so that a text copied by the previous one cannot pass for this
        // one's result.
        QApplication::clipboard()->clear();
        const QStringList texts = RightClickMenu(tree, at, k.pszAction);
        EXPECT_EQ(texts, QStringList(
                             {"Copy address", "Copy label", "Copy amount", "Copy transaction ID"}));
        EXPECT_EQ(QApplication::clipboard()->text(), k.copied);
    }
    auto* menu = dialog.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Index 3 is the transaction ID action, by the order of texts checked in the loop. It is
    // enabled because the last menu was opened on an output.
    EXPECT_TRUE(menu->actions()[3]->isEnabled());
    // A group row has no transaction.
    (void)RightClickMenu(tree, tree->visualItemRect(group).center());
    // The same menu object serves both kinds of row, so its state must be set again at each
    // opening.
    EXPECT_FALSE(menu->actions()[3]->isEnabled());
    // A change row in the list copies its own address.
    Click(Child<QRadioButton>(dialog, "radioListMode"));
    // Looked up after the switch to the list, since the rows of the tree view were replaced.
    QTreeWidgetItem* change = RowOf(tree, fixture.Out("makecollaterals", 1));
    ASSERT_NE(change, nullptr);
    tree->scrollToItem(change);
    (void)RightClickMenu(tree, tree->visualItemRect(change).center(), "Copy address");
    // In the list this row has an address of its own, so the copy must not fall back to that of
    // the group it had in the tree.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromStdString(HistoryWallet::Address(fixture.kChange)));
    (void)RightClickMenu(tree, tree->visualItemRect(change).center(), "Copy label");
    EXPECT_EQ(QApplication::clipboard()->text(), "(change)");
}

// Both dialogs that carry the summary copy its figures the same way, whatever the text.
TEST_F(CoinControlTest, TheSummaryLabelsCopyTheirFiguresInBothDialogs)
{
    // Neither dialog is given a model: copying depends only on the label's current text, which the
    // test sets itself.
    D coinControl;
    SendCoinsDialog sendPage;
    // The first flag cuts the text at its first blank, which drops the unit; the second removes
    // the tilde that marks an estimate. The fee label has both, so "~1.23 TZX" is copied as
    // "1.23", while the bytes label, with only the second, gives "1.23 TZX".
    struct Case
    {
        const char* pszLabel;
        const char* pszAction;
        bool fCut;
        bool fDropTilde;
    };
    const Case cases[] = {
        {"labelCoinControlQuantity", "Copy quantity", false, false},
        {"labelCoinControlAmount", "Copy amount", true, false},
        {"labelCoinControlFee", "Copy fee", true, true},
        {"labelCoinControlAfterFee", "Copy after fee", true, true},
        {"labelCoinControlBytes", "Copy bytes", false, true},
        {"labelCoinControlPriority", "Copy priority", false, false},
        {"labelCoinControlLowOutput", "Copy low output", false, false},
        {"labelCoinControlChange", "Copy change", true, true},
    };
    // Handled through their common base class, so one table of labels and actions holds for both.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&coinControl, &sendPage}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(dialog->objectName().toStdString() + " " + k.pszLabel);
            auto* label = Child<QLabel>(*dialog, k.pszLabel);
            // Exactly one action per label, so the entry at index 0 is the copy action and nothing
            // else appears in the label's menu.
            ASSERT_EQ(label->actions().size(), 1);
            QAction* action = label->actions()[0];
            EXPECT_EQ(action->text(), k.pszAction);
            EXPECT_EQ(label->contextMenuPolicy(), Qt::ActionsContextMenu);
            // The second text has no blank, so a label that cuts must still copy all of it, less
            // the tilde: "~456" gives "456" for the fee and stays "~456" for the quantity.
            for (const QString& text : {QString("~1.23 TZX"), QString("~456")}) {
                label->setText(text);
                action->trigger();
                QString expected = text;
                // Without a blank indexOf gives -1, which is no length to cut to, so the text is
                // left whole.
                if (k.fCut && expected.contains(' '))
                    expected = expected.left(expected.indexOf(' '));
                if (k.fDropTilde)
                    expected.remove('~');
                EXPECT_EQ(QApplication::clipboard()->text(), expected) << text.toStdString();
            }
        }
    }
}
