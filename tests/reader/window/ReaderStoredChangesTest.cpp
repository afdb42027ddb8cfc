// The reader stays open for days while the main program changes what is
// stored: it reads a story's chapter list again, and the site editor saves a
// site's rules. The reader must go by what is stored now.

#include "ReaderWorld.h"

#include "exchange/XDataShare.h"
#include "reader/BookPreLoadReader.h"

namespace readertest {
namespace {

// The main program reads the story page and chapter list into the database.
void ReadStoryAsTheMainProgramDoes(const std::string& site, const FakeStory& story) {
    TStoryReader reader;
    std::atomic<bool> done{false}, failed{false};
    reader.OnDone = [&](TStoryReader*, const std::string&) { done = true; };
    reader.OnFail = [&](TStoryReader*, const AnsiString&, const AnsiString&) {
        failed = true;
        done = true;
    };
    reader.UpdateStory(site, story.id, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return done.load(); }, 30000));
    ASSERT_FALSE(failed.load());
}

std::vector<std::string> ChapterIDs(const FakeStory& story) {
    std::vector<std::string> ids;
    for (const auto* chapter : story.Chapters()) ids.push_back(chapter->id);
    return ids;
}

// The main program hands the reader a request through the shared block.
void HandOver(ReaderWorld& w, const FakeStory& story, const std::string& chapter,
              bool continueRead) {
    TXDataShare().WriteRequest("gbk", story.id, chapter, continueRead ? 1 : 0);
    w.Form().HandleMessage({TBookReaderForm::kOpenFromShare, 0, 0});
}

