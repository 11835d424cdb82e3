// The traffic graph: sampling the node's byte totals, the 800-sample window, and the grid painted
// into an image for the 250, 999 and 0.5 KB/s peaks, rows worked out by hand in single precision.
#include "qt/trafficgraphwidget.h"

#include "net/net.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <set>
#include <vector>

namespace {

constexpr int W = 420;
constexpr int H = 220;  // plot height 200, base line on row 210

QImage Paint(TrafficGraphWidget& graph)
{
    graph.resize(W, H);
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::white);
    graph.render(&image);
    return image;
}

class TrafficGraphTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetNetworkStateForTests(); }
    void TearDown() override { ResetNetworkStateForTests(); }

    // One sample with this many bytes received since the last.
    void Receive(TrafficGraphWidget& graph, uint64_t nBytes)
    {
        RecordBytesReceived(nBytes);
        graph.updateRates();
    }

    OptionsModel options;
};

TEST_F(TrafficGraphTest, IdleUntilARangeIsSetAndSamplesOnlyWithAModel)
{
    TrafficGraphWidget graph;
    EXPECT_EQ(graph.graphRangeMins(), 0);
    const QImage black = Paint(graph);
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 7)
            ASSERT_EQ(black.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    graph.setGraphRangeMins(10);
    EXPECT_EQ(graph.sampleInterval(), 750);
    EXPECT_EQ(graph.graphRangeMins(), 10);
    RecordBytesReceived(5000);
    graph.updateRates();
    EXPECT_TRUE(graph.inboundRates().isEmpty()) << "no model, no sample";

    ClientModel model(&options);
    graph.attachClientModel(&model);
    // Totals before the model was attached do not count as traffic.
    Receive(graph, 768);
    Receive(graph, 0);
    ASSERT_EQ(graph.inboundRates().size(), 2);
    EXPECT_EQ(graph.inboundRates().at(1), 1.0f) << "768 bytes in 750 ms";
    EXPECT_EQ(graph.inboundRates().at(0), 0.0f) << "newest first";
    EXPECT_EQ(graph.outboundRates().at(0), 0.0f);
    EXPECT_EQ(graph.peak(), 1.0f);
    graph.clear();
    EXPECT_TRUE(graph.inboundRates().isEmpty());
    EXPECT_EQ(graph.peak(), 0.0f);
}

TEST_F(TrafficGraphTest, TheEightHundredAndFirstSampleDropsTheOldest)
{
    ClientModel model(&options);
    TrafficGraphWidget graph;
    graph.attachClientModel(&model);
    graph.setGraphRangeMins(10);
    for (int i = 1; i <= TrafficGraphWidget::SAMPLE_COUNT; ++i)
        Receive(graph, static_cast<uint64_t>(i) * 768);
    ASSERT_EQ(graph.inboundRates().size(), 800);
    EXPECT_EQ(graph.inboundRates().last(), 1.0f);
    EXPECT_EQ(graph.peak(), 800.0f);
    Receive(graph, 768 * 2);
    ASSERT_EQ(graph.inboundRates().size(), 800);
    ASSERT_EQ(graph.outboundRates().size(), 800);
    EXPECT_EQ(graph.inboundRates().first(), 2.0f);
    EXPECT_EQ(graph.inboundRates().last(), 2.0f) << "the sample of 1 KB/s is gone";
    // A full window spans the plot: the oldest sample on the left margin.
    const QPainterPath path = graph.buildSamplePath(graph.inboundRates(), W, H);
    EXPECT_EQ(path.elementAt(0).x, 410);
    EXPECT_EQ(path.elementAt(1).x, 410);
    EXPECT_EQ(path.elementAt(path.elementCount() - 1).x, 10 + 400 - 400 * 799 / 800);
    EXPECT_EQ(path.elementAt(path.elementCount() - 1).y, 210);
}

TEST_F(TrafficGraphTest, GridLinesStandOnTheRowsOfTheirRates)
{
    const QRgb gray = QColor(Qt::gray).rgb();
    const QRgb darkGray = QColor(Qt::gray).darker(200).rgb();
    struct Case
    {
        uint64_t nBytes;  // received in one 750 ms sample
        std::vector<int> vMajor;
        std::vector<int> vMinor;
    };
    const std::vector<Case> cases = {
        // 250 KB/s: lines at 100 and 200, minor ones every 10 but on the major rows.
        {192000, {130, 50}, {202, 194, 186, 178, 170, 162, 154, 146, 138, 122, 114,
                             106, 98,  90,  82,  74,  66,  58,  42,  34,  26,  18}},
        // 999 KB/s: 100 to 900, no minor grid.
        {767232, {189, 169, 149, 129, 109, 89, 69, 49, 29}, {}},
        // 0.5 KB/s: 0.1 to 0.4 (the third one's single-precision sum lands just below row 90).
        {384, {170, 130, 89, 50}, {}},
    };
    for (const Case& c : cases) {
        ResetNetworkStateForTests();
        ClientModel model(&options);
        TrafficGraphWidget graph;
        graph.attachClientModel(&model);
        graph.setGraphRangeMins(10);
        Receive(graph, c.nBytes);
        const QImage image = Paint(graph);
        const int x = W / 2;  // clear of the labels and of the curves at the right edge
        std::set<int> vGrid(c.vMajor.begin(), c.vMajor.end());
        vGrid.insert(c.vMinor.begin(), c.vMinor.end());
        for (int y : c.vMajor)
            EXPECT_EQ(image.pixel(x, y), gray) << c.nBytes << " major row " << y;
        for (int y : c.vMinor)
            EXPECT_EQ(image.pixel(x, y), darkGray) << c.nBytes << " minor row " << y;
        EXPECT_EQ(image.pixel(x, 210), gray) << "the base line";
        for (int y = 0; y < 210; ++y) {
            if (!vGrid.count(y)) {
                EXPECT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << c.nBytes << " row " << y;
            }
        }
        // The received curve's single sample stands on the right edge, up to the peak.
        EXPECT_EQ(image.pixel(410, 12), QColor(Qt::green).rgb()) << c.nBytes;
    }
}

}  // namespace
