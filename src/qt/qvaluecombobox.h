// A combo box whose value is the selected item's data under a chosen role (Qt::UserRole unless
// set), with a plain change signal, so that a data-widget mapper can bind it. GUI thread only.
#pragma once

#include <QComboBox>
#include <QVariant>

class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    // The current item's data under the role; invalid when nothing is selected.
    QVariant value() const;
    // Selects the first item whose data matches exactly; none matching selects nothing.
    void setValue(const QVariant& value);
    void setRole(int role);

Q_SIGNALS:
    void valueChanged();

private Q_SLOTS:
    void handleSelectionChanged(int idx);

private:
    int valueRole = Qt::UserRole;
};