// The reader has a story of three chapters open when two new ones are
// stored; then a chapter reaches it in one of the ways the user has. The
// walk from there, forward and back, goes through the chapters as stored.
TEST_F(ReaderWindowTest, ChaptersAddedWhileTheReaderIsOpenAreWalkedInOrder) {
    ReaderWorld& w = W();
    struct Case {
        const char* name;
        std::function<void(const FakeStory&)> open;
        // The chapters before, at and after the one opened.
        std::string before, opened, after;
        int haveNext;
    };
    const std::vector<Case> cases = {
        {"a new chapter, clicked in the reader's contents",
         [&](const FakeStory& story) { B().BrowseChapter("gbk", story.id, "1000"); }, "3", "1000",
         "1001", 0},
        {"a chapter the reader knew, handed over by the main program",
         [&](const FakeStory& story) { HandOver(w, story, "3", false); }, "2", "3", "1000", 1},
        {"the story continued, handed over by the main program",
         [&](const FakeStory& story) {
             ASSERT_TRUE(
                 w.DB().SaveReadPosition("gbk", story.id, "2024-01-02 03:04:05", "3", 0, 0));
             HandOver(w, story, "", true);
         },
         "2", "3", "1000", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStory story = w.gbk->AddStory("连载不断" + std::to_string(++n), "日更君", 3, 1);
        ASSERT_EQ(ChapterIDs(story), (std::vector<std::string>{"1", "2", "3"}));
        ReadStoryAsTheMainProgramDoes("gbk", story);
        for (const std::string& id : ChapterIDs(story)) w.Cache("gbk", story, id);
        B().BrowseChapter("gbk", story.id, "2");
        ASSERT_TRUE(w.WaitForChapter("2"));
        // Its place is saved before the main program changes anything.
        ASSERT_TRUE(uitest::PumpUntil([&] { return !B().SaveTimerRunning(); }));

        // Two new chapters appear on the site; the user opens the story in
        // the main program again, which stores the longer list.
        for (int added = 0; added < 2; ++added) {
            FakeChapter chapter;
            chapter.id = std::to_string(1000 + added);
            chapter.name = "新章" + std::to_string(added + 1);
            chapter.text = LongText(100 + added);
            story.volumes.back().chapters.push_back(chapter);
        }
        w.gbk->UpdateStory(story);
        ReadStoryAsTheMainProgramDoes("gbk", story);
        std::vector<TChapterItemData> stored;
        w.DB().GetChapterList("gbk", story.id, stored);
        ASSERT_EQ(stored.size(), 5u);
        w.Cache("gbk", story, "1000");
        w.Cache("gbk", story, "1001");

        c.open(story);
        ASSERT_TRUE(w.WaitForChapter(c.opened)) << "opened " << B().ChapterID();
        EXPECT_EQ(B().HaveNextChapter(), c.haveNext);
        B().NextChapter();
        EXPECT_TRUE(w.WaitForChapter(c.after)) << "went to " << B().ChapterID();
        B().PreviousChapter();
        EXPECT_TRUE(w.WaitForChapter(c.opened)) << "went to " << B().ChapterID();
        B().PreviousChapter();
        EXPECT_TRUE(w.WaitForChapter(c.before)) << "went to " << B().ChapterID();
    }
    TXDataShare().Clear();
}

// A site moved to a new address is mended in the main program's site editor
// while the reader is open: the chapter it downloads next, the chapters it
// preloads and the address it names for a cached chapter all follow the
// saved rules.
TEST_F(ReaderWindowTest, ChaptersReadAfterTheirSiteWasEditedComeFromTheSavedAddress) {
    ReaderWorld& w = W();
    FakeNovelSite before(w.server, testing_support::SiteOptions("oldhost", SiteCharset::Gbk));
    FakeNovelSite moved(w.server, testing_support::SiteOptions("newhost", SiteCharset::Gbk));
    ASSERT_TRUE(w.DB().SaveSite("oldhost", before.Row().ToSiteItemData()));
    const FakeStory story = before.AddStory("换了网址", "搬家者", 14);
    moved.AddStory(story);
    ReadStoryAsTheMainProgramDoes("oldhost", story);
    const std::vector<std::string> ids = ChapterIDs(story);
    for (const std::string& id : ids) w.Uncache("oldhost", story, id);
    w.server.ClearLog();
    const auto preloaded = [&](size_t first, size_t last) {
        return uitest::PumpUntil(
            [&] {
                for (size_t i = first; i <= last; ++i)
                    if (!IsPublishedPage(w.CacheFile("oldhost", story, ids[i]))) return false;
                return B().PreLoader().Idle();
            },
            30000);
    };

    // The first chapter from the old address, and the ten after it preloaded.
    B().BrowseChapter("oldhost", story.id, ids[0]);
    ASSERT_TRUE(w.WaitForChapter(ids[0]));
    ASSERT_TRUE(preloaded(1, 10));
    ASSERT_EQ(w.server.RequestCount(before.ChapterPath(story.id, ids[10])), 1u);

    // The user saves the rules of the new address under the site's own id.
    TSiteItemData edited = moved.Row().ToSiteItemData();
    edited.SiteID = "oldhost";
    edited.SiteName = before.Row().SiteName;
    ASSERT_TRUE(w.DB().SaveSite("oldhost", edited));
    w.server.ClearLog();

    // A chapter not cached yet, then the one after it preloaded.
    B().BrowseChapter("oldhost", story.id, ids[12]);
    ASSERT_TRUE(w.WaitForChapter(ids[12]));
    ASSERT_TRUE(preloaded(13, 13));
    // A cached chapter: its address (for the error report) is the new one;
    // the one chapter of the ten after it still missing is preloaded.
    B().BrowseChapter("oldhost", story.id, ids[1]);
    ASSERT_TRUE(w.WaitForChapter(ids[1]));
    EXPECT_EQ(B().ChapterURL(), moved.ChapterURL(story.id, ids[1]));
    ASSERT_TRUE(preloaded(11, 11));

    for (const size_t i : {11u, 12u, 13u})
        EXPECT_EQ(w.server.RequestCount(moved.ChapterPath(story.id, ids[i])), 1u) << ids[i];
    for (const auto& request : w.server.Requests())
        EXPECT_FALSE(request.path.starts_with(before.Prefix() + "/")) << request.path;
}

}  // namespace
}  // namespace readertest
