/*
 * Maps widgets through the base class, then connects the notify signal of each widget's user
 * property to viewModified.
 */
#include "qt/monitoreddatamapper.h"

#include <QMetaProperty>
#include <QWidget>

MonitoredDataMapper::MonitoredDataMapper(QObject* parent) : QDataWidgetMapper(parent) {}

void MonitoredDataMapper::addMapping(QWidget* widget, int section)
{
    QDataWidgetMapper::addMapping(widget, section);
    monitorWidget(widget);
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section, const QByteArray& propertyName)
{
    QDataWidgetMapper::addMapping(widget, section, propertyName);
    monitorWidget(widget);
}

void MonitoredDataMapper::monitorWidget(QWidget* widget)
{
    const QMetaProperty property = widget->metaObject()->userProperty();
    // The signal is looked up by its text, so this string must follow a rename; otherwise the
    // index is -1 and edits go unreported.
    const int nSignal = metaObject()->indexOfSignal("viewModified()");
    if (property.hasNotifySignal() && nSignal >= 0)
        connect(widget, property.notifySignal(), this, metaObject()->method(nSignal));
}
