/*
 * Converts amounts between 64-bit counts of base units and text, with one table of names, factors
 * and decimals behind the formatting and the parsing. The variants with a name, with HTML or with
 * reduced digits build on format, so sign and rounding rules live in one place. Arithmetic stays
 * in integers throughout, so no amount loses precision. The model part offers the same units as
 * rows whose user role carries the unit id.
 */
#include "qt/tavrinunits.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdint>

namespace {
constexpr qint64 COIN_UNITS = 100000000;
const QChar THIN_SPACE(0x2009);

// The decimal digits of n into the end of buf; returns the first digit's position.
char* WriteDigits(char* pEnd, uint64_t n)
{
    char* p = pEnd;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return p;
}
}  // namespace

TavrinUnits::TavrinUnits(QObject* parent) : QAbstractListModel(parent), unitList(allUnits()) {}

QList<TavrinUnits::UnitId> TavrinUnits::allUnits()
{
    // A unit's place in this list is its row in the model.
    return {UnitMain, UnitMilli, UnitMicro};
}

bool TavrinUnits::isValidUnit(int unit)
{
    return unit == UnitMain || unit == UnitMilli || unit == UnitMicro;
}

namespace {
// nIntegerDigits is wide enough for the whole part of maxAmount in that unit: 84,000,000 has 8
// digits, and a thousandfold finer unit needs 11.
struct UnitInfo
{
    const char* pszName;  // UTF-8
    const char* pszDescription;
    qint64 nFactor;
    int nDecimals;
    int nIntegerDigits;
};

// Indexed by unit id; the last row stands for every invalid id.
const UnitInfo UNIT_TABLE[] = {
    {"TZX", "PLMs", 100000000, 8, 8},
    {"mPLM", "Milli-PLMs (1 / 1,000)", 100000, 5, 11},
    {"\xCE\xBCPLM", "Micro-PLMs (1 / 1,000,000)", 100, 2, 14},  // U+03BC, Greek small mu
    {"???", "???", 100000000, 0, 0},
};

const UnitInfo& Info(int unit)
{
    return UNIT_TABLE[TavrinUnits::isValidUnit(unit) ? unit : 3];
}
}  // namespace

QString TavrinUnits::unitName(int unit)
{
    return QString::fromUtf8(Info(unit).pszName);
}

QString TavrinUnits::unitDescription(int unit)
{
    return QString::fromUtf8(Info(unit).pszDescription);
}

qint64 TavrinUnits::unitFactor(int unit)
{
    return Info(unit).nFactor;
}

int TavrinUnits::unitDecimals(int unit)
{
    return Info(unit).nDecimals;
}

int TavrinUnits::unitIntegerDigits(int unit)
{
    return Info(unit).nIntegerDigits;
}

qint64 TavrinUnits::maxAmount()
{
    return 84000000 * COIN_UNITS;
}

// Builds the text from right to left at the end of a buffer: fraction, point, whole part, sign. In
// the main unit -150000000 splits into 1 and 50000000, the zeros are trimmed to 50, and the result
// is "-1.50".
QString TavrinUnits::format(int unit, qint64 amount, bool fPlus)
{
    if (!isValidUnit(unit))
        return QString();
    // The magnitude in unsigned arithmetic: the smallest int64 has no positive counterpart.
    const uint64_t nAbs =
        amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    const uint64_t nFactor = static_cast<uint64_t>(unitFactor(unit));
    const int nDecimals = unitDecimals(unit);

    char buf[48];
    char* const pEnd = buf + sizeof(buf);
    // Fraction: padded to the unit's decimals, trailing zeros dropped down to two digits.
    uint64_t nFrac = nAbs % nFactor;
    char* p = pEnd;
    for (int i = 0; i < nDecimals; ++i) {
        *--p = static_cast<char>('0' + nFrac % 10);
        nFrac /= 10;
    }
    const char* pFracEnd = pEnd;
    // Trimming moves only the end pointer, so the digits already written stay in place. Units with
    // two decimals are never trimmed.
    while (pFracEnd - p > 2 && pFracEnd[-1] == '0')
        --pFracEnd;
    *--p = '.';
    p = WriteDigits(p, nAbs / nFactor);
    if (amount < 0)
        *--p = '-';
    else if (fPlus && amount > 0)
        *--p = '+';
    return QString::fromLatin1(p, static_cast<int>(pFracEnd - p));
}

QString TavrinUnits::formatWithName(int unit, qint64 amount, bool fPlus)
{
    return format(unit, amount, fPlus) + QLatin1Char(' ') + unitName(unit);
}

