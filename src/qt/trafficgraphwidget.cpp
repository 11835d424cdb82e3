/*
 * Samples the client model's byte counters on a timer, turns the differences into rates and draws
 * the recent history as two filled curves. Both directions share one peak value, which sets the
 * vertical scale of the curves and the grid. Sampling begins with setGraphRangeMins, since the
 * constructor leaves the timer stopped and without an interval. Without a model the timer ticks
 * have no effect.
 */
#include "qt/trafficgraphwidget.h"

#include "qt/clientmodel.h"

#include <QColor>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int XMARGIN = 10;
constexpr int YMARGIN = 10;

}  // namespace

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent) : QWidget(parent)
{
    sampleTimer = new QTimer(this);
    connect(sampleTimer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::attachClientModel(ClientModel* modelIn)
{
    model = modelIn;
    if (model) {
        // Starting from the current totals keeps traffic from before the attachment out of the
        // first sample.
        lastBytesIn = model->totalBytesReceived();
        lastBytesOut = model->totalBytesSent();
    }
}

int TrafficGraphWidget::sampleInterval() const
{
    return sampleTimer->interval();
}

// Traces a closed outline from the baseline at the right edge, over the samples to the left and
// back down, so it can be filled. peakRate must be above zero, which paintEvent checks first.
QPainterPath TrafficGraphWidget::buildSamplePath(const QQueue<float>& samples, int width,
                                                 int height) const
{
    QPainterPath path;
    if (samples.isEmpty())
        return path;
    const int w = width - XMARGIN * 2;
    const int h = height - YMARGIN * 2;
    const int y0 = height - YMARGIN;
    int x = XMARGIN + w;
    path.moveTo(x, y0);
    for (int i = 0; i < samples.size(); ++i) {
        // The newest sample, at index 0, sits at the right edge. Multiplying before dividing keeps
        // the integer steps from collapsing to zero.
        x = XMARGIN + w - w * i / SAMPLE_COUNT;
        const int y = y0 - static_cast<int>(h * samples.at(i) / peakRate);
        path.lineTo(x, y);
    }
    path.lineTo(x, y0);
    return path;
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (peakRate <= 0.0f)
        return;

    const int W = width();
    const int H = height();
    const int h = H - YMARGIN * 2;
    const int y0 = H - YMARGIN;
    QColor axisCol(Qt::gray);
    painter.setPen(axisCol);
    painter.drawLine(XMARGIN, y0, W - XMARGIN, y0);

    // Major lines every power of ten below the peak, minor ones a tenth of that when there are
    // few major ones.
    const int base = static_cast<int>(std::floor(std::log10(peakRate)));
    const float step = std::pow(10.0f, static_cast<float>(base));
    const QString units = tr("KB/s");
    const auto rowOf = [&](float value) { return static_cast<int>(y0 - h * value / peakRate); };
    const auto label = [&units](float value) {
        return QStringLiteral("%1 %2").arg(QString::asprintf("%g", static_cast<double>(value)),
                                           units);
    };
    painter.drawText(XMARGIN, rowOf(step), label(step));
    for (float y = step; y < peakRate; y += step)
        painter.drawLine(XMARGIN, rowOf(y), W - XMARGIN, rowOf(y));
    if (peakRate / step <= 3.0f) {
        axisCol = axisCol.darker(200);
        const float minor = std::pow(10.0f, static_cast<float>(base - 1));
        painter.setPen(axisCol);
        painter.drawText(XMARGIN, rowOf(minor), label(minor));
        int k = 1;
        for (float y = minor; y < peakRate; y += minor, ++k) {
            // Every tenth minor line would fall on a major one and paint over it in the darker
            // colour. Counting avoids comparing floats for equality.
            if (k % 10 == 0)
                continue;
            painter.drawLine(XMARGIN, rowOf(y), W - XMARGIN, rowOf(y));
        }
    }

    if (!inboundSamples.isEmpty()) {
        const QPainterPath path = buildSamplePath(inboundSamples, W, H);
        // Half transparency keeps this curve visible where the outbound one, drawn later, covers
        // it.
        painter.fillPath(path, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(path);
    }
    if (!outboundSamples.isEmpty()) {
        const QPainterPath path = buildSamplePath(outboundSamples, W, H);
        painter.fillPath(path, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(path);
    }
}

void TrafficGraphWidget::updateRates()
{
    if (!model)
        return;
    const quint64 bytesIn = model->totalBytesReceived();
    const quint64 bytesOut = model->totalBytesSent();
    const float fInterval = static_cast<float>(sampleTimer->interval());
    // Bytes become KB, and the interval in milliseconds becomes seconds: 51200 bytes in 2000 ms
    // are 25 KB/s.
    const float inRate = static_cast<float>(bytesIn - lastBytesIn) / 1024.0f * 1000.0f / fInterval;
    const float outRate =
        static_cast<float>(bytesOut - lastBytesOut) / 1024.0f * 1000.0f / fInterval;
    inboundSamples.push_front(inRate);
    outboundSamples.push_front(outRate);
    lastBytesIn = bytesIn;
    lastBytesOut = bytesOut;
    while (inboundSamples.size() > SAMPLE_COUNT)
        inboundSamples.pop_back();
    while (outboundSamples.size() > SAMPLE_COUNT)
        outboundSamples.pop_back();
    // The peak is searched anew at each tick, so the scale shrinks again once a burst has left the
    // history.
    float fMax = 0.0f;
    for (float f : inboundSamples)
        fMax = std::max(fMax, f);
    for (float f : outboundSamples)
        fMax = std::max(fMax, f);
    peakRate = fMax;
    update();
}

// Spreads the range over SAMPLE_COUNT samples. The old samples were taken at another spacing and
// would be drawn at wrong times, so clear drops them and restarts the timer.
void TrafficGraphWidget::setGraphRangeMins(int mins)
{
    rangeMinutes = mins;
    const int msecsPerSample = rangeMinutes * 60 * 1000 / SAMPLE_COUNT;
    sampleTimer->stop();
    sampleTimer->setInterval(msecsPerSample);
    clear();
}

void TrafficGraphWidget::clear()
{
    sampleTimer->stop();
    outboundSamples.clear();
    inboundSamples.clear();
    peakRate = 0;
    // Takes new starting totals, so the first sample after clearing covers only the time since
    // then.
    if (model) {
        lastBytesIn = model->totalBytesReceived();
        lastBytesOut = model->totalBytesSent();
    }
    sampleTimer->start();
}
