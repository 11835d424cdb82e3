#include "qt/tavrinamountfield.h"

#include "qt/guiconstants.h"
#include "qt/qvaluecombobox.h"
#include "qt/tavrinunits.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

// The field's number box. Its text is the amount; the double it keeps is only an approximation
// (above 2^26 coins a double cannot hold every amount of eight decimals). Whenever the spin box
// would render its double, the last exact text set or typed is shown instead while the double
// still stands for it; stepping moves the value away and renders plainly.
class AmountSpinBox : public QDoubleSpinBox
{
public:
    explicit AmountSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

    void setExactText(const QString& text)
    {
        exactText = text;
        if (text.isEmpty()) {
            clear();
            return;
        }
        const double value = text.toDouble();
        setValue(value);
        if (value >= minimum() && value <= maximum())
            lineEdit()->setText(text);  // also when the value is unchanged and nothing re-renders
        else
            exactText.clear();  // clamped: the box shows its bound
    }

    QValidator::State validate(QString& input, int& pos) const override
    {
        const QValidator::State state = QDoubleSpinBox::validate(input, pos);
        if (state == QValidator::Acceptable)
            exactText = input;
        return state;
    }

    QString textFromValue(double value) const override
    {
        if (!exactText.isEmpty() && Stands(exactText.toDouble(), value))
            return exactText;
        return QDoubleSpinBox::textFromValue(value);
    }

    void clearExact() { exactText.clear(); }

private:
    // Within half a step, or a few doubles apart: the same amount as far as the box can tell.
    bool Stands(double exact, double value) const
    {
        const double tolerance =
            singleStep() / 2 + 8 * (std::nextafter(std::fabs(value), HUGE_VAL) - std::fabs(value));
        return std::fabs(exact - value) < tolerance;
    }

    mutable QString exactText;
};

TavrinAmountField::TavrinAmountField(QWidget* parent)
    : QWidget(parent), amountSpin(new AmountSpinBox(this)), unitCombo(new QValueComboBox(this))
{
    amountSpin->setLocale(QLocale::c());
    amountSpin->setDecimals(8);
    amountSpin->installEventFilter(this);
    amountSpin->setMaximumWidth(170);
    amountSpin->setSingleStep(0.001);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(amountSpin);
    unitCombo->setModel(new TavrinUnits(this));
    layout->addWidget(unitCombo);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(amountSpin);

    connect(amountSpin, &QDoubleSpinBox::textChanged, this, &TavrinAmountField::textChanged);
    connect(unitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TavrinAmountField::unitChanged);
    unitChanged(unitCombo->currentIndex());
}

void TavrinAmountField::setAmountText(const QString& text)
{
    amountSpin->setExactText(text);
}

QString TavrinAmountField::amountText() const
{
    return amountSpin->text();
}

qint64 TavrinAmountField::value(bool* valid) const
{
    qint64 amount = 0;
    const bool fValid = TavrinUnits::parse(currentUnit, amountText(), &amount);
    if (valid)
        *valid = fValid;
    return fValid ? amount : 0;
}

void TavrinAmountField::setValue(qint64 value)
{
    setAmountText(TavrinUnits::format(currentUnit, value));
}

bool TavrinAmountField::validate()
{
    bool fValid = false;
    if (amountSpin->value() != 0.0)
        value(&fValid);
    setValid(fValid);
    return fValid;
}

void TavrinAmountField::setValid(bool valid)
{
    amountSpin->setStyleSheet(valid ? QString() : QString::fromLatin1(STYLE_INVALID));
}

void TavrinAmountField::clear()
{
    amountSpin->clearExact();
    amountSpin->clear();
    unitCombo->setCurrentIndex(0);
}

QWidget* TavrinAmountField::chainTabOrder(QWidget* previous)
{
    QWidget::setTabOrder(previous, amountSpin);
    return amountSpin;
}

void TavrinAmountField::changeUnit(int unit)
{
    unitCombo->setValue(unit);
}

void TavrinAmountField::unitChanged(int idx)
{
    unitCombo->setToolTip(unitCombo->itemData(idx, Qt::ToolTipRole).toString());
    const int newUnit = unitCombo->itemData(idx, Qt::UserRole).toInt();

    bool fValid = false;
    const qint64 amount = value(&fValid);
    currentUnit = newUnit;
    amountSpin->setDecimals(TavrinUnits::unitDecimals(currentUnit));
    amountSpin->setMaximum(std::pow(10, TavrinUnits::unitIntegerDigits(currentUnit)) -
                           std::pow(10, -amountSpin->decimals()));
    if (fValid)
        setValue(amount);
    else
        setAmountText(QString());
    setValid(true);
}

bool TavrinAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        setValid(true);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Comma) {
            // The decimal mark is always the point, whatever key the locale puts it on.
            QKeyEvent periodEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(),
                                  QStringLiteral("."), keyEvent->isAutoRepeat(), keyEvent->count());
            QApplication::sendEvent(object, &periodEvent);
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}
