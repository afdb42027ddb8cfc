// The cache clean-up and an offline download of one story at the same time:
// the clean-up's window is modeless and works through a large cache one slice
// per turn of the loop, so the user may open the download of a story on the
// online shelf while it runs, and its slices go on in the download dialog's
// loop.

#include <atomic>
#include <filesystem>

#include "DialogFixture.h"
#include "core/Cache.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"
#include "net/StoryDownLoad.h"
#include "shelf/dialogs/CacheFormController.h"
#include "shelf/dialogs/SyncFormController.h"

namespace {

using namespace dialogtest;
namespace fs = std::filesystem;
using testing_support::FakeStory;
using testing_support::TempTree;

class CacheCleanUpDuringDownloadTest : public DialogTest {
  protected:
    int Published(const FakeStory& story) {
        int count = 0;
        for (const auto* chapter : story.Chapters())
            count += IsPublishedPage(ChapterCacheFile("gbk", story.id, chapter->id));
        return count;
    }
    std::string CacheFolder(const FakeStory& story) {
        return fs::path(ChapterCacheFile("gbk", story.id, story.Chapters().front()->id))
            .parent_path()
            .string();
    }
    // The first chapters of the story were read online a day ago; the rest
    // were never fetched.
    void ReadEarlier(const FakeStory& story, size_t chapters) {
        TStoryDownLoad earlier;
        std::atomic<bool> ended{false};
        earlier.OnComplete = [&](TStoryDownLoad*, int) { ended = true; };
        earlier.Start("gbk", story.id, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return ended.load(); }, 60s));
        const auto all = story.Chapters();
        for (size_t i = chapters; i < all.size(); ++i)
            fs::remove(ChapterCacheFile("gbk", story.id, all[i]->id));
        TempTree::MakeOld(CacheFolder(story));
    }
    // The clean-up of what a scan of the book folder finds now, 1 MB allowed.
    static void StartCleanUp(TCacheFormController& cleanUp) {
        TCache scan;
        scan.RootFolder = BookFolder();
        scan.Scan();
        cleanUp.Open(scan.FoundPaths, 1, BookFolder(), scan.Started);
        cleanUp.Start();
    }
    // Another story of the online shelf, cached a day ago: the clean-up's
    // work that must get done.
    std::string OtherStory() {
        const std::string folder = tree_.Make("data/BooK/OTHERSTORYOTHERSTORYOTHERST");
        for (int i = 0; i < 20; ++i)
            tree_.Write("data/BooK/OTHERSTORYOTHERSTORYOTHERST/" + std::to_string(i) + ".txt",
                        "chapter");
        TempTree::MakeOld(folder);
        return folder;
    }
};

enum class DownloadStarts { BeforeTheCleanUp, WhileTheCleanUpRuns, AndEndsBeforeTheCleanUp };

