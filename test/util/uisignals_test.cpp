/*
 * Exercises the signal hub that carries messages, questions and notices to whatever handlers are
 * connected, then the client's identity texts. TranslateString goes through the global uiSignals,
 * so its handlers must be disconnected again or they would answer in later tests; the hub tests
 * use a local CClientUISignals instead. What happens without a handler differs by signal: a
 * translation returns its input, a fee question throws, and a notice is dropped.
 */
#include "util/uisignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

TEST(TranslateString, UnchangedWhenNothingAnswers)
{
    EXPECT_EQ(TranslateString("Loading wallet..."), "Loading wallet...");
    EXPECT_EQ(TranslateString(""), "");
}

TEST(TranslateString, TheLastHandlersAnswerWins)
{
    boost::signals2::scoped_connection first = uiSignals.TranslateText.connect(
        [](const char* psz) { return std::string("first:") + psz; });
    EXPECT_EQ(TranslateString("Done loading"), "first:Done loading");
    {
        // Connected for this block alone: the scoped connection lets go at the closing brace.
        // While both handlers are connected, the later one supplies the answer, so "first:"
        // doesn't appear.
        boost::signals2::scoped_connection second = uiSignals.TranslateText.connect(
            [](const char* psz) { return std::strcmp(psz, "Error") == 0 ? "Fehler" : psz; });
        EXPECT_EQ(TranslateString("Error"), "Fehler");
        // The second handler answers, though with its input unchanged.
        EXPECT_EQ(TranslateString("Other"), "Other");
    }
    first.disconnect();
    EXPECT_EQ(TranslateString("Error"), "Error");
}

TEST(CClientUISignals, AskFeeHasNoAnswerWithoutAHandler)
{
    CClientUISignals hub;
    // With no handler there is no value to return, so raising the signal throws. A caller needs a
    // connected handler or has to catch this.
    EXPECT_THROW(hub.AskFee(10000, "Sending..."), boost::signals2::no_slots_error);

    std::vector<std::string> calls;
    hub.AskFee.connect([&](int64_t nFee, const std::string& caption) {
        calls.push_back("A " + std::to_string(nFee) + " " + caption);
        return true;
    });
    hub.AskFee.connect([&](int64_t nFee, const std::string& caption) {
        calls.push_back("B " + std::to_string(nFee) + " " + caption);
        return false;
    });
    // Both handlers run, in the order they were connected, and the last return value is the
    // answer: A says true, B says false, so the result is false.
    EXPECT_FALSE(hub.AskFee(20000, "Sending..."));
    EXPECT_EQ(calls, (std::vector<std::string>{"A 20000 Sending...", "B 20000 Sending..."}));
}

TEST(CClientUISignals, NoticesWithoutHandlersAreLostAndHandlersRunInTheRaisingThread)
{
    CClientUISignals hub;
    // None of these signals returns a value, so raising them with no handler connected is
    // harmless. The handler connected below doesn't receive the earlier "lost" message either.
    hub.NotifyMessageBox("lost", "", CClientUISignals::StyleError);
    hub.NotifyInitMessage("lost");
    hub.NotifyConnectionCountChanged(3);
    hub.NotifyAlertChanged(uint256(), CT_NEW);
    hub.NotifyProgress("lost", 50);
    hub.NotifyBanListChanged();

    std::string strSeen;
    std::thread::id handlerThread;
    hub.NotifyMessageBox.connect(
        [&](const std::string& message, const std::string& caption, uint32_t style) {
            strSeen = message + "|" + caption + "|" + std::to_string(style);
            handlerThread = std::this_thread::get_id();
        });
    std::thread::id raisingThread;
    std::thread raiser([&] {
        raisingThread = std::this_thread::get_id();
        hub.NotifyMessageBox("Disk space is low!", "", CClientUISignals::StyleWarning);
    });
    // The join has to come before the comparisons: the other thread writes strSeen and both thread
    // ids, and joining it makes those writes visible here.
    raiser.join();
    EXPECT_EQ(strSeen, "Disk space is low!||" + std::to_string(0x10000401));
    EXPECT_EQ(handlerThread, raisingThread);

    int nBanChanges = 0;
    // Starts at a status that isn't raised below, so CT_DELETED can only have come from the
    // handler.
    ChangeType lastStatus = CT_UPDATED;
    hub.NotifyBanListChanged.connect([&] { ++nBanChanges; });
    hub.NotifyAlertChanged.connect([&](const uint256&, ChangeType status) { lastStatus = status; });
    hub.NotifyBanListChanged();
    hub.NotifyAlertChanged(uint256(), CT_DELETED);
    EXPECT_EQ(nBanChanges, 1);
    EXPECT_EQ(lastStatus, CT_DELETED);
}

TEST(CClientUISignals, StyleWordsHoldTheToolkitsButtonValues)
{
    // The message-box button values of the GUI toolkit: Ok, Yes, No, Abort, Retry, Ignore,
    // Close, Cancel, Discard, Help, Apply, Reset.
    uint32_t nButtons = 0;
    for (uint32_t n : {0x400u, 0x4000u, 0x10000u, 0x40000u, 0x80000u, 0x100000u, 0x200000u,
                       0x400000u, 0x800000u, 0x1000000u, 0x2000000u, 0x4000000u}) {
        nButtons |= n;
    }
    // The mask must equal the twelve bits joined, 0x07fd4400. If it lacked one, that button would
    // be lost when a style word is masked.
    EXPECT_EQ(CClientUISignals::ButtonMask, nButtons);
    EXPECT_EQ(CClientUISignals::StyleInformation, 0x00000400u);
    EXPECT_EQ(CClientUISignals::StyleWarning, 0x10000401u);
    EXPECT_EQ(CClientUISignals::StyleError, 0x10000402u);
    EXPECT_EQ(CT_NEW, 0);
    EXPECT_EQ(CT_UPDATED, 1);
    EXPECT_EQ(CT_DELETED, 2);
}

TEST(ClientVersion, IdentityTexts)
{
    EXPECT_EQ(strClientName, "Pelmora");
    EXPECT_EQ(CLIENT_VERSION, 2010500);
    EXPECT_TRUE(std::regex_match(strClientBuild, std::regex(R"(v2\.1\.5\.0-[0-9]+)")))
        << strClientBuild;
    // The day may be padded with a blank, as the compiler's __DATE__ does for days below 10.
    EXPECT_TRUE(std::regex_match(
        strClientBuildDate, std::regex(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, \d\d:\d\d:\d\d)")))
        << strClientBuildDate;
}
