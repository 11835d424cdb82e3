/*
 * Presents the selected item's data under one role as a single value.
 */
#include "qt/qvaluecombobox.h"

#include <QStyledItemDelegate>

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent)
{
    // The combo box owns its delegate, so it goes with the widget.
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), valueRole);
}

void QValueComboBox::setValue(const QVariant& value)
{
    // Selecting the index that is already current emits no valueChanged.
    setCurrentIndex(findData(value, valueRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QValueComboBox::setRole(int role)
{
    // Emits no signal, though value() may now differ, so choose the role before binding or setting
    // a value.
    valueRole = role;
}

void QValueComboBox::handleSelectionChanged(int /*idx*/)
{
    Q_EMIT valueChanged();
}
