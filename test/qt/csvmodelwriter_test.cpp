// The CSV writer: files read back by Python's csv module field for field, every awkward field
// (quotes, commas, line breaks, non-ASCII text, spreadsheet formulas) and the model edge cases.
#include "qt/csvmodelwriter.h"

#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "support/command.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The records Python's csv module reads from the file; the first entry is "LF" or "CRLF".
std::vector<std::vector<std::string>> ReadBack(const QString& path)
{
    bool ok = false;
    const std::string out = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/csv_fields.py '" + path.toStdString() + "'",
        ok);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On
    // failure the script's output is the message.
    EXPECT_TRUE(ok) << out;
    std::vector<std::vector<std::string>> records;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        std::string word;
        // Fields arrive as hex words split at blanks, so commas, quotes and line breaks inside a
        // field cannot disturb the parsing.
        while (words >> word) {
            // The line-end marker is kept as plain text. It cannot be mistaken for a field, since
            // L and R are not hex digits.
            if (word == "LF" || word == "CRLF") {
                fields.push_back(word);
                continue;
            }
            // An empty field is sent as "-", because an empty word would vanish in the split and
            // shift the fields after it.
            const std::vector<unsigned char> bytes =
                word == "-" ? std::vector<unsigned char>() : testsupport::FromHex(word);
            fields.emplace_back(bytes.begin(), bytes.end());
        }
        records.push_back(fields);
    }
    return records;
}

// The items are bare allocations; the model's appendRow takes ownership of them.
QList<QStandardItem*> Row(const QString& label, const QString& address, qint64 amount)
{
    QList<QStandardItem*> items{new QStandardItem(label), new QStandardItem(address),
                                new QStandardItem()};
    // Stored as a number, not as text, so the test can tell a negative amount from a label that
    // starts with a minus.
    items[2]->setData(amount, Qt::EditRole);
    return items;
}

// Each test gets its own folder, removed with everything in it when the fixture is destroyed.
class CsvWriterTest : public ::testing::Test
{
public:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(name); }
};

// Each label becomes one row whose other two fields stay fixed, so a wrongly quoted label would
// also show up as shifted neighbours.
TEST_F(CsvWriterTest, AwkwardFieldsReadBackFieldForField)
{
    QStandardItemModel model;
    const struct
    {
        const char* label;
        const char* expected;
    } labels[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \"hi\""},
        {"a, b", "a, b"},
        {"two\nlines", "two\nlines"},
        {"Zo\xc3\xab \xe2\x82\xac", "Zo\xc3\xab \xe2\x82\xac"},
        // A text field a spreadsheet would run as a formula gets an apostrophe first.
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@cmd", "'@cmd"},
        {"", ""},
    };
    for (const auto& l : labels)
        model.appendRow(Row(QString::fromUtf8(l.label), "Addr", -500));
    CSVModelWriter writer(Path("out.csv"));
    writer.setModel(&model);
    // The last argument marks the column as text, which turns on the apostrophe for formula
    // starts. The quotes in the title check that headers are escaped like fields.
    writer.addColumn("Label \"quoted\"", 0, Qt::EditRole, true);
    writer.addColumn("Address", 1, Qt::EditRole, true);
    // Amounts are no text: their minus sign stays.
    writer.addColumn("Amount", 2, Qt::EditRole);
    ASSERT_TRUE(writer.write());

    const auto records = ReadBack(Path("out.csv"));
    // Line-end marker and header come before the ten rows, so 12 records. The label with a line
    // break must stay inside one record, or the count would be 13.
    ASSERT_EQ(records.size(), 2 + std::size(labels));
    EXPECT_EQ(records[0], std::vector<std::string>{"LF"});
    EXPECT_EQ(records[1], (std::vector<std::string>{"Label \"quoted\"", "Address", "Amount"}));
    for (size_t i = 0; i < std::size(labels); i++)
        EXPECT_EQ(records[2 + i], (std::vector<std::string>{labels[i].expected, "Addr", "-500"}))
            << labels[i].label;
}

// Without a model the header is still written and write() succeeds. Without columns each line is
// empty but present: header plus two rows give three line feeds.
TEST_F(CsvWriterTest, NoModelNoColumnsAndAnUnwritableFile)
{
    {
        CSVModelWriter writer(Path("header.csv"));
        writer.addColumn("Only", 0, Qt::DisplayRole);
        ASSERT_TRUE(writer.write());
        const auto records = ReadBack(Path("header.csv"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], std::vector<std::string>{"Only"});
    }
    {
        QStandardItemModel model;
        model.appendRow(Row("a", "b", 1));
        model.appendRow(Row("c", "d", 2));
        CSVModelWriter writer(Path("empty.csv"));
        writer.setModel(&model);
        ASSERT_TRUE(writer.write());
        QFile file(Path("empty.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("\n\n\n"));
    }
    // The folder does not exist, so the file cannot even be opened.
    CSVModelWriter writer(Path("missing/folder/x.csv"));
    EXPECT_FALSE(writer.write());
    // On Linux this device opens normally and fails each write for lack of space, so a false
    // result has to come from checking the written data, not the opening.
    CSVModelWriter full("/dev/full");
    full.addColumn("x", 0, Qt::DisplayRole);
    EXPECT_FALSE(full.write());
}

// Row 2 falls below the minimum amount, descending order leaves 4, 3, 1, 0, and the limit of three
// cuts off row 0. A limit applied to the source rows first would have kept just rows 1 and 0.
TEST_F(CsvWriterTest, ExportsThroughAProxyInItsOrderAndLimit)
{
    QStandardItemModel source;
    for (int i = 0; i < 5; i++) {
        auto* item = new QStandardItem(QString("row%1").arg(i));
        item->setData(0, TransactionTableModel::EntryTypeRole);
        // Dates rise with the row number just as the names do, so descending order starts at row4.
        item->setData(QDateTime::fromSecsSinceEpoch(1000 + i),
                      TransactionTableModel::EntryDateRole);
        item->setData(false, TransactionTableModel::WatchOnlyFlagRole);
        item->setData(QString(), TransactionTableModel::CounterpartyRole);
        item->setData(QString(), TransactionTableModel::CounterpartyLabelRole);
        item->setData(qint64(i == 2 ? 1 : 100), TransactionTableModel::NetAmountRole);
        item->setData(0, TransactionTableModel::EntryStateRole);
        item->setData(i, Qt::EditRole + 1000);
        source.appendRow(item);
    }
    TransactionFilterProxy proxy;
    proxy.setRowLimit(3);
    proxy.setSourceModel(&source);
    proxy.setMinimumAmount(50);
    proxy.sort(0, Qt::DescendingOrder);
    // The writer holds a pointer to the proxy and the proxy one to the source. Declared in this
    // order, they are destroyed in reverse, each before the model it reads.
    CSVModelWriter writer(Path("proxy.csv"));
    writer.setModel(&proxy);
    writer.addColumn("Name", 0, Qt::DisplayRole, true);
    ASSERT_TRUE(writer.write());
    const auto records = ReadBack(Path("proxy.csv"));
    // Marker, header and three rows; the data starts at index 2.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2], std::vector<std::string>{"row4"});
    EXPECT_EQ(records[3], std::vector<std::string>{"row3"});
    EXPECT_EQ(records[4], std::vector<std::string>{"row1"});
}

}  // namespace
