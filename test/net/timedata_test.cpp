#include "net/timedata.h"

#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

const int64_t kNow = 1700000000;

CNetAddr Peer(int n)
{
    return CNetAddr("127.0.0." + std::to_string(n));
}

// A fresh clock state, the clock held at kNow and the log on standard output for inspection.
class PeerTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPeerTimeDataForTests();
        OverrideClockTime(kNow);
        // Drop the text held since start-up (the chain parameters' lines): it is not this test's.
        ResetDebugLogForTests();
        fLogToConsole = true;
        fDebugLogging = false;
        strGeneralWarning = "";
        connection = uiSignals.NotifyMessageBox.connect(
            [this](const std::string& message, const std::string& caption, uint32_t style) {
                boxes.push_back({message, caption, style});
                // The box is modal: whoever needs the adjusted time meanwhile must not wait.
                auto reader = std::async(std::launch::async, [] { return GetPeerAdjustedTime(); });
                readerFinished =
                    reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            });
    }
    void TearDown() override
    {
        connection.disconnect();
        OverrideClockTime(0);
        fLogToConsole = false;
    }

    // Adds one sample per peer (offsets in seconds from kNow) and returns what was logged.
    std::string AddSamples(int firstPeer, const std::vector<int64_t>& offsets)
    {
        testing::internal::CaptureStdout();
        int n = firstPeer;
        for (int64_t offset : offsets)
            AddPeerTimeSample(Peer(n++), kNow + offset);
        return testing::internal::GetCapturedStdout();
    }

    struct Box
    {
        std::string message, caption;
        unsigned int style;
    };
    std::vector<Box> boxes;
    bool readerFinished = false;
    boost::signals2::connection connection;
};

}  // namespace

TEST_F(PeerTime, MedianFormsAtOddCountsOfFiveOrMore)
{
    // The initial 0 counts: four peers make five samples.
    struct Step
    {
        int64_t offset;
        int64_t expected;
    } steps[] = {
        {10, 0},    {20, 0}, {30, 0}, {40, 20},  // 0 10 20 30 40
        {50, 20},                                // even count: unchanged
        {-100, 20},                              // 7 samples: -100 0 10 20 30 40 50
        {60, 20},                                // even
        {70, 30},                                // 9 samples: median 30
    };
    int peer = 1;
    for (const Step& s : steps) {
        AddSamples(peer++, {s.offset});
        EXPECT_EQ(GetPeerTimeOffset(), s.expected) << "after offset " << s.offset;
    }
    EXPECT_EQ(GetPeerAdjustedTime(), kNow + 30);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PeerTime, LogsEachSampleAndTheNewOffset)
{
    std::string log = AddSamples(1, {10, 20, 30});
    EXPECT_EQ(log,
              "Added time data, samples 2, offset +10 (+0 minutes)\n"
              "Added time data, samples 3, offset +20 (+0 minutes)\n"
              "Added time data, samples 4, offset +30 (+0 minutes)\n");
    fDebugLogging = true;
    log = AddSamples(4, {-150});
    EXPECT_EQ(log,
              "Added time data, samples 5, offset -150 (-2 minutes)\n"
              "-150  +0  +10  +20  +30  |  nTimeOffset = +10  (+0 minutes)\n");
}

