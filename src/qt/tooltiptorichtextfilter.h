// Makes long plain tool tips wrap: a tool tip longer than minPlainLength characters that is not
// rich text already is replaced by its HTML-escaped form in <qt> tags. One filter is installed
// on the whole application. GUI thread only.
#pragma once

#include <QObject>

namespace GUIUtil {

class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int minPlainLength, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int minPlainLength;
};

}  // namespace GUIUtil
