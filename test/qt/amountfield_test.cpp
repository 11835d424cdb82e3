/*
 * Drives the amount field, its unit box and the validated line edit with simulated keys and focus
 * events, and checks text, value and error mark after each move. An amount is typed or set as an
 * integer count of the smallest unit, shown by a spin box as a decimal in the chosen unit, and
 * read back as an integer. Most checks are about that round trip: changing units, leaving the box
 * or typing the text by hand must not alter the amount. The widgets share no state between tests,
 * since each test builds its own.
 */
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavrinunits.h"

#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {
// The amount of one coin in smallest units, so 1.5 coins is 150000000.
constexpr qint64 COIN = 100000000;

// Finds the spin box inside the field, where simulated keys have to go. The field owns it, so the
// pointer is good for as long as the field lives.
QDoubleSpinBox* SpinOf(TavrinAmountField& field)
{
    auto* spin = field.findChild<QDoubleSpinBox*>();
    EXPECT_NE(spin, nullptr);
    return spin;
}

QValueComboBox* UnitsOf(TavrinAmountField& field)
{
    auto* units = field.findChild<QValueComboBox*>();
    EXPECT_NE(units, nullptr);
    return units;
}

// What the box does when the user leaves it: it reads its text and shows its value again.
void LeaveBox(QWidget* box)
{
    // Sent straight to the widget, so the test needs neither a visible window nor real keyboard
    // focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
}
}  // namespace

TEST(TavrinAmountField, TypedCommaIsTheDecimalPoint)
{
    TavrinAmountField field;
    QDoubleSpinBox* spin = SpinOf(field);
    QTest::keyClicks(spin, QStringLiteral("1,5"));
    EXPECT_EQ(spin->text(), QStringLiteral("1.5"));
    // Starts as the opposite of what is expected, so the check fails if value() does not set it.
    bool fValid = false;
    EXPECT_EQ(field.value(&fValid), 150000000);
    EXPECT_TRUE(fValid);
    // Leaving makes the box read its own text again, which must not lose the comma typed as a
    // decimal point.
    LeaveBox(spin);
    EXPECT_EQ(field.value(), 150000000);
}

TEST(TavrinAmountField, ChangingUnitsKeepsTheAmount)
{
    TavrinAmountField field;
    QDoubleSpinBox* spin = SpinOf(field);
    QValueComboBox* units = UnitsOf(field);
    QSignalSpy changed(&field, &TavrinAmountField::textChanged);
    QTest::keyClicks(spin, QStringLiteral("1.5"));
    EXPECT_GE(changed.count(), 1);

    // The unit constants serve as row numbers of the unit box here. 1.5 coins become 1500 milli,
    // and the text keeps at least two decimals although five are allowed.
    units->setCurrentIndex(TavrinUnits::UnitMilli);
    EXPECT_EQ(spin->decimals(), 5);
    EXPECT_EQ(spin->text(), QStringLiteral("1500.00"));
    EXPECT_EQ(field.value(), 150000000);
    EXPECT_EQ(units->toolTip(), QStringLiteral("Milli-PLMs (1 / 1,000)"));
    // The limit follows the unit: a step to a unit a thousand times smaller moves the point three
    // places to the right, as the next limit shows.
    EXPECT_DOUBLE_EQ(spin->maximum(), 99999999999.99999);

    units->setCurrentIndex(TavrinUnits::UnitMicro);
    EXPECT_EQ(spin->text(), QStringLiteral("1500000.00"));
    EXPECT_DOUBLE_EQ(spin->maximum(), 99999999999999.99);

    // Setting the unit from code must also move the unit box, or the shown unit and the number
    // would disagree.
    field.changeUnit(TavrinUnits::UnitMain);
    EXPECT_EQ(units->currentIndex(), 0);
    EXPECT_EQ(spin->decimals(), 8);
    EXPECT_EQ(spin->text(), QStringLiteral("1.50"));
    EXPECT_EQ(field.value(), 150000000);
}

TEST(TavrinAmountField, EmptyStaysEmptyAcrossUnits)
{
    TavrinAmountField field;
    // An empty box must not turn into 0.00 when the unit changes, because no amount and an amount
    // of zero are different answers: value() returns 0 for both and the flag tells them apart.
    UnitsOf(field)->setCurrentIndex(TavrinUnits::UnitMilli);
    EXPECT_TRUE(SpinOf(field)->text().isEmpty());
    bool fValid = true;
    EXPECT_EQ(field.value(&fValid), 0);
    EXPECT_FALSE(fValid);
    EXPECT_FALSE(field.validate());
}

