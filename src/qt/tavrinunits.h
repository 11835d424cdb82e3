// The GUI's amount units: names, factors and decimals of the three display units, the
// locale-independent text form of amounts and its parser, and a list model of the units for the
// unit pickers. The static operations are pure (formatWithNameDigits reads the settings store);
// the model lives on the GUI thread.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

class TavrinUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TavrinUnits(QObject* parent = nullptr);

    enum Unit : int
    {
        UnitMain = 0,
        UnitMilli = 1,
        UnitMicro = 2,
    };
    using UnitId = int;

    static QList<UnitId> allUnits();
    static bool isValidUnit(int unit);
    static QString unitName(int unit);
    static QString unitDescription(int unit);
    static qint64 unitFactor(int unit);
    static int unitDecimals(int unit);
    static int unitIntegerDigits(int unit);
    // 84,000,000 coins in base units.
    static qint64 maxAmount();

    // "." as the decimal mark, no grouping, two to unitDecimals fraction digits, "-" before a
    // negative amount and, with fPlus, "+" before a positive one. Empty for an invalid unit.
    static QString format(int unit, qint64 amount, bool fPlus = false);
    static QString formatWithName(int unit, qint64 amount, bool fPlus = false);
    static QString formatHtmlWithName(int unit, qint64 amount, bool fPlus = false);
    // format's text with its fraction cut to the "digits" setting (no padding; no point at 0),
    // when that is below the unit's decimals, then the unit's name.
    static QString formatWithNameDigits(int unit, qint64 amount, bool fPlus = false);
    static QString formatHtmlWithNameDigits(int unit, qint64 amount, bool fPlus = false);
    // True when text is an amount in the unit; spaces and thin spaces are ignored. The sign is
    // accepted and no upper bound is applied: callers check both. *pAmount gets the value (0 when
    // the digits do not convert).
    static bool parse(int unit, const QString& text, qint64* pAmount = nullptr);
    // "Amount", then " (<unit name>)" for a valid unit.
    static QString amountColumnTitle(int unit);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<UnitId> unitList;
};
