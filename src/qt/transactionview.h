// The history page's widget: a filter bar (watch-only, date, type, search text, smallest amount),
// the date-range bar, the transaction table behind a filter proxy, the rows' context menu, Ctrl+C
// on an amount, the sum of the selected rows and the CSV export. The date and type choices are
// remembered in the settings store. GUI thread only.
#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <utility>

class TransactionFilterProxy;
class WalletModel;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QTableView;

namespace GUIUtil {
class TableViewLastColumnResizingFixer;
}

class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);
    ~TransactionView() override;

    void setModel(WalletModel* model);

    // The item data of the date choice.
    enum DateChoice
    {
        All = 0,
        Today = 1,
        ThisWeek = 2,
        ThisMonth = 3,
        LastMonth = 4,
        ThisYear = 5,
        Range = 6,
    };

    // The rows a fixed date choice keeps on the given day, from and to; All (and Range, which
    // takes the range bar's dates) keep the whole history.
    static std::pair<QDateTime, QDateTime> dateRangeOf(int choice, const QDate& today);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    void doubleClicked(const QModelIndex& index);
    void message(const QString& title, const QString& message, unsigned int style);
    void trxAmount(const QString& amount);

public Q_SLOTS:
    void chooseDate(int idx);
    void chooseType(int idx);
    void chooseWatchonly(int idx);
    void changedPrefix(const QString& prefix);
    void changedAmount(const QString& amount);
    void exportClicked();
    void focusTransaction(const QModelIndex& index);
    void computeSum();
    // The details of the selected transaction; the main window runs it on a double click.
    void showDetails();

private Q_SLOTS:
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    void updateWatchOnlyColumn(bool fHaveWatchOnly);

private:
    QWidget* buildFilterBar();
    QWidget* buildRangeFrame();
    void buildRowMenu();

    WalletModel* walletModel = nullptr;
    TransactionFilterProxy* filterProxy = nullptr;
    QTableView* table = nullptr;
    QComboBox* dateChoice = nullptr;
    QComboBox* typeChoice = nullptr;
    QComboBox* watchOnlyChoice = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLineEdit* minAmountEdit = nullptr;
    QMenu* rowMenu = nullptr;
    QFrame* rangeFrame = nullptr;
    QDateTimeEdit* rangeFrom = nullptr;
    QDateTimeEdit* rangeTo = nullptr;
    // The sum of the selected rows, under the table.
    QLabel* sumLabel = nullptr;
    std::unique_ptr<GUIUtil::TableViewLastColumnResizingFixer> widthFixer;
};