TEST_F(PeerTime, OneSamplePerAddressWhateverThePort)
{
    AddSamples(1, {10, 20, 30, 40});
    ASSERT_EQ(GetPeerTimeOffset(), 20);
    testing::internal::CaptureStdout();
    AddPeerTimeSample(Peer(4), kNow + 5000);
    AddPeerTimeSample(CService(Peer(4), 20000), kNow + 5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A new peer makes the count even, so the offset still stands.
    AddSamples(5, {1000});
    EXPECT_EQ(GetPeerTimeOffset(), 20);
}

TEST_F(PeerTime, FarMedianGivesZeroAndWarnsOnce)
{
    std::string log = AddSamples(1, {5000, 5000, 5000, 5000});
    EXPECT_EQ(GetPeerTimeOffset(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text =
        "Warning: Please check that your computer's date and time are correct! If your clock is "
        "wrong Pelmora will not work properly.";
    EXPECT_EQ(boxes[0].message, text);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].style, 0x10000401u);
    EXPECT_TRUE(readerFinished) << "the box was raised under the clock's lock";
    EXPECT_EQ(strGeneralWarning.Get(), text);
    EXPECT_NE(log.find("*** " + text + "\n"), std::string::npos);
    EXPECT_NE(log.find("nTimeOffset = +0  (+0 minutes)\n"), std::string::npos);

    AddSamples(5, {-5000, 6000, 6000, 7000});  // two more odd counts, both far
    EXPECT_EQ(GetPeerTimeOffset(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PeerTime, NoWarningWhileSomePeerIsClose)
{
    // The peer at +299 s is within 5 minutes: our clock may be right, no warning yet.
    AddSamples(1, {299, 5000, 5000, 5000});
    EXPECT_EQ(GetPeerTimeOffset(), 0);
    EXPECT_TRUE(boxes.empty());
    // A sample of exactly 0 or of 300 s does not count as close.
    ResetPeerTimeDataForTests();
    AddSamples(1, {300, 0, 5000, 5000, 5000, 5000});
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PeerTime, MedianAtTheLimit)
{
    // From a fresh state four peers and the initial 0 form the median: the four peers' offset.
    struct
    {
        int64_t offset;
        int64_t expected;
    } const cases[] = {
        {4199, 4199}, {4200, 0}, {-4199, -4199}, {-4200, 0},  // 4,200 s is already too far
    };
    for (const auto& c : cases) {
        ResetPeerTimeDataForTests();
        AddSamples(1, {c.offset, c.offset, c.offset, c.offset});
        EXPECT_EQ(GetPeerTimeOffset(), c.expected) << c.offset;
    }
}

TEST_F(PeerTime, ExtremePeerTimesSaturate)
{
    // The peer chooses its time: the difference must not overflow, it stops at the limit.
    testing::internal::CaptureStdout();
    AddPeerTimeSample(Peer(1), std::numeric_limits<int64_t>::max());
    AddPeerTimeSample(Peer(2), std::numeric_limits<int64_t>::min());
    AddPeerTimeSample(Peer(3), std::numeric_limits<int64_t>::min());
    AddPeerTimeSample(Peer(4), std::numeric_limits<int64_t>::min());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("offset +9223372035154775807"), std::string::npos);  // max - kNow
    EXPECT_NE(log.find("offset -9223372036854775808"), std::string::npos);
    EXPECT_EQ(GetPeerTimeOffset(), 0);  // median at the lower limit: far off
}

TEST_F(PeerTime, TwoHundredSamplesAtMostOldestFirst)
{
    // 199 peers at +100 join the initial 0: the 200 samples hold a single 0.
    std::vector<int64_t> offsets(199, 100);
    std::string log = AddSamples(1, offsets);
    EXPECT_NE(log.find("samples 200, offset +100"), std::string::npos);
    // Full: the next sample evicts the 0, the count stays 200.
    log = AddSamples(200, {-1});
    EXPECT_EQ(log, "Added time data, samples 200, offset -1 (+0 minutes)\n");
    // Then the oldest +100 goes; 200 samples again.
    log = AddSamples(201, {-1});
    EXPECT_EQ(log, "Added time data, samples 200, offset -1 (+0 minutes)\n");
}

TEST_F(PeerTime, SampleSourcesAreForgottenOldestFirst)
{
    // Beyond a few thousand sources the oldest is forgotten and may be sampled again.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5000; ++i) {
        unsigned char ipv4[4] = {10, static_cast<unsigned char>(i >> 16),
                                 static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        CNetAddr a;
        a.SetRawBytes(NETKIND_IPV4, ipv4);
        AddPeerTimeSample(a, kNow);
    }
    testing::internal::GetCapturedStdout();
    std::string log = AddSamples(1, {0});  // a 5001st source: the first one is forgotten
    EXPECT_NE(log.find("Added time data"), std::string::npos);
    CNetAddr first;
    const unsigned char firstIp[4] = {10, 0, 0, 0};
    first.SetRawBytes(NETKIND_IPV4, firstIp);
    testing::internal::CaptureStdout();
    AddPeerTimeSample(first, kNow);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Added time data"), std::string::npos);
}

TEST(RollingMedian, KeepsTheLastValuesSorted)
{
    CRollingMedian<int64_t> m(3, 0);
    EXPECT_EQ(m.Size(), 1u);
    m.Add(9);
    m.Add(-4);
    EXPECT_EQ(m.Median(), 0);
    m.Add(5);  // drops the initial 0
    EXPECT_EQ(m.Sorted(), (std::vector<int64_t>{-4, 5, 9}));
    EXPECT_EQ(m.Median(), 5);
}
