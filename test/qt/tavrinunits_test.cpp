/*
 * Checks that integer amounts turn into display text and back for three units, along with the
 * table describing those units and the list model over them. Most tests walk a table of cases in a
 * loop, and SCOPED_TRACE names the case so that a failure points to its row. Formatting and
 * parsing are first pinned separately against literal strings, then joined in a round trip up to
 * the edges of the money range. The digits test works through QSettings, whose stored values
 * outlive a test body, so each case there has to set or remove the key itself.
 */
#include "qt/tavrinunits.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cstdint>
#include <limits>

namespace {
// Base units in one main unit. Being 64 bits wide, it makes products such as 84000000 * COIN
// (8.4e15) 64-bit too, where plain int would overflow.
constexpr qint64 COIN = 100000000;
const int MAIN = TavrinUnits::UnitMain;
const int MILLI = TavrinUnits::UnitMilli;
const int MICRO = TavrinUnits::UnitMicro;

// Lets gtest compare the text with a C string literal and print it readably when a check fails.
std::string S(const QString& text)
{
    return text.toStdString();
}
}  // namespace

TEST(TavrinUnits, UnitTableAndInvalidIds)
{
    struct Case
    {
        int unit;
        const char* pszName;
        const char* pszDescription;
        qint64 nFactor;
        int nDecimals;
        // Whole digits needed for the largest amount in that unit: 84000000 takes 8, the same sum
        // in thousandths takes 11, and in millionths 14.
        int nIntegerDigits;
    };
    const Case cases[] = {
        {MAIN, "TZX", "PLMs", 100000000, 8, 8},
        {MILLI, "mPLM", "Milli-PLMs (1 / 1,000)", 100000, 5, 11},
        {MICRO, "\xCE\xBCPLM", "Micro-PLMs (1 / 1,000,000)", 100, 2, 14},
        {-1, "???", "???", 100000000, 0, 0},
        {3, "???", "???", 100000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Validity has no column of its own: zero decimals marks an invalid id. A real unit
        // without decimals would need a separate flag here.
        EXPECT_EQ(TavrinUnits::isValidUnit(c.unit), c.nDecimals != 0);
        EXPECT_EQ(TavrinUnits::unitName(c.unit), QString::fromUtf8(c.pszName));
        EXPECT_EQ(TavrinUnits::unitDescription(c.unit), QString::fromUtf8(c.pszDescription));
        EXPECT_EQ(TavrinUnits::unitFactor(c.unit), c.nFactor);
        EXPECT_EQ(TavrinUnits::unitDecimals(c.unit), c.nDecimals);
        EXPECT_EQ(TavrinUnits::unitIntegerDigits(c.unit), c.nIntegerDigits);
    }
    // The prefix is the Greek letter mu, U+03BC. The micro sign U+00B5 looks the same but would
    // compare unequal.
    EXPECT_EQ(TavrinUnits::unitName(MICRO).at(0).unicode(), 0x03BC);
    EXPECT_EQ(TavrinUnits::maxAmount(), 84000000 * COIN);
    EXPECT_EQ(TavrinUnits::allUnits(), (QList<int>{0, 1, 2}));
}

// The expected strings show the trimming rule: trailing zeros go, but at least two decimals stay.
// 12300000 in the main unit is 0.12300000 and becomes "0.123", while 100000000 becomes "1.00". An
// unknown unit gives an empty string, not a number in some default unit.
TEST(TavrinUnits, FormatTable)
{
    struct Case
    {
        int unit;
        qint64 n;
        // Asks for a leading plus on positive amounts. Zero gets no sign, and negative amounts
        // keep their minus either way.
        bool fPlus;
        const char* pszExpected;
    };
    const qint64 nMin = std::numeric_limits<qint64>::min();
    const qint64 nMax = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        {MAIN, 0, false, "0.00"},
        {MAIN, 0, true, "0.00"},
        {MAIN, 100000000, false, "1.00"},
        {MAIN, 123456789, false, "1.23456789"},
        {MAIN, -50000000, false, "-0.50"},
        {MAIN, 50000000, true, "+0.50"},
        {MAIN, -50000000, true, "-0.50"},
        {MAIN, 8400000000000000, false, "84000000.00"},
        {MAIN, -8400000000000000, false, "-84000000.00"},
        {MAIN, 1, false, "0.00000001"},
        {MAIN, 12300000, false, "0.123"},
        {MILLI, 123400000, false, "1234.00"},
        {MILLI, 123456789, false, "1234.56789"},
        {MILLI, 1, false, "0.00001"},
        {MICRO, 123456789, false, "1234567.89"},
        {MICRO, 5, false, "0.05"},
        {MICRO, -5, false, "-0.05"},
        {MICRO, 8400000000000000, false, "84000000000000.00"},
        // Both ends of the 64-bit range; the smallest has no positive counterpart.
        {MAIN, nMax, false, "92233720368.54775807"},
        {MAIN, nMin, false, "-92233720368.54775808"},
        {MICRO, nMin, true, "-92233720368547758.08"},
        {3, 100, false, ""},
        {-1, 100, false, ""},
    };
    for (const Case& c : cases) {
        // The trace leaves out fPlus, so rows that differ only in that flag, such as the two for
        // zero, print the same trace.
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.n));
        EXPECT_EQ(S(TavrinUnits::format(c.unit, c.n, c.fPlus)), c.pszExpected);
    }
}