// The story goes to the local shelf once its download dialog closes with
// "完成", and the dialog then tells the user it is complete: every chapter,
// those read earlier included, must be on disk by then, whatever the
// clean-up did meanwhile.
TEST_F(CacheCleanUpDuringDownloadTest, AStoryDownloadedForTheLocalShelfKeepsEveryChapter) {
    const struct {
        DownloadStarts when;
        const char* name;
    } cases[] = {
        {DownloadStarts::BeforeTheCleanUp, "download runs when the clean-up starts"},
        {DownloadStarts::WhileTheCleanUpRuns, "download starts once the clean-up runs"},
        {DownloadStarts::AndEndsBeforeTheCleanUp, "download complete, dialog still open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeStory story = StoredStory(8);
        ASSERT_TRUE(DB().SetInOnlineShelf("gbk", story.id, true));
        ReadEarlier(story, 4);
        const std::string other = OtherStory();
        const std::string last = Site().ChapterPath(story.id, story.Chapters().back()->id);
        testing_support::Fault held;
        held.held = true;
        if (c.when != DownloadStarts::AndEndsBeforeTheCleanUp) server_.SetFault(last, held);

        TSyncFormController download("gbk", story.id);
        download.FormShow();
        TCacheFormController cleanUp;
        const auto cleanUpStarts = [&] { StartCleanUp(cleanUp); };
        switch (c.when) {
            case DownloadStarts::BeforeTheCleanUp:
                download.Start();
                // The clean-up reaches the story's folder while the last
                // chapter is on its way.
                ASSERT_TRUE(PumpUntil([&] { return Published(story) == 7; }));
                cleanUpStarts();
                break;
            case DownloadStarts::WhileTheCleanUpRuns:
                cleanUpStarts();
                ASSERT_TRUE(cleanUp.GetState().Running);
                download.Start();
                break;
            case DownloadStarts::AndEndsBeforeTheCleanUp:
                download.Start();
                ASSERT_TRUE(PumpUntil([&] { return download.GetState().Done; }, 60s));
                cleanUpStarts();
                break;
        }
        ASSERT_TRUE(PumpUntil([&] { return !cleanUp.GetState().Running; }));
        server_.Release(last);
        ASSERT_TRUE(PumpUntil([&] { return !download.GetState().Running; }, 60s));
        Drain();
        EXPECT_FALSE(fs::exists(other)) << "the clean-up did its work";
        EXPECT_TRUE(download.GetState().Done) << U(download.GetState().Description);
        EXPECT_TRUE(download.MarkInLocalShelf());
        EXPECT_EQ(Published(story), 8);
    }
}

// Chapters that vanish from the disk before the download ends (taken by a
// clean-up, or by hand) leave the story incomplete: the dialog says so, and
// the next start fetches them.
TEST_F(CacheCleanUpDuringDownloadTest, ChaptersGoneBeforeTheEndAreNotReportedComplete) {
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
    ASSERT_TRUE(PumpUntil([&] { return Published(story) == 7; }));
    ASSERT_TRUE(fs::remove(ChapterCacheFile("gbk", story.id, chapters[0]->id)));
    ASSERT_TRUE(fs::remove(ChapterCacheFile("gbk", story.id, chapters[3]->id)));
    server_.Release(last);
    ASSERT_TRUE(PumpUntil([&] { return !download.GetState().Running; }, 60s));
    EXPECT_FALSE(download.GetState().Done);
    EXPECT_EQ(U(download.GetState().Description),
              "有2个章节未能下载，请检查网络后点击“开始”重试。");
    EXPECT_FALSE(download.MarkInLocalShelf());

    download.Start();
    ASSERT_TRUE(PumpUntil([&] { return !download.GetState().Running; }, 60s));
    EXPECT_TRUE(download.GetState().Done);
    EXPECT_EQ(Published(story), 8);
}

// The clean-up's dialog lives for the session. A story that left every shelf
// and was read again has another folder; its download, done with the dialog
// still open, is spared by the next clean-up in that folder, not in the one
// the story had at an earlier run.
TEST_F(CacheCleanUpDuringDownloadTest, AStoryBackInAnotherFolderIsSparedByTheNextRun) {
    TCacheFormController cleanUp;
    const auto cleanUpRuns = [&] {
        StartCleanUp(cleanUp);
        return PumpUntil([&] { return !cleanUp.GetState().Running; });
    };
    const auto downloaded = [&](const FakeStory& story) {
        auto download = std::make_unique<TSyncFormController>("gbk", story.id);
        download->FormShow();
        download->Start();
        EXPECT_TRUE(PumpUntil([&] { return !download->GetState().Running; }, 60s));
        EXPECT_TRUE(download->GetState().Done);
        TempTree::MakeOld(CacheFolder(story));
        return download;
    };
    const FakeStory story = StoredStory(4);
    ASSERT_TRUE(DB().SetInOnlineShelf("gbk", story.id, true));
    const std::string firstFolder = CacheFolder(story);
    {
        const auto download = downloaded(story);
        OtherStory();
        ASSERT_TRUE(cleanUpRuns());
        EXPECT_EQ(Published(story), 4);
    }

    // The story leaves the shelf and is read again.
    ASSERT_TRUE(DB().SetInOnlineShelf("gbk", story.id, false));
    AnsiString folderName;
    ASSERT_FALSE(DB().GetFolderName("gbk", story.id, folderName).Found());
    Store(story);
    ASSERT_TRUE(DB().SetInOnlineShelf("gbk", story.id, true));
    ASSERT_NE(CacheFolder(story), firstFolder);
    const auto download = downloaded(story);
    const std::string other = OtherStory();
    ASSERT_TRUE(cleanUpRuns());
    EXPECT_FALSE(fs::exists(other)) << "the clean-up did its work";
    EXPECT_EQ(Published(story), 4);
}

}  // namespace
