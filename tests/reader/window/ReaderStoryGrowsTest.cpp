// The reader stays open for days while the main program reads its story's
// chapter list again: the chapters added since must be part of the walk.

#include "ReaderWorld.h"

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

TEST_F(ReaderWindowTest, ChaptersAddedWhileTheReaderIsOpenAreWalkedInOrder) {
    ReaderWorld& w = W();
    FakeStory story = w.gbk->AddStory("连载不断", "日更君", 3, 1);
    ReadStoryAsTheMainProgramDoes("gbk", story);
    const auto first = story.Chapters();
    for (const auto* chapter : first) w.Cache("gbk", story, chapter->id);
    B().BrowseChapter("gbk", story.id, first[1]->id);
    ASSERT_TRUE(w.WaitForChapter(first[1]->id));

    // Two new chapters appear on the site; the user opens the story in the
    // main program again, which stores the longer list.
    for (int n = 0; n < 2; ++n) {
        FakeChapter added;
        added.id = std::to_string(1000 + n);
        added.name = "新章" + std::to_string(n + 1);
        added.text = LongText(100 + n);
        story.volumes.back().chapters.push_back(added);
    }
    w.gbk->UpdateStory(story);
    ReadStoryAsTheMainProgramDoes("gbk", story);
    std::vector<TChapterItemData> stored;
    w.DB().GetChapterList("gbk", story.id, stored);
    ASSERT_EQ(stored.size(), 5u);
    w.Cache("gbk", story, "1000");
    w.Cache("gbk", story, "1001");

    // A click on the first new chapter in the main program's list hands it
    // to the running reader; the next chapter from there is the second new
    // one, not the story's first.
    B().BrowseChapter("gbk", story.id, "1000");
    ASSERT_TRUE(w.WaitForChapter("1000"));
    B().NextChapter();
    EXPECT_TRUE(w.WaitForChapter("1001")) << "went to " << B().ChapterID();
    // And back from it: the last of the chapters the reader knew first.
    B().BrowseChapter("gbk", story.id, "1000");
    ASSERT_TRUE(w.WaitForChapter("1000"));
    B().PreviousChapter();
    EXPECT_TRUE(w.WaitForChapter(first[2]->id)) << "went to " << B().ChapterID();
}

}  // namespace
}  // namespace readertest
