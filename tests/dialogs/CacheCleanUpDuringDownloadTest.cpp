// The cache clean-up and an offline download of one story at the same time:
// the clean-up's window is modeless and works through a large cache one slice
// per turn of the loop, so the user may open the download of a story on the
// online shelf while it runs, and its slices go on in the download dialog's
// loop.

#include <filesystem>

#include "DialogFixture.h"
#include "core/Cache.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"
#include "shelf/dialogs/CacheFormController.h"
#include "shelf/dialogs/SyncFormController.h"

namespace {

using namespace dialogtest;
namespace fs = std::filesystem;
using testing_support::FakeStory;

class CacheCleanUpDuringDownloadTest : public DialogTest {};

// The story goes to the local shelf only when its download ends, and the
// dialog then tells the user it is complete: every chapter must be on disk
// by then, whatever the clean-up did meanwhile.
TEST_F(CacheCleanUpDuringDownloadTest, AStoryDownloadedForTheLocalShelfKeepsEveryChapter) {
    const FakeStory story = StoredStory(8);
    ASSERT_TRUE(DB().SetInOnlineShelf("gbk", story.id, true));
    const auto chapters = story.Chapters();
    const std::string last = Site().ChapterPath(story.id, chapters.back()->id);
    testing_support::Fault held;
    held.held = true;
    server_.SetFault(last, held);

    TSyncFormController download("gbk", story.id);
    download.FormShow();
    download.Start();
    const auto published = [&] {
        int count = 0;
        for (const auto* chapter : chapters)
            count += IsPublishedPage(ChapterCacheFile("gbk", story.id, chapter->id));
        return count;
    };
    ASSERT_TRUE(PumpUntil([&] { return published() == 7; }));

    // The clean-up reaches the story's folder while the last chapter is on
    // its way.
    TCache scan;
    scan.RootFolder = BookFolder();
    scan.Scan();
    TCacheFormController cleanUp;
    cleanUp.Open(scan.FoundPaths, 1, BookFolder());
    cleanUp.Start();
    ASSERT_TRUE(PumpUntil([&] { return !cleanUp.GetState().Running; }));

    server_.Release(last);
    ASSERT_TRUE(PumpUntil([&] { return !download.GetState().Running; }, 60s));
    Drain();
    if (download.GetState().Done) {
        // Told complete and put on the local shelf: the chapters are there.
        EXPECT_TRUE(download.MarkInLocalShelf());
        EXPECT_EQ(published(), 8);
    }
}

}  // namespace
