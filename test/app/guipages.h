// What the GUI program's tests read off the main window's pages, as a user reads them: the
// history's rows, the overview's labels, the status bar's height, and the state a restart keeps.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QLabel;
class TavrinGUI;

namespace guiaccept {

// An environment variable as a number (0 when unset).
int EnvInt(const char* pszName);

// A history row: type, address or label, amount text, status tip (with the confirmations), id.
struct Row
{
    QString type;
    QString address;
    QString amount;
    QString status;
    QString txid;
};

// The history page's rows, top to bottom (the page is shown on the way).
std::vector<Row> HistoryRows(TavrinGUI& window);
// The first row of the type (and the transaction, unless txid is empty); null when there is none.
const Row* FindRow(const std::vector<Row>& rows, const QString& type, const QString& txid);
// The overview's label, shown or not (the page is shown on the way).
QLabel* OverviewLabel(TavrinGUI& window, const char* pszName);
// The status bar's block icon says it has processed nHeight blocks.
bool ShowsHeight(TavrinGUI& window, int nHeight);
// Waits until the window is up to date at the height.
void WaitForPeerHeight(TavrinGUI& window, int nHeight);
// What a restart must keep, on one line: the overview's balances, then each history row's type,
// address, amount and status (its confirmations).
std::string ShownState(TavrinGUI& window);
// Waits until the window shows strState; a failure naming both states when it does not.
void ExpectShownState(TavrinGUI& window, const std::string& strState);

}  // namespace guiaccept
