/*
 * Watches for tool tip changes on widgets and rewrites long plain text as escaped rich text, which
 * Qt wraps, while short or already rich tool tips pass through unchanged.
 */
#include "qt/tooltiptorichtextfilter.h"

#include "qt/guiutil.h"

#include <QEvent>
#include <QTextDocument>
#include <QWidget>

namespace GUIUtil {

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int minPlainLength, QObject* parent)
    : QObject(parent), minPlainLength(minPlainLength)
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const QString tooltip = widget->toolTip();
        if (tooltip.size() > minPlainLength && !tooltip.startsWith(QLatin1String("<qt")) &&
            !Qt::mightBeRichText(tooltip)) {
            // The new tool tip raises its own change event, which passes: it starts with "<qt".
            widget->setToolTip(QStringLiteral("<qt>") + escapeHtml(tooltip, true) +
                               QStringLiteral("</qt>"));
            // Stops the event for the plain text; the event for the replacement has already been
            // delivered inside setToolTip.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace GUIUtil