TEST(TavrinUnits, NamedAndHtmlForms)
{
    EXPECT_EQ(S(TavrinUnits::formatWithName(MAIN, 150000000)), "1.50 TZX");
    EXPECT_EQ(S(TavrinUnits::formatWithName(7, 150000000)), " ???");
    EXPECT_EQ(S(TavrinUnits::formatHtmlWithName(MILLI, 100000, true)),
              "<span style='white-space: nowrap;'>+1.00 mPLM</span>");
    EXPECT_EQ(S(TavrinUnits::amountColumnTitle(MAIN)), "Amount (TZX)");
    EXPECT_EQ(S(TavrinUnits::amountColumnTitle(MILLI)), "Amount (mPLM)");
    EXPECT_EQ(S(TavrinUnits::amountColumnTitle(7)), "Amount");
}

TEST(TavrinUnits, DigitsSettingCutsTheFraction)
{
    struct Case
    {
        QVariant digits;  // invalid: the setting is absent
        int unit;
        qint64 n;
        const char* pszExpected;
    };
    const Case cases[] = {
        {QVariant(), MAIN, 123456789, "1 TZX"},  // absent counts as 0: no point
        {QVariant(QStringLiteral("many")), MAIN, 123456789, "1 TZX"},
        {QVariant(0), MAIN, -150000000, "-1 TZX"},
        {QVariant(3), MAIN, 123456789, "1.234 TZX"},  // cut, not rounded
        {QVariant(4), MAIN, 150000000, "1.50 TZX"},   // a shorter fraction is not padded
        {QVariant(8), MAIN, 123456789, "1.23456789 TZX"},
        {QVariant(12), MAIN, 123456789, "1.23456789 TZX"},
        {QVariant(1), MICRO, 123456789, "1234567.8 \xCE\xBCPLM"},
        {QVariant(2), MICRO, 5, "0.05 \xCE\xBCPLM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszExpected);
        QSettings settings;
        // The removal matters as much as the write: the store keeps its value between cases and
        // between runs, so an absent setting has to be made absent.
        if (c.digits.isValid())
            settings.setValue(QStringLiteral("digits"), c.digits);
        else
            settings.remove(QStringLiteral("digits"));
        settings.sync();
        EXPECT_EQ(TavrinUnits::formatWithNameDigits(c.unit, c.n), QString::fromUtf8(c.pszExpected));
    }
    QSettings().setValue(QStringLiteral("digits"), 2);
    EXPECT_EQ(S(TavrinUnits::formatHtmlWithNameDigits(MAIN, 123456789)),
              "<span style='white-space: nowrap;'>1.23 TZX</span>");
}

// The expected values fit one rule: the fraction is filled with zeros to the unit's decimals,
// joined to the whole part and read as a single integer. "1.5" in the main unit gives "1" and
// "50000000", hence 150000000. In ".-5" the minus takes up one of the eight places, which leaves
// "-5000000". The joined text may have at most 18 characters, so ten whole digits pass and eleven
// do not.
TEST(TavrinUnits, ParseTable)
{
    struct Case
    {
        int unit;
        QString text;
        bool fValid;
        qint64 nExpected;
    };
    const QString thin(QChar(0x2009));
    const Case cases[] = {
        {MAIN, QStringLiteral("1.5"), true, 150000000},
        {MAIN, QStringLiteral("1 000.5"), true, 100050000000},
        {MAIN, QStringLiteral(".5"), true, 50000000},
        {MAIN, QStringLiteral("5."), true, 500000000},
        {MAIN, QStringLiteral("."), true, 0},
        {MAIN, QStringLiteral("-1"), true, -100000000},
        {MAIN, QStringLiteral(".-5"), true, -5000000},  // the rules' own reading; callers check
        {MAIN, QStringLiteral(" 2 .2 5 "), true, 225000000},
        {MAIN, thin + QStringLiteral("2") + thin + QStringLiteral(".25"), true, 225000000},
        {MAIN, QStringLiteral("84000000"), true, 8400000000000000},
        {MAIN, QStringLiteral("0.00000001"), true, 1},
        {MAIN, QStringLiteral("1234567890"), true, 123456789000000000},  // ten digits: 18 chars
        {MAIN, QStringLiteral("12345678901"), false, 0},                 // eleven: 19 chars
        {MAIN, QStringLiteral("1.123456789"), false, 0},                 // nine decimals
        {MAIN, QStringLiteral("1.2.3"), false, 0},
        {MAIN, QStringLiteral("1,5"), false, 0},
        {MAIN, QStringLiteral("1e5"), false, 0},
        {MAIN, QStringLiteral("+1.5"), true, 150000000},
        {MAIN, QStringLiteral("1.5-"), false, 0},
        {MAIN, QStringLiteral("--1"), false, 0},
        {MAIN, QStringLiteral("1+1"), false, 0},
        {MAIN, QStringLiteral("12345678901234567890"), false, 0},
        {MAIN, QStringLiteral(""), false, 0},
        {MILLI, QStringLiteral("1.00001"), true, 100001},
        {MILLI, QStringLiteral("1.000001"), false, 0},
        {MICRO, QStringLiteral("1.5"), true, 150},
        {MICRO, QStringLiteral("84000000000000"), true, 8400000000000000},
        {3, QStringLiteral("1"), false, 0},
        {-1, QStringLiteral("1"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " '" + S(c.text) + "'");
        // Only the return value is checked for a rejected text, so callers must not rely on what
        // the output holds after a failure.
        qint64 n = 42;
        EXPECT_EQ(TavrinUnits::parse(c.unit, c.text, &n), c.fValid);
        if (c.fValid) {
            EXPECT_EQ(n, c.nExpected);
        }
        // A null output pointer is allowed and gives the same verdict, so parse() can serve as a
        // pure validity check.
        EXPECT_EQ(TavrinUnits::parse(c.unit, c.text, nullptr), c.fValid);
    }
}

TEST(TavrinUnits, FormatParsesBackAtTheEdgesOfTheMoneyRange)
{
    // The values sit at the unit borders: 99 and 100 around one micro unit, 100001 just above one
    // milli unit, COIN - 1 and COIN around one main unit, then the top of the range.
    const qint64 amounts[] = {1,
                              99,
                              100,
                              100001,
                              COIN - 1,
                              COIN,
                              2099999999999999,
                              TavrinUnits::maxAmount() - 1,
                              TavrinUnits::maxAmount()};
    for (int unit : TavrinUnits::allUnits()) {
        for (qint64 n : amounts) {
            SCOPED_TRACE(std::to_string(unit) + " " + std::to_string(n));
            qint64 nBack = 0;
            // The negative half also covers amounts below one unit. There the whole part is "-0",
            // and the sign must survive although that part is zero.
            for (qint64 nSigned : {n, -n}) {
                const QString text = TavrinUnits::format(unit, nSigned);
                // ASSERT ends the test here, so nBack is never compared while it still holds the
                // value of an earlier round.
                ASSERT_TRUE(TavrinUnits::parse(unit, text, &nBack)) << S(text);
                EXPECT_EQ(nBack, nSigned) << S(text);
            }
        }
    }
}

TEST(TavrinUnits, ListModelRows)
{
    TavrinUnits model;
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ToolTipRole).toString(),
              QStringLiteral("Milli-PLMs (1 / 1,000)"));
    // UserRole carries the unit id itself, which is what a view's selection has to be turned back
    // into.
    EXPECT_EQ(model.data(model.index(2, 0), Qt::UserRole).toInt(), 2);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("TZX"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).toString(), QStringLiteral("TZX"));
    // An unsupported role and a row past the end, as row 3 is below, both give an invalid QVariant
    // rather than an empty string.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(3, 0), Qt::DisplayRole).isValid());
}
