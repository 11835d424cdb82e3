/*
 * Reads the main window's widgets and models into plain values that a step can compare or report.
 * HistoryRows and OverviewLabel press their page's tab first, so calling them changes the current
 * page. ShownState joins their texts into one string, and ExpectShownState rebuilds that string
 * until it equals the expected one. WaitForPeerHeight polls ShowsHeight through WaitFor in the
 * same way, the event loop running meanwhile.
 */
#include "guipages.h"

#include "guidriver.h"

#include "qt/tavringui.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QStringList>
#include <QTableView>

#include <cstdlib>

namespace guiaccept {

using M = TransactionTableModel;

// Text that does not start with a number also gives 0, just like an unset variable.
int EnvInt(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz != nullptr ? std::atoi(psz) : 0;
}

// The cells are copied as text, so the rows stay valid when the model changes later. A missing
// view or table gives an empty list without a failure.
std::vector<Row> HistoryRows(TavrinGUI& window)
{
    PressTab(window, Qt::Key_4);
    std::vector<Row> rows;
    auto* view = CurrentPage(window)->findChild<TransactionView*>();
    if (view == nullptr)
        return rows;
    auto* table = view->findChild<QTableView*>(QStringLiteral("transactionTable"));
    const QAbstractItemModel* model = table != nullptr ? table->model() : nullptr;
    for (int r = 0; model != nullptr && r < model->rowCount(); ++r) {
        rows.push_back({model->index(r, M::TypeColumn).data().toString(),
                        model->index(r, M::AddressColumn).data(Qt::EditRole).toString(),
                        model->index(r, M::AmountColumn).data().toString(),
                        model->index(r, M::StatusColumn).data(Qt::ToolTipRole).toString(),
                        model->index(r, 0).data(M::TxHashTextRole).toString()});
    }
    return rows;
}

// The result points into rows, so that vector must outlive it; do not pass a temporary.
const Row* FindRow(const std::vector<Row>& rows, const QString& type, const QString& txid)
{
    for (const Row& row : rows) {
        if (row.type == type && (txid.isEmpty() || row.txid == txid))
            return &row;
    }
    return nullptr;
}

QLabel* OverviewLabel(TavrinGUI& window, const char* pszName)
{
    PressTab(window, Qt::Key_1);
    auto* label = CurrentPage(window)->findChild<QLabel*>(QLatin1String(pszName));
    EXPECT_NE(label, nullptr) << pszName;
    // A stand-in for a missing label, so the failure above is the only one.
    static QLabel* none = new QLabel();
    return label != nullptr ? label : none;
}

bool ShowsHeight(TavrinGUI& window, int nHeight)
{
    auto* blocksIcon = window.findChild<QLabel*>(QStringLiteral("blocksIcon"));
    // The word before the number keeps the match exact: height 12 is not found in "Processed 112
    // blocks".
    return blocksIcon != nullptr &&
           blocksIcon->toolTip().contains(QStringLiteral("Processed %1 blocks").arg(nHeight));
}

void WaitForPeerHeight(TavrinGUI& window, int nHeight)
{
    auto* syncLabel = window.findChild<QLabel*>(QStringLiteral("syncLabel"));
    ASSERT_NE(syncLabel, nullptr);
    EXPECT_TRUE(
        WaitFor([&] { return ShowsHeight(window, nHeight) && !syncLabel->isVisible(); }, 240000))
        << "not up to date at " << nHeight;
}

std::string ShownState(TavrinGUI& window)
{
    QStringList parts;
    for (const char* pszLabel : {"labelBalance", "labelUnconfirmed", "labelImmature", "labelTotal"})
        parts << OverviewLabel(window, pszLabel)->text();
    for (const Row& row : HistoryRows(window))
        parts << row.type + QLatin1Char('|') + row.address + QLatin1Char('|') + row.amount +
                     QLatin1Char('|') + row.status;
    // simplified() turns line breaks and runs of blanks into single spaces, which keeps the state
    // on one line.
    return parts.join(QStringLiteral(" ; ")).simplified().toStdString();
}

void ExpectShownState(TavrinGUI& window, const std::string& strState)
{
    // Declared outside the lambda so that the failure message can show the last state read.
    std::string strShown;
    EXPECT_TRUE(WaitFor(
        [&] {
            strShown = ShownState(window);
            return strShown == strState;
        },
        30000))
        << "before: " << strState << "\nnow:    " << strShown;
}

}  // namespace guiaccept