static QString NoWrapSpan(const QString& text)
{
    return QStringLiteral("<span style='white-space: nowrap;'>%1</span>").arg(text);
}

QString TavrinUnits::formatHtmlWithName(int unit, qint64 amount, bool fPlus)
{
    return NoWrapSpan(formatWithName(unit, amount, fPlus));
}

// Digits are cut off, not rounded: with a setting of 3, 1.23456789 becomes 1.234. A missing
// setting reads as 0 and leaves just the whole part.
QString TavrinUnits::formatWithNameDigits(int unit, qint64 amount, bool fPlus)
{
    QString text = format(unit, amount, fPlus);
    const int nDigits = QSettings().value(QStringLiteral("digits")).toInt();
    if (nDigits < unitDecimals(unit)) {
        const int nPoint = text.indexOf(QLatin1Char('.'));
        if (nPoint >= 0) {
            const int nKeep = nDigits > 0 ? nDigits : 0;
            if (nKeep == 0)
                text.truncate(nPoint);
            else if (text.size() - nPoint - 1 > nKeep)
                text.truncate(nPoint + 1 + nKeep);
        }
    }
    return text + QLatin1Char(' ') + unitName(unit);
}

QString TavrinUnits::formatHtmlWithNameDigits(int unit, qint64 amount, bool fPlus)
{
    return NoWrapSpan(formatWithNameDigits(unit, amount, fPlus));
}

// Lines up whole part and padded fraction as one integer in base units. For "1.5" in the main unit
// the digits are 1 and 5, seven zeros follow, and the value is 150000000.
bool TavrinUnits::parse(int unit, const QString& text, qint64* pAmount)
{
    if (!isValidUnit(unit) || text.isEmpty())
        return false;
    const int nDecimals = unitDecimals(unit);
    // The whole part and the fraction followed by zeros up to the unit's decimals, spaces and
    // thin spaces left out; longer than 18 characters fails, so only that much is kept.
    constexpr int MAX_DIGITS = 18;
    char16_t digits[MAX_DIGITS];
    int nWhole = 0;
    int nFraction = 0;
    int nPoints = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u' ' || c == THIN_SPACE.unicode())
            continue;
        if (c == u'.') {
            if (++nPoints > 1)
                return false;
            continue;
        }
        int& nCount = nPoints == 0 ? nWhole : nFraction;
        const int nPos = nWhole + nFraction;
        // Counting goes on after the array is full, so the length check below sees the true size
        // while the write stays in bounds.
        ++nCount;
        if (nPos < MAX_DIGITS)
            digits[nPos] = c;
    }
    // A sign counts as part of the whole length here. In the main unit this leaves 10 characters
    // before the point. Too many decimals are refused, not rounded.
    if (nFraction > nDecimals || nWhole + nDecimals > MAX_DIGITS)
        return false;
    const int nLength = nWhole + nDecimals;
    for (int i = nWhole + nFraction; i < nLength; ++i)
        digits[i] = u'0';

    // Plain digits after an optional sign convert here; anything else is left to the toolkit's
    // locale-independent conversion, which decides as it always has.
    bool fPlain = true;
    int64_t n = 0;
    const int nStart = (digits[0] == u'-' || digits[0] == u'+') ? 1 : 0;
    // At most 18 digits reach this loop, so n cannot overflow an int64_t.
    for (int i = nStart; i < nLength && fPlain; ++i) {
        if (digits[i] < u'0' || digits[i] > u'9')
            fPlain = false;
        else
            n = n * 10 + (digits[i] - u'0');
    }
    bool fOk = fPlain && nLength > nStart;
    if (fOk) {
        if (digits[0] == u'-')
            n = -n;
    } else {
        n = QString(reinterpret_cast<const QChar*>(digits), nLength).toLongLong(&fOk, 10);
    }
    if (pAmount)
        *pAmount = fOk ? n : 0;
    return fOk;
}

QString TavrinUnits::amountColumnTitle(int unit)
{
    QString title = QObject::tr("Amount");
    if (isValidUnit(unit))
        title += QStringLiteral(" (") + unitName(unit) + QLatin1Char(')');
    return title;
}

int TavrinUnits::rowCount(const QModelIndex& /*parent*/) const
{
    return unitList.size();
}

QVariant TavrinUnits::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1 and is turned away here as well.
    const int row = index.row();
    if (row < 0 || row >= unitList.size())
        return QVariant();
    const UnitId unit = unitList.at(row);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return unitName(unit);
        case Qt::ToolTipRole:
            return unitDescription(unit);
        case Qt::UserRole:
            return QVariant(static_cast<int>(unit));
        default:
            return QVariant();
    }
}
