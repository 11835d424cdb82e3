// The node's network traffic drawn as two filled curves, received (green) and sent (red), in KB/s
// over a chosen range. The widget samples the node-wide byte totals on its own timer and keeps
// the last 800 samples of each, so the range fixes the sample interval. GUI thread only.
#pragma once

#include <QPainterPath>
#include <QQueue>
#include <QWidget>

class ClientModel;
class QPaintEvent;
class QTimer;

class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    // Samples kept per curve.
    static constexpr int SAMPLE_COUNT = 800;

    explicit TrafficGraphWidget(QWidget* parent = nullptr);

    void attachClientModel(ClientModel* model);
    int graphRangeMins() const { return rangeMinutes; }
    // The curves, newest first, in KB/s, and the largest of them.
    const QQueue<float>& inboundRates() const { return inboundSamples; }
    const QQueue<float>& outboundRates() const { return outboundSamples; }
    float peak() const { return peakRate; }
    int sampleInterval() const;

    // The outline of a curve in a widget of the given size, scaled to the peak.
    QPainterPath buildSamplePath(const QQueue<float>& samples, int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

public Q_SLOTS:
    void updateRates();
    void setGraphRangeMins(int mins);
    void clear();

private:
    QTimer* sampleTimer;
    float peakRate = 0;
    int rangeMinutes = 0;
    QQueue<float> inboundSamples;
    QQueue<float> outboundSamples;
    quint64 lastBytesIn = 0;
    quint64 lastBytesOut = 0;
    ClientModel* model = nullptr;
};
