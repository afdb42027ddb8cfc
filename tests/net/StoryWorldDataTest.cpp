// Stories and sites as the world hands them over while the program runs:
// rules edited under a reader that lives on, pages that list a chapter twice.

#include <gtest/gtest.h>

#include <filesystem>

#include "StoryNetFixture.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"
#include "net/StoryReader.h"

using namespace storynet;
using testing_support::FakeNovelSite;
using testing_support::FakeStory;
using testing_support::SiteCharset;

namespace {

struct Outcome {
    bool done = false;
    std::string path;
};

struct Reader {
    Reader() {
        reader.OnDone = [this](TStoryReader*, const std::string& path) { inbox.Add({true, path}); };
        reader.OnFail = [this](TStoryReader*, const AnsiString&, const AnsiString&) {
            inbox.Add({false, ""});
        };
    }
    Outcome Wait(size_t count) {
        EXPECT_TRUE(inbox.WaitFor(count)) << "no event";
        const auto items = inbox.Items();
        return items.size() < count ? Outcome{} : items[count - 1];
    }
    Inbox<Outcome> inbox;
    TStoryReader reader;
};

class StoryWorldDataTest : public StoryNetTest {};

// The main window keeps one story reader for the whole session. A site that
// moved is mended in the site editor (its rules saved to table Site); the
// next read of a story of that site must go to the new address, not to the
// one the reader loaded before the edit.
TEST_F(StoryWorldDataTest, AStoryReadAfterItsSiteWasEditedUsesTheSavedRules) {
    FakeNovelSite& before = AddSite(Options("gbk", SiteCharset::Gbk));
    auto movedOptions = Options("moved", SiteCharset::Gbk);
    FakeNovelSite& moved = AddSite(movedOptions);
    const FakeStory story = before.AddStory("长风万里", "云游子", 4, 1);
    moved.AddStory(story);

    Reader r;
    r.reader.UpdateStory("gbk", story.id, 0);
    ASSERT_TRUE(r.Wait(1).done);

    // The user saves the rules of the new address under the site's own id.
    TSiteItemData edited = moved.Row().ToSiteItemData();
    edited.SiteID = "gbk";
    edited.SiteName = before.Row().SiteName;
    ASSERT_TRUE(StoryDB()->SaveSite("gbk", edited));
    server_.ClearLog();

    r.reader.UpdateStory("gbk", story.id, 0);
    ASSERT_TRUE(r.Wait(2).done);
    EXPECT_EQ(server_.RequestCount(moved.StoryPath(story.id)), 1u);
    EXPECT_EQ(server_.RequestCount(before.StoryPath(story.id)), 0u);
}

// Sites under load answer the story page with a short "busy" page and a 200.
// Nothing of such a page is the story's: what an earlier reading stored (the
// folder id that every chapter address needs, the author, the introduction)
// must stay, so that the reader can still fetch chapters by the stored id.
TEST_F(StoryWorldDataTest, ABusyStoryPageKeepsWhatTheStoryHadStored) {
    FakeNovelSite& site = AddSite(Options("gbk", SiteCharset::Gbk));
    const FakeStory story = site.AddStory("长风万里", "云游子", 4, 1);
    Reader r;
    r.reader.UpdateStory("gbk", story.id, 0);
    ASSERT_TRUE(r.Wait(1).done);
    AnsiString folderID, folderName, author;
    ASSERT_TRUE(
        StoryDB()->GetArticleFolderAndAuthor("gbk", story.id, folderID, folderName, author));
    ASSERT_EQ(folderID, story.folder);
    ASSERT_EQ(U(author), "云游子");

    server_.Serve(site.StoryPath(story.id),
                  testing_support::HttpReply::Page(
                      "<html><head><title>busy</title></head><body>Server busy</body></html>"));
    r.reader.UpdateStory("gbk", story.id, 0);
    EXPECT_FALSE(r.Wait(2).done);

    AnsiString afterFolderID, afterFolderName, afterAuthor;
    ASSERT_TRUE(StoryDB()->GetArticleFolderAndAuthor("gbk", story.id, afterFolderID,
                                                     afterFolderName, afterAuthor));
    EXPECT_EQ(afterFolderID, story.folder);
    EXPECT_EQ(U(afterAuthor), "云游子");

    // The reader opens a chapter that is not cached yet: its address is built
    // from the stored folder id.
    const std::string chapterID = story.Chapters()[2]->id;
    std::string url;
    r.reader.ReadChapter("gbk", story.id, url, 0, chapterID);
    EXPECT_EQ(url, site.ChapterURL(story.id, chapterID));
    const Outcome chapter = r.Wait(3);
    EXPECT_TRUE(chapter.done);
    EXPECT_FALSE(chapter.path.empty());
}

// A story downloaded whole for the local shelf is read again while its
// chapter list comes back cut short (a page whose connection closed early, a
// site that lists only its newest chapters under load, chapters the site
// took down). Its chapters stay on disk; the stored list is the only way the
// reader and the exports reach them, so it must not lose them.
TEST_F(StoryWorldDataTest, AShortChapterListKeepsTheChaptersOfALocalShelfStory) {
    FakeNovelSite& site = AddSite(Options("gbk", SiteCharset::Gbk));
    const FakeStory story = site.AddStory("长风万里", "云游子", 10, 1);
    Reader r;
    r.reader.UpdateStory("gbk", story.id, 0);
    ASSERT_TRUE(r.Wait(1).done);
    size_t events = 1;
    for (const auto* chapter : story.Chapters()) {
        std::string url;
        r.reader.ReadChapter("gbk", story.id, url, 1, chapter->id);
        ASSERT_TRUE(r.Wait(++events).done);
        ASSERT_TRUE(IsPublishedPage(ChapterCacheFile("gbk", story.id, chapter->id)));
    }
    ASSERT_TRUE(StoryDB()->SetInLocalShelf("gbk", story.id, true));

    FakeStory cut = story;
    cut.volumes.front().chapters.resize(3);
    server_.Serve(site.ChapterListPath(story.id),
                  testing_support::HttpReply::Page(site.ChapterListPage(cut)));
    r.reader.UpdateStory("gbk", story.id, 0);
    ASSERT_TRUE(r.Wait(++events).done);

    const auto rows = Chapters("gbk", story.id);
    EXPECT_EQ(rows.size(), 10u);
    for (const auto* chapter : story.Chapters())
        EXPECT_TRUE(IsPublishedPage(ChapterCacheFile("gbk", story.id, chapter->id))) << chapter->id;
}

}  // namespace
