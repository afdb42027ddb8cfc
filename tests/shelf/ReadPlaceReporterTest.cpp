// The reader's reports of saved reading places to the main program: posted
// records on the main program's channel, never a start of it.
#include "exchange/ReadPlaceReporter.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "tests/support/TempTree.h"
#include "tests/support/standin/StandIn.h"

namespace {

using platform::ChannelMessage;
using platform::ProgramChannel;
using testing_support::StandInProgram;
using testing_support::TempTree;

bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const gint64 deadline = g_get_monotonic_time() + timeoutMs * 1000LL;
    while (!done() && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

class ReadPlaceReporterTest : public testing::Test {
  protected:
    TempTree tree{TempTree::Profile::kXdg};
};

// With no main program running the report goes nowhere, though a main
// program lies in the program folder; once one runs, it gets each report,
// also one made just before the reporter is freed.
TEST_F(ReadPlaceReporterTest, ReachesARunningMainProgramAndStartsNone) {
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
