/*
 * Collects column descriptions first, then writes the model's top-level rows in one go as quoted,
 * comma-separated text. Columns appear in the order they were added, each read with its own role,
 * and titles and cells pass through the same quoting.
 */
#include "qt/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTextStream>

CSVModelWriter::CSVModelWriter(const QString& fileNameIn, QObject* parent)
    : QObject(parent), fileName(fileNameIn)
{
}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn)
{
    // Kept as a plain pointer and not owned, so the model must live until write() is done. Without
    // one, only the title line is written.
    model = modelIn;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role, bool text)
{
    columns.append(Column{title, column, role, text});
}

void CSVModelWriter::writeField(QTextStream& out, const QString& value, bool text)
{
    out << '"';
    if (text && !value.isEmpty()) {
        // Only the first character decides, and the apostrophe lands inside the quotes: =1+1
        // becomes "'=1+1".
        const QChar first = value.at(0);
        if (first == '=' || first == '+' || first == '-' || first == '@')
            out << '\'';
    }
    if (value.contains('"')) {
        QString escaped = value;
        escaped.replace(QChar('"'), QLatin1String("\"\""));
        out << escaped;
    } else {
        out << value;
    }
    out << '"';
}

bool CSVModelWriter::write()
{
    QFile file(fileName);
    // Binary mode: LF line ends whatever the platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");

    const int numRows = model ? model->rowCount(QModelIndex()) : 0;
    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0)
            out << ',';
        writeField(out, columns[i].title, false);
    }
    out << '\n';
    for (int row = 0; row < numRows; ++row) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0)
                out << ',';
            const QVariant data =
                model->index(row, columns[i].column, QModelIndex()).data(columns[i].role);
            writeField(out, data.toString(), columns[i].text);
        }
        out << '\n';
    }
    // Pushes the stream's buffered text out before the file closes, so that a failed write can
    // show in the result.
    out.flush();
    file.close();
    return file.error() == QFile::NoError && out.status() == QTextStream::Ok;
}
