// The reader's ways into the main program: SearchEx as a request on the main
// program's channel, starting the main program when none runs, and the
// reports of saved reading places, posted records that never start it.
#include "exchange/XExternalClient.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "exchange/ReadPlaceReporter.h"
#include "shelf/XExternal.h"
#include "tests/support/TempTree.h"
#include "tests/support/standin/StandIn.h"

namespace {

using namespace std::chrono_literals;
using platform::ChannelMessage;
using platform::ProgramChannel;
using testing_support::StandInProgram;
using testing_support::TempTree;

AnsiString G(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const gint64 deadline = g_get_monotonic_time() + timeoutMs * 1000LL;
    while (!done() && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

class XExternalClientTest : public testing::Test {
  protected:
    void TearDown() override { TXExternal::SetMainWindowActions({}); }

    TempTree tree{TempTree::Profile::kXdg};
    std::optional<bool> delivered;
    TXExternalClient::TDoneEvent Done() {
        return [this](bool ok) { delivered = ok; };
    }
};

TEST_F(XExternalClientTest, SearchExReachesTheRunningMainProgramsWindow) {
    std::vector<AnsiString> searched;
    TXExternal::SetMainWindowActions(
        {[&](const AnsiString& text) { searched.push_back(text); }, {}});
    std::vector<uint32_t> others;
    auto channel =
        ProgramChannel::Open("TMainForm", "Tolvane VE@LQO", [&](const ChannelMessage& m) {
            if (!TXExternal::DispatchChannelRequest(m)) others.push_back(m.message);
        });
    ASSERT_TRUE(channel);

    // Nothing is started: the program named here does not even exist. The
    // caller frees the client when it is told, as the reader closes then.
    auto client = std::make_unique<TXExternalClient>(tree.Path("missing/Quira"));
    client->SearchEx(G("青灯问剑"), G("竹间闲人"), [&](bool ok) {
        delivered = ok;
        client.reset();
    });
    ASSERT_TRUE(RunLoopUntil([&] { return !client && !searched.empty(); }));
    EXPECT_TRUE(*delivered);
    EXPECT_EQ(searched, std::vector<AnsiString>{G("青灯问剑+竹间闲人")});

    // Other messages stay the window's; requests it does not serve are dropped.
    const std::string socket = channel->SocketPath();
    ASSERT_TRUE(ProgramChannel::Post(socket, {platform::kWmUser + 2, 0, 0}));
    ASSERT_TRUE(ProgramChannel::Post(socket, {kXExternalCall, 203, 0, {"s1", "a1", "c1"}}));
    ASSERT_TRUE(ProgramChannel::Post(socket, {kXExternalCall, kDispidSearchEx, 0, {"only"}}));
    ASSERT_TRUE(ProgramChannel::Post(socket, SearchExRequest("a", "b")));
    ASSERT_TRUE(RunLoopUntil([&] { return searched.size() == 2; }));
    EXPECT_EQ(searched[1], "a+b");
    EXPECT_EQ(others, std::vector<uint32_t>{platform::kWmUser + 2});
}

TEST_F(XExternalClientTest, StartsTheMainProgramAndDeliversOnceItsChannelIsUp) {
    const StandInProgram quira(tree.Make("program"), "Quira");
    // A slow start: the request waits for the channel.
    tree.SetEnv("QUIRA_STANDIN_DELAY_MS", "300");
    TXExternalClient client(quira.Path());
    client.SearchEx(G("书名"), G("作者"), Done());
    // The caller's loop is not held up meanwhile.
    EXPECT_TRUE(quira.LinesStartingWith("ready ").empty());
    EXPECT_FALSE(delivered.has_value());
    ASSERT_TRUE(RunLoopUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(*delivered);

    const auto starts = quira.LinesStartingWith("start ");
    ASSERT_EQ(starts.size(), 1u);
    const std::string pid = starts[0].substr(6);
    EXPECT_EQ(quira.WaitForLines("message ").at(0),
              "message " + pid + " " + std::to_string(kXExternalCall) + " 209 0\t书名\t作者");

    // A second request finds it running and starts nothing.
    delivered.reset();
    client.SearchEx("x", "y", Done());
    ASSERT_TRUE(RunLoopUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(*delivered);
    EXPECT_EQ(quira.WaitForLines("message ", 2).size(), 2u);
    EXPECT_EQ(quira.LinesStartingWith("start ").size(), 1u);

    ASSERT_TRUE(ProgramChannel::PostToTitle(kMainWindowTitleMark, {platform::kWmClose, 0, 0}));
    EXPECT_EQ(quira.WaitForLines("closed ").size(), 1u);
}

TEST_F(XExternalClientTest, GivesUpWhenNoMainProgramComes) {
    // Nothing to start.
    {
        TXExternalClient client(tree.Path("missing/Quira"));
        client.SearchEx("a", "b", Done());
        ASSERT_TRUE(RunLoopUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(*delivered);
    }
    // A program that ends with a failure: no waiting out the patience.
    delivered.reset();
    {
        TXExternalClient client("/bin/false", std::chrono::minutes(5));
        client.SearchEx("a", "b", Done());
        ASSERT_TRUE(RunLoopUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(*delivered);
    }
    // A program whose channel never comes in time: the wait is bounded.
    delivered.reset();
    const StandInProgram quira(tree.Make("program"), "Quira");
    tree.SetEnv("QUIRA_STANDIN_DELAY_MS", "60000");
    {
        TXExternalClient client(quira.Path(), 200ms);
        client.SearchEx("a", "b", Done());
        ASSERT_TRUE(RunLoopUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(*delivered);
    }
    const auto starts = quira.WaitForLines("start ");
    ASSERT_EQ(starts.size(), 1u);
    kill(std::stoi(starts[0].substr(6)), SIGKILL);
}

TEST_F(XExternalClientTest, FreeingTheClientStopsTheWaitAndTellsNobody) {
    const StandInProgram quira(tree.Make("program"), "Quira");
    tree.SetEnv("QUIRA_STANDIN_DELAY_MS", "60000");
    {
        TXExternalClient client(quira.Path(), std::chrono::minutes(5));
        client.SearchEx("a", "b", Done());
        ASSERT_EQ(quira.WaitForLines("start ").size(), 1u);
    }  // joins its worker well before the patience runs out
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(delivered.has_value());
    kill(std::stoi(quira.LinesStartingWith("start ")[0].substr(6)), SIGKILL);
}

// With no main program running the report goes nowhere, though a main
// program lies in the program folder; once one runs, it gets each report,
// also one made just before the reporter is freed.
TEST_F(XExternalClientTest, ReadPlaceReportsReachARunningMainProgramAndStartNone) {
    const std::string folder = tree.Make("program");
    SetProgramFolder(folder + "/");
    const StandInProgram quira(folder, "Quira");
    {
        TReadPlaceReporter reporter;
        reporter.Report("gbk", "1");
    }  // every report handled
    EXPECT_TRUE(quira.Lines().empty());

    std::vector<ChannelMessage> got;
    auto channel = ProgramChannel::Open("TMainForm", "Tolvane VE@LQO",
                                        [&](const ChannelMessage& m) { got.push_back(m); });
    ASSERT_TRUE(channel);
    const AnsiString site = platform::Utf8ToAnsi("书站");
    const AnsiString story = "00123456789012345678901";
    const std::string tooLong(kMaxReadPlaceID + 1, '7');
    {
        TReadPlaceReporter reporter;
        // Not a record the main program would take: never sent.
        reporter.Report("gbk", tooLong);
        reporter.Report(site, story);
    }
    ASSERT_TRUE(RunLoopUntil([&] { return !got.empty(); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kReadPlaceChanged);
    EXPECT_EQ(got[0].texts, (std::vector<std::string>{"书站", story}));
    AnsiString siteID, storyID;
    ASSERT_TRUE(ReadPlaceChangedStory(got[0], siteID, storyID));
    EXPECT_EQ(siteID, site);
    EXPECT_EQ(storyID, story);
    EXPECT_TRUE(quira.Lines().empty());
}

}  // namespace