TEST(TavrinAmountField, ValidateRefusesZero)
{
    TavrinAmountField field;
    QDoubleSpinBox* spin = SpinOf(field);
    for (const char* pszZero : {"0", "0.0", "0.00000000"}) {
        field.clear();
        QTest::keyClicks(spin, QString::fromLatin1(pszZero));
        bool fValid = false;
        EXPECT_EQ(field.value(&fValid), 0);
        EXPECT_TRUE(fValid);  // 0 parses, and still does not pass
        EXPECT_FALSE(field.validate()) << pszZero;
        EXPECT_EQ(spin->styleSheet(), QStringLiteral("background:#FF8080"));
    }
    // One smallest unit is the least amount that passes, and passing also removes the red mark.
    field.setValue(1);
    EXPECT_TRUE(field.validate());
    EXPECT_TRUE(spin->styleSheet().isEmpty());

    field.setValid(false);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(spin, &in);
    EXPECT_TRUE(spin->styleSheet().isEmpty());  // focusing clears the mark
}

TEST(TavrinAmountField, WholeMoneyRangeComesBackInEveryUnit)
{
    // The fourth amount is 2^26 coins plus one smallest unit. From 2^26 on, neighbouring doubles
    // are 2^-26 apart, about 0.000000015, which is wider than the 0.00000001 being added, so the
    // amount comes back only if the rounding to eight decimals is right.
    const qint64 amounts[] = {
        1, 99, COIN, 67108864 * COIN + 1, TavrinUnits::maxAmount() - 1, TavrinUnits::maxAmount()};
    for (int unit : TavrinUnits::allUnits()) {
        TavrinAmountField field;
        field.changeUnit(unit);
        QDoubleSpinBox* spin = SpinOf(field);
        for (qint64 n : amounts) {
            SCOPED_TRACE(std::to_string(unit) + " " + std::to_string(n));
            field.setValue(n);
            EXPECT_EQ(field.value(), n);
            // The value is checked again after leaving, because the box then goes through its text
            // once more and could round differently.
            LeaveBox(spin);
            EXPECT_EQ(field.value(), n);
            // Typed by hand, then left: the same.
            field.clear();
            // The unit is set again after clearing, so the text typed next is read in the unit it
            // was formatted for.
            field.changeUnit(unit);
            QTest::keyClicks(spin, TavrinUnits::format(unit, n));
            LeaveBox(spin);
            EXPECT_EQ(field.value(), n) << spin->text().toStdString();
        }
    }
}

TEST(TavrinAmountField, PicturesInEachUnit)
{
    for (int unit : TavrinUnits::allUnits()) {
        TavrinAmountField field;
        field.changeUnit(unit);
        // Nine different digits, so the picture shows decimals that a wrong precision would cut
        // off.
        field.setValue(123456789);
        field.resize(320, field.sizeHint().height());
        field.show();
        // Checks that a picture was written; what it looks like is left to the reader.
        EXPECT_FALSE(
            qttest::SaveScreenshot(&field, QStringLiteral("amount_field_%1").arg(unit)).isEmpty());
    }
}

TEST(QValueComboBox, ValueFollowsTheRoleAndUnknownSelectsNothing)
{
    QValueComboBox box;
    // The text and the stored value differ, so a lookup by the wrong role would not find its
    // entry.
    box.addItem(QStringLiteral("a"), QStringLiteral("en"));
    box.addItem(QStringLiteral("b"), QStringLiteral("zh_CN"));
    QSignalSpy changed(&box, &QValueComboBox::valueChanged);
    box.setValue(QStringLiteral("zh_CN"));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.value().toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(changed.count(), 1);
    box.setValue(QStringLiteral("ZH_CN"));  // case matters
    // A value not in the list clears the selection instead of keeping the old one, and that counts
    // as a change too.
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_FALSE(box.value().isValid());
    EXPECT_EQ(changed.count(), 2);
    // From here the value is matched against the visible text, so "a" finds the first entry.
    box.setRole(Qt::DisplayRole);
    box.setValue(QStringLiteral("a"));
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(QValidatedLineEdit, MarkClearsOnEditAndFocus)
{
    QValidatedLineEdit edit;
    edit.setValid(false);
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("background:#FF8080"));
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    edit.setValid(false);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &in);
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    // Already valid: setValid(true) leaves a style set from outside alone.
    edit.setStyleSheet(QStringLiteral("color:blue"));
    // Nothing is marked at this point, so the call must not reset the style sheet.
    edit.setValid(true);
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("color:blue"));

    edit.setText(QStringLiteral("kept"));
    // The edit is marked before clear() to show that clearing removes the mark along with the
    // text.
    edit.setValid(false);
    edit.clear();
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(edit.styleSheet().isEmpty());
}
