// A data-widget mapper that also reports every edit: viewModified is emitted whenever the user
// property of a mapped widget announces a change. GUI thread only.
#pragma once

#include <QDataWidgetMapper>

class MonitoredDataMapper : public QDataWidgetMapper
{
    Q_OBJECT

public:
    explicit MonitoredDataMapper(QObject* parent = nullptr);

    void addMapping(QWidget* widget, int section);
    void addMapping(QWidget* widget, int section, const QByteArray& propertyName);

Q_SIGNALS:
    void viewModified();

private:
    // A widget whose user property has no change signal is mapped but not monitored.
    void monitorWidget(QWidget* widget);
};
