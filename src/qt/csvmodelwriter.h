// Exports chosen columns of any item model to a comma-separated file: a header line of titles,
// then one line per model row, every field quoted. GUI thread, like the model it reads.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QTextStream;

class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    struct Column
    {
        QString title;
        int column;
        int role;
        // Text the user or a peer may have chosen (labels, addresses, types): a spreadsheet must
        // not read it as a formula.
        bool text;
    };

    explicit CSVModelWriter(const QString& fileName, QObject* parent = nullptr);

    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role, bool text = false);

    // Writes the file as UTF-8 with LF line ends; false when it cannot be opened or written.
    [[nodiscard]] bool write();

    // One field, quoted, its quotes doubled; a text field that a spreadsheet would take for a
    // formula gets an apostrophe first.
    static void writeField(QTextStream& out, const QString& value, bool text);

private:
    QString fileName;
    const QAbstractItemModel* model = nullptr;
    QList<Column> columns;
};
