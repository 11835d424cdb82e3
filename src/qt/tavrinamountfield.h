// An amount entry: a number box with a unit chooser beside it. The box shows the text that
// TavrinUnits::format gives and value() parses the box's text, so an amount never passes through
// a double and every amount of the money range comes back to the unit. A typed comma becomes the
// decimal point; an invalid amount shows red. GUI thread only.
#pragma once

#include <QWidget>

class AmountSpinBox;
class QValueComboBox;

class TavrinAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY textChanged USER true)

public:
    explicit TavrinAmountField(QWidget* parent = nullptr);

    // The amount in base units; 0 with *valid false when the text does not parse.
    qint64 value(bool* valid = nullptr) const;
    void setValue(qint64 value);
    // False for a shown 0 or a text that does not parse; marks the field accordingly.
    bool validate();
    void setValid(bool valid);
    // Empties the box and selects the first unit.
    void clear();
    // Puts the box after previous in the tab order; returns it to chain the next widget.
    QWidget* chainTabOrder(QWidget* previous);
    void changeUnit(int unit);

Q_SIGNALS:
    void textChanged();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void unitChanged(int idx);

private:
    void setAmountText(const QString& text);
    QString amountText() const;

    AmountSpinBox* amountSpin;
    QValueComboBox* unitCombo;
    int currentUnit = -1;
};
