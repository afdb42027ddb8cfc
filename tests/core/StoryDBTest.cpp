/*
 * Tests TStoryDB against a user database made from the shipped file, one concern per section:
 * sites, stories, chapter lists, shelves and followed stories, reading history, parameters and the
 * process-wide object. Each test gets fresh application and data folders in a temporary tree, a
 * TStoryDB on the file and a second, raw SQLite connection to the same file. The raw connection
 * reads columns the API does not show, and it changes rows or the schema to set up a case.
 * KeptChaptersTest adds a page writer that makes chapter cache files on disk. A chapter list is
 * read again in two steps, FindPublishedChapters first and then a ChapterBatch that keeps what
 * that look found.
 */
#include "core/StoryDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ChapterFiles.h"
#include "core/DBCreater.h"
#include "core/Folders.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"
#include "tests/core/DatabaseFixtures.h"
#include "tests/core/StoryTestSupport.h"

namespace {

using dbtest::Exec;
using dbtest::One;
using testing_support::TempTree;

// GBK text from a UTF-8 literal.
AnsiString G(const char* utf8) {
    // Text for TStoryDB calls goes through G, while SQL on the raw connection uses UTF-8 literals
    // as they are, since the file stores UTF-8 and the API works in ANSI.
    return platform::Utf8ToAnsi(utf8);
}

// The fixture shared by every test; each test starts with one site, "s1", and no stories.
class StoryDBTest : public testing::Test {
  protected:
    // The folders are set before the database is opened, and data/BooK exists from the start
    // because new folder names are checked against the folders under it.
    void SetUp() override {
        SetAppFolder(tree.Make("app") + "/");
        SetDataFolder(tree.Make("data") + "/");
        tree.Make("data/BooK");
        path = tree.Path("app/idata.dll");
        // A user database as the programs start with it: the shipped file.
        TDBCreater creater;
        // A fatal failure here ends SetUp, and gtest then does not run the test body, so no test
        // works on a half-made database.
        ASSERT_TRUE(creater.CheckDatabase(path, std::string(QUIRA_BIN_DIR) + "/idata.dll"));
        db = std::make_unique<TStoryDB>(path);
        // A separate connection to the same file: tests read and write through it what TStoryDB
        // does not expose, such as NULLs, triggers and dropped columns.
        raw = dbtest::Raw(path);
        // "s1" is the site of most stories below; stories under "gone" have no Site row, and the
        // lists that join to Site leave them out.
        AddSite("s1", G("站一"));
    }

    // ASSERT_TRUE in this helper returns only from the helper, not from the calling test.
    void AddSite(const AnsiString& id, const AnsiString& name) {
        TSiteItemData site;
        site.SiteID = id;
        site.SiteName = name;
        ASSERT_TRUE(db->SaveSite(id, site));
    }
    // where defaults to "1", a condition true for every row, so Count("Site") counts the whole
    // table; the count comes back as text because One returns text.
    std::string Count(const std::string& table, const std::string& where = "1") {
        return One(*raw, "select count(*) from " + table + " where " + where);
    }

    // Members are destroyed in reverse order, so raw and db close the file before the tree removes
    // its folders.
    TempTree tree;
    std::string path;
    std::unique_ptr<TStoryDB> db;
    std::unique_ptr<SqliteDB> raw;
};

// ---- Sites -------------------------------------------------------------------

TEST_F(StoryDBTest, SaveSiteInsertsThenUpdatesAndNullReadsEmpty) {
    TSiteItemData site;
    site.SiteID = G("站点甲");
    site.SiteName = G("甲");
    site.SiteURL = "http://a/";
    site.ArticleChapterContentFilter = "f";
    ASSERT_TRUE(db->SaveSite(site.SiteID, site));
    site.SiteName = G("乙");
    ASSERT_TRUE(db->SaveSite(site.SiteID, site));
    // Two rows: "s1" from SetUp and this site, which the second save updated in place rather than
    // inserting again.
    EXPECT_EQ(Count("Site"), "2");
    // The file holds UTF-8.
    EXPECT_EQ(One(*raw, "select SiteName from Site where SiteID='站点甲'"), "乙");

    // A NULL code page has to read back as an empty string; back starts with "stale" to show that
    // the read overwrites the field.
    Exec(*raw, "update Site set CodePage=NULL where SiteID='站点甲'");
    TSiteItemData back;
    back.CodePage = "stale";
    ASSERT_TRUE(db->GetSite(site.SiteID, back));
    // The whole record matches what was saved, with the NULL code page equal to the default empty
    // value.
    EXPECT_EQ(back, site);

    AnsiString name;
    EXPECT_TRUE(db->GetSiteName(site.SiteID, name));
    EXPECT_EQ(name, G("乙"));
    EXPECT_TRUE(db->SiteExists(site.SiteID));
    EXPECT_FALSE(db->SiteExists("nope"));
}

// A miss keeps GetSite's and GetSiteName's out parameter as it was, but GetSiteRules resets its
// record to the default.
TEST_F(StoryDBTest, UnknownSiteLeavesOrEmptiesRecordsAsEachOperationSays) {
    TSiteItemData site;
    site.SiteName = "kept";
    EXPECT_FALSE(db->GetSite("nope", site));
    EXPECT_EQ(site.SiteName, "kept");

    TAnalyzeSiteData rules;
    rules.ArticleURL = "stale";
    EXPECT_FALSE(db->GetSiteRules("nope", rules));
    EXPECT_EQ(rules, TAnalyzeSiteData{});

    AnsiString name = "kept";
    EXPECT_FALSE(db->GetSiteName("nope", name));
    EXPECT_EQ(name, "kept");
}

// Saves a second site with search columns set, then reads its rules and the search-site list back.
TEST_F(StoryDBTest, SiteRulesAndSearchColumnsComeFromTheRow) {
    TSiteItemData site;
    site.SiteID = "s2";
    site.SiteName = "two";
    site.SiteURL = "http://two/";
    site.SiteSearchURL = "http://two/s?q={key}";
    site.CodePage = "utf-8";
    site.ArticleVolumnURLFromHome = "folder(\\d+)";
    site.ArticleChapterContentFilter = "ad";
    ASSERT_TRUE(db->SaveSite(site.SiteID, site));

    TAnalyzeSiteData rules;
    ASSERT_TRUE(db->GetSiteRules("s2", rules));
    EXPECT_EQ(rules.SiteURL, "http://two/");
    EXPECT_EQ(rules.ArticleVolumnURLFromHome, "folder(\\d+)");
    EXPECT_EQ(rules.ArticleChapterContentFilter, "ad");

    // The list starts with three stale entries and ends with exactly the two site rows, so the
    // call replaces the list rather than adding to it.
    std::vector<TSearchSiteData> list(3);
    db->GetSearchSites(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].SiteSearchURL, "http://two/s?q={key}");
    EXPECT_EQ(list[1].CodePage, "utf-8");

    // After the Site table is cleared, the search-site list comes back empty, not left as it was.
    db->ClearTable("Site");
    db->GetSearchSites(list);
    EXPECT_TRUE(list.empty());
}

// The table name is matched against a fixed set, ignoring case but nothing else: a trailing space,
// an added clause or a system table is refused.
TEST_F(StoryDBTest, ClearTableAcceptsOnlyTheSixTables) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"LastReadHistory", true},
        {"lastreadhistory", true},
        {"HTMLParam", true},
        {"Site; DROP TABLE Article", false},
        {"Article WHERE 1=0", false},
        {"sqlite_master", false},
        {"", false},
        {"Chapter ", false},
    };
    for (const Case& c : cases) {
        // A history row is written before each case so that an accepted clear has something to
        // remove.
        db->SaveReadPosition("s1", "a", "t", "c", 0, 0);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db->ClearTable(c.name), c.accepted);
        // Whatever name was passed, the Article table still exists, so no refused name ran as SQL.
        EXPECT_EQ(Count("sqlite_master", "type='table' and name='Article'"), "1");
    }
    // An accepted case cleared HTMLParam, whose count is now 0.
    EXPECT_EQ(Count("HTMLParam"), "0");
}

// ---- Stories -----------------------------------------------------------------

TEST_F(StoryDBTest, NewStoryIsOnNoShelfUnfollowedWithoutTimeAndAFreshFolderName) {
    // Arguments after the ids: title, author, intro, last info, class, class id -1 and folder id
    // "77".
    ASSERT_TRUE(db->AddArticle("s1", "a1", G("书名"), G("作者"), "intro", "last", "", -1, "77"));
    // quote() turns NULL into the text NULL, so the concatenation shows it: the times, both flags
    // and the class id are NULL, while both shelf columns are 0; the class id -1 was stored as
    // NULL.
    EXPECT_EQ(One(*raw,
                  "select quote(UpdateTime)||quote(IsConcern)||quote(HaveUpdate)||InLocalShelf||"
                  "InOnlineShelf||quote(ArticleClassID) from Article"),
              "NULLNULLNULL00NULL");
    AnsiString folder;
    ASSERT_TRUE(db->GetFolderName("s1", "a1", folder));
    // A new folder name is thirty characters long, made of digits and capital letters.
    EXPECT_TRUE(std::regex_match(folder, std::regex("[0A-Z1-9]{30}"))) << folder;
    EXPECT_EQ(One(*raw, "select ArticleTitle from Article"), "书名");
}

// Each call after the first refreshes the one row; what it leaves is the row's
// texts, title|author|intro|last info|class|folder id.
TEST_F(StoryDBTest, AddingAgainKeepsFolderAndLastInfoAndWhatAnUntitledPageLacks) {
    // The steps trace what a repeated AddArticle keeps. An empty title leaves the row untouched. A
    // title-only call replaces the title and clears author, intro and class but keeps the last
    // info and folder id. Last info set at the first add is never replaced here: the fourth step
    // passes last3 and the row still says last. A non-empty folder id replaces the stored one (77
    // becomes 99).
    struct Step {
        const char* name;
        const char* title;  // UTF-8
        const char *author, *intro, *last, *cls, *folderID;
        const char* row;  // UTF-8
    };
    const Step steps[] = {
        {"first reading", "书名", "au", "in", "last", "cls", "77", "书名|au|in|last|cls|77"},
        // A site under load answers the story page with a page of its own.
        {"a page without a title", "", "au2", "in2", "last2", "cls2", "88",
         "书名|au|in|last|cls|77"},
        // As the history sync stores a story: a title only.
        {"a title only", "新名", "", "", "", "", "", "新名|||last||77"},
        {"a page with its folder id", "新名", "au3", "in3", "last3", "", "99",
         "新名|au3|in3|last||99"},
    };
    // The folder name from the first step; every later step must give the same one.
    AnsiString folder;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(db->AddArticle("s1", "a1", G(step.title), step.author, step.intro, step.last,
                                   step.cls, -1, step.folderID));
        EXPECT_EQ(One(*raw,
                      "select ArticleTitle||'|'||ArticleAuthor||'|'||ArticleIntro||'|'||"
                      "LastArticleInfo||'|'||ArticleClass||'|'||ArticleVolumnURLFromHome from "
                      "Article"),
                  step.row);
        AnsiString now;
        ASSERT_TRUE(db->GetFolderName("s1", "a1", now));
        if (folder.empty()) folder = now;
        EXPECT_EQ(now, folder);
    }
    // All four calls refreshed a single row.
    EXPECT_EQ(Count("Article"), "1");
}

// With no row, both getters return false and leave every out parameter as it was; "talf" is the
// four presets joined.
TEST_F(StoryDBTest, GettersLeaveOutParametersWithoutARow) {
    AnsiString title = "t", author = "a", last = "l", folder = "f";
    EXPECT_FALSE(db->GetArticleSummary("s1", "none", title, author, last));
    EXPECT_FALSE(db->GetFolderName("s1", "none", folder));
    EXPECT_EQ(title + author + last + folder, "talf");
}

// Removing the intro column must not break the other reads: intro comes back empty (it started as
// "x"), and the folder rule still gives the stored folder id.
TEST_F(StoryDBTest, AStoryTableLackingAColumnStillReadsTheOthers) {
    ASSERT_TRUE(db->AddArticle("s1", "a1", G("书名"), "au", "in", "last", "", -1, "77"));
    // As in a file of an older version.
    Exec(*raw, "alter table Article drop column ArticleIntro");
    AnsiString title, author, intro = "x", rule;
    ASSERT_TRUE(db->GetArticleInfo("s1", "a1", title, author, intro));
    EXPECT_EQ(title + "|" + author + "|" + intro, G("书名") + "|au|");
    ASSERT_TRUE(db->GetFolderRule("s1", "a1", rule));
    EXPECT_EQ(rule, "77");
    EXPECT_FALSE(db->GetArticleInfo("s1", "none", title, author, intro));
}

// The folder-name source is swapped for one that offers AAA, BBB, then CCC. AAA is taken by a
// stored row and BBB by an existing folder, so the story gets CCC.
TEST_F(StoryDBTest, NewFolderNameAvoidsStoredNamesAndExistingFolders) {
    Exec(*raw, "insert into Article(SiteID,ArticleID,FolderName) values('s1','old','AAA')");
    tree.Make("data/BooK/BBB");
    std::vector<std::string> offered = {"AAA", "BBB", "CCC"};
    size_t next = 0;
    // std::min holds the index at the last entry once the list is used up.
    db->SetFolderNameSource([&] { return offered[std::min(next++, offered.size() - 1)]; });
    ASSERT_TRUE(db->AddArticle("s1", "new", "t", "", "", "", "", -1, ""));
    AnsiString folder;
    db->GetFolderName("s1", "new", folder);
    EXPECT_EQ(folder, "CCC");

    // A source that only ever collides gives up instead of sharing a folder.
    db->SetFolderNameSource([] { return std::string("AAA"); });
    // The add fails as a whole: no story row is left behind.
    EXPECT_FALSE(db->AddArticle("s1", "third", "t", "", "", "", "", -1, ""));
    EXPECT_FALSE(db->ArticleExists("s1", "third"));
}

// SetUpdateTime writes a timestamp shaped yyyy-mm-dd hh:mm:ss, and SetLastArticleInfo replaces the
// text that AddArticle stored.
TEST_F(StoryDBTest, SetUpdateTimeStampsLocalTimeAndSetLastArticleInfoReplaces) {
    db->AddArticle("s1", "a1", "t", "", "", "last", "", -1, "");
    ASSERT_TRUE(db->SetUpdateTime("s1", "a1"));
    const std::string stamp = One(*raw, "select UpdateTime from Article");
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
    ASSERT_TRUE(db->SetLastArticleInfo("s1", "a1", G("第二章")));
    EXPECT_EQ(One(*raw, "select LastArticleInfo from Article"), "第二章");
}

// ---- Chapter lists -------------------------------------------------------------

void StoreList(TStoryDB& db, const std::string& article, const std::vector<std::string>& ids,
               bool complete = true) {
    // The batch lives until the function returns, so it ends after the adds and after
    // SetIncomplete.
    TStoryDB::ChapterBatch batch(db);
    for (size_t i = 0; i < ids.size(); ++i) {
        // The last argument is the chapter's place in the list, counting from 0.
        db.AddChapter("s1", article, ids[i], "vol", "name " + ids[i], "", static_cast<int>(i));
    }
    // A batch marked incomplete keeps the stored rows that this list did not name, as the "cut
    // short" case shows.
    if (!complete) batch.SetIncomplete();
}

// A story database whose Chapter table lacks its key, as an older version
// made it; returns its path.
std::string KeylessDatabase(const TempTree& tree) {
    // The Chapter table is rebuilt with the same columns but no key, so TStoryDB has to find an
    // existing row by query instead of relying on a conflict.
    const std::string path = tree.Path("app/keyless.dll");
    dbtest::MakeStoryDatabase(path);
    auto file = dbtest::Raw(path);
    Exec(*file, "drop table Chapter");
    Exec(*file,
         "create table Chapter([ID] integer,[SiteID] varchar(50),[ArticleID] varchar(50),"
         "[SubVolumnsName] varchar(400),[ChapterName] varchar(400),[ChapterID] varchar(400),"
         "[ChapterContent] text,[ChapterContentPic] blob)");
    return path;
}

// Chapter ids in the order GetChapterList gives them.
std::vector<std::string> ListIDs(TStoryDB& db, const std::string& article) {
    std::vector<TChapterItemData> list;
    db.GetChapterList("s1", article, list);
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item.ChapterID);
    return ids;
}

// Each case stores a list, stores an unrelated story's list, then stores the list again. The final
// ids must be the second list exactly, except where it was cut short, where all old rows stay. An
// empty complete list also leaves the old rows. For "one chapter twice", {1,3,1} ends as {3,1}:
// the repeated id takes its last place.
TEST_F(StoryDBTest, ReReadChapterListLeavesExactlyTheNewList) {
    struct Case {
        const char* name;
        std::vector<std::string> first, second;
        bool complete;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"swapped", {"1", "2", "3"}, {"2", "1", "3"}, true, {"2", "1", "3"}},
        {"shrunk", {"1", "2", "3", "4"}, {"1", "2"}, true, {"1", "2"}},
        {"grown", {"1", "2"}, {"1", "2", "3"}, true, {"1", "2", "3"}},
        {"replaced", {"1", "2"}, {"9", "8"}, true, {"9", "8"}},
        {"vanished in the middle", {"1", "2", "3"}, {"1", "3"}, true, {"1", "3"}},
        {"cut short keeps the rest", {"1", "2", "3"}, {"1"}, false, {"1", "2", "3"}},
        {"emptied", {"1", "2"}, {}, true, {"1", "2"}},
        {"one chapter twice", {"1", "2", "3"}, {"1", "3", "1"}, true, {"3", "1"}},
    };
    // The same results from a file whose Chapter table lacks its key, where
    // a row is tested for and then inserted or updated.
    const std::string keyless = KeylessDatabase(tree);
    TStoryDB keylessDB(keyless);
    // The same cases run against the keyed file and against the keyless one.
    for (TStoryDB* target : {db.get(), &keylessDB}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (target == db.get() ? "" : ", no key"));
            // Clears the story's chapters from the previous case; no Article row exists for "a"
            // here, and chapters are stored without one.
            target->DeleteArticle("s1", "a");
            StoreList(*target, "a", c.first);
            StoreList(*target, "other", {"x", "y"});
            StoreList(*target, "a", c.second, c.complete);
            EXPECT_EQ(ListIDs(*target, "a"), c.expected);
            // Storing "a" again never touches the rows of another story.
            EXPECT_EQ(ListIDs(*target, "other"), (std::vector<std::string>{"x", "y"}));
        }
    }
}

// Stores a list again as the story reader does: the chapters published on
// disk are looked for first, and kept by the batch.
void ReStoreList(TStoryDB& db, const std::string& article, const std::vector<AnsiString>& ids) {
    // The look runs before the batch is opened, so no chapter file is read while the batch holds
    // the database.
    const std::unordered_set<AnsiString> listed(ids.begin(), ids.end());
    const TPublishedChapters published = FindPublishedChapters(db, "s1", article, listed);
    TStoryDB::ChapterBatch batch(db);
    db.KeepPublishedChapters("s1", article, published);
    for (size_t i = 0; i < ids.size(); ++i)
        db.AddChapter("s1", article, ids[i], "vol", "name " + ids[i], "", static_cast<int>(i));
}

// The story's rows as "ChapterID:ID," in the order of their IDs.
std::string RowsByID(SqliteDB& raw, const std::string& article) {
    // The subquery orders by ID before group_concat joins the rows, and the trailing comma makes
    // the text match Numbered: rows 2 and 3 at IDs 0 and 1 give "2:0,3:1,".
    return One(raw,
               "select group_concat(ChapterID||':'||ID, ',')||',' from (select * from Chapter "
               "where ArticleID='" +
                   article + "' order by ID)");
}

// "id:0,id:1,..." for ids (ANSI) numbered from 0 in their order.
std::string Numbered(const std::vector<AnsiString>& ids) {
    // For {"1","3"} this gives "1:0,3:1,"; ids are converted to UTF-8 to compare with what the raw
    // connection returns.
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i)
        text += platform::AnsiToUtf8(ids[i]) + ":" + std::to_string(i) + ",";
    return text;
}

// What a story keeps of its chapter files on disk.
class KeptChaptersTest : public StoryDBTest {
  protected:
    // The base SetUp must run first, because it sets the folders that the templates and the writer
    // use.
    void SetUp() override {
        StoryDBTest::SetUp();
        // The writer reads the templates when it is made.
        storytest::UseShippedTemplates();
        writer = std::make_unique<TStoryExportHTML>();
    }
    // The story "a" of target with its folder; returns the folder (with "/").
    std::string AddStory(TStoryDB& target) {
        // Every story here has folder id "77"; the writer's folder name is cleared first, because
        // GetFolderName leaves its out parameter untouched when no row is found, and a stale name
        // would point at another folder.
        EXPECT_TRUE(target.AddArticle("s1", "a", G("书名"), "", "", "", "", -1, "77"));
        writer->FolderName.clear();
        EXPECT_TRUE(target.GetFolderName("s1", "a", writer->FolderName));
        return writer->StoryFolder();
    }
    // Writes the chapter's cache file as a download does (withText false: a
    // page the site gave without the chapter).
    std::string Download(const AnsiString& id, bool withText = true) {
        // The writer and chapter labels are fixed, and only the text varies; an empty path means
        // no file was written.
        const std::string file =
            writer->WriteChapterPage(id, G("快笔"), G("一章"), withText ? G("正文") : "");
        EXPECT_FALSE(file.empty()) << id;
        return file;
    }

    std::unique_ptr<TStoryExportHTML> writer;
};

// A story downloaded for offline reading whose list comes back short: a
// chapter that left the list keeps its row while its cache file is a complete
// page; the rest of the rows go as they always do.
TEST_F(KeptChaptersTest, AShorterListKeepsTheRowsOfChaptersPublishedOnDisk) {
    // Published is a complete page, WithoutText a page with no chapter text, CutShort a page
    // truncated before its end marker, and None no file at all.
    enum class Disk { Published, WithoutText, CutShort, None };
    struct Case {
        AnsiString id;
        Disk disk;
        bool kept;
    };
    const Case cases[] = {
        {"1", Disk::Published, true},  // still listed
        {"2", Disk::Published, true},
        {"3", Disk::WithoutText, false},
        {"4", Disk::None, false},
        {"5", Disk::CutShort, false},
        {G("番外6"), Disk::Published, true},
        // The file of "7" is no file of "007".
        {"007", Disk::None, false},
        {"7", Disk::Published, true},
    };
    AddStory(*db);
    std::vector<AnsiString> first, kept;
    for (const Case& c : cases) {
        first.push_back(c.id);
        if (c.kept) kept.push_back(c.id);
        // A chapter with no file is listed but never downloaded.
        if (c.disk == Disk::None) continue;
        const std::string file = Download(c.id, c.disk != Disk::WithoutText);
        if (c.disk == Disk::CutShort) {
            const std::string page = TempTree::Read(file);
            // Truncating at the marker makes the page end before it, so it no longer counts as
            // published.
            std::filesystem::resize_file(file, page.find("<!--published:"));
        }
        // Confirms the disk state each case relies on before the lists are stored.
        ASSERT_EQ(IsPublishedPage(file), c.disk == Disk::Published) << c.id;
    }
    // The full list first, then a list of only "1". The rows left are "1", which is still listed,
    // and the chapters whose files are complete pages, renumbered from 0 in their old order: 1:0,
    // 2:1, 番外6:2, 7:3.
    ReStoreList(*db, "a", first);
    ReStoreList(*db, "a", {"1"});
    EXPECT_EQ(RowsByID(*raw, "a"), Numbered(kept));
}

// The kept chapters stand where they stood among the others, and every row
// has an ID of its own: the reader walks the list by them, and the exports
// read it in that order.
TEST_F(KeptChaptersTest, KeptChaptersStandWhereTheyStoodAmongTheNewList) {
    // Each case stores first, downloads some chapters, then stores second. A kept chapter goes
    // back after the chapter it followed before. In "a kept chapter follows one that moved", first
    // 1,2,3,4 and second 3,1,4 give 3,1,2,4, because 2 followed 1. In "one chapter listed twice",
    // 3,1,3 keeps 3 at its last place, so 2 comes after 1 and 4 after 3, giving 1,2,3,4.
    struct Case {
        const char* name;
        std::vector<AnsiString> first, downloaded, second, expected;
    };
    const std::vector<AnsiString> six = {"1", "2", "3", "4", "5", "6"};
    const Case cases[] = {
        {"the site lists only its newest",
         six,
         six,
         {"5", "6", "7"},
         {"1", "2", "3", "4", "5", "6", "7"}},
        {"only the newest, some never downloaded",
         six,
         {"1", "2", "4", "5"},
         {"5", "6", "7"},
         {"1", "2", "4", "5", "6", "7"}},
        {"a notice taken from the middle", six, six, {"1", "2", "4", "5", "6"}, six},
        {"the first chapter taken down",
         six,
         six,
         {"2", "3", "4", "5", "6", "7"},
         {"1", "2", "3", "4", "5", "6", "7"}},
        {"cut at its end", six, {"1", "2", "3"}, {"1"}, {"1", "2", "3"}},
        {"a kept chapter follows one that moved",
         {"1", "2", "3", "4"},
         {"1", "2", "3", "4"},
         {"3", "1", "4"},
         {"3", "1", "2", "4"}},
        {"one chapter listed twice",
         {"1", "2", "3", "4"},
         {"1", "2", "3", "4"},
         {"3", "1", "3"},
         {"1", "2", "3", "4"}},
        {"nothing kept: the list's own positions", six, {}, {"5", "6"}, {"5", "6"}},
    };
    // The same from a file whose Chapter table lacks its key.
    const std::string keyless = KeylessDatabase(tree);
    TStoryDB keylessDB(keyless);
    const auto keylessRaw = dbtest::Raw(keyless);
    for (TStoryDB* target : {db.get(), &keylessDB}) {
        // The raw connection that matches the target, so RowsByID reads the file the target wrote.
        SqliteDB& file = target == db.get() ? *raw : *keylessRaw;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (target == db.get() ? "" : ", no key"));
            target->DeleteArticle("s1", "a");
            // Each case starts with an empty story folder, so no cache file from the previous case
            // counts as published.
            std::filesystem::remove_all(AddStory(*target));
            for (const AnsiString& id : c.downloaded) Download(id);
            ReStoreList(*target, "a", c.first);
            ReStoreList(*target, "a", c.second);
            EXPECT_EQ(ListIDs(*target, "a"), c.expected);
            // Beyond the order, the row IDs must run 0, 1, 2, … with none repeated.
            EXPECT_EQ(RowsByID(file, "a"), Numbered(c.expected));
            // Read again, the same list leaves the same rows.
            ReStoreList(*target, "a", c.second);
            EXPECT_EQ(RowsByID(file, "a"), Numbered(c.expected));
        }
    }
}

// When the files cannot be looked at, or no longer belong to the story, no row
// goes; the rows still stand in one order.
TEST_F(KeptChaptersTest, ALookThatCannotTellKeepsEveryRow) {
    // before runs ahead of the look and between runs after it, before the batch; either one makes
    // the look unable to give a trustworthy answer.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> between;  // look and batch
        std::function<void(const std::string& folder)> before;   // both
    };
    // Replaces the path with a symbolic link to itself, so listing or opening it fails.
    const auto loop = [](const std::string& path) {
        std::filesystem::remove_all(path);
        std::filesystem::create_symlink(path, path);
    };
    const Case cases[] = {
        {"the story folder cannot be listed", nullptr,
         [&](const std::string& folder) { loop(folder.substr(0, folder.size() - 1)); }},
        {"a chapter file cannot be opened", nullptr,
         [&](const std::string& folder) { loop(folder + SaltedMD5("2") + ".txt"); }},
        {"the story removed and added again after the look",
         [&](const std::string&) {
             // The story is deleted and added again, so the rows the batch sees do not belong to
             // the story that was looked at.
             db->DeleteArticle("s1", "a");
             AddStory(*db);
             StoreList(*db, "a", {"1", "2", "3", "4"});
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->DeleteArticle("s1", "a");
        const std::string folder = AddStory(*db);
        // Only chapter 3 has a page on disk, and the first list is 1 to 4.
        std::filesystem::remove_all(folder);
        Download("3");
        StoreList(*db, "a", {"1", "2", "3", "4"});
        if (c.before) c.before(folder);
        const std::vector<AnsiString> second = {"4", "5"};
        const TPublishedChapters published = FindPublishedChapters(
            *db, "s1", "a", std::unordered_set<AnsiString>(second.begin(), second.end()));
        if (c.between) c.between(folder);
        {
            TStoryDB::ChapterBatch batch(*db);
            db->KeepPublishedChapters("s1", "a", published);
            for (size_t i = 0; i < second.size(); ++i)
                db->AddChapter("s1", "a", second[i], "", "", "", static_cast<int>(i));
        }
        // Every old row stays and 5 is added after them, numbered 0 to 4: nothing was dropped,
        // even though only 3 was published.
        EXPECT_EQ(RowsByID(*raw, "a"), Numbered({"1", "2", "3", "4", "5"}));
    }
}

// The batch keeps what the look found: it reads no file while it holds the
// database. A file the cache clean-up removed in between keeps its row until
// the next reading.
TEST_F(KeptChaptersTest, TheBatchKeepsWhatTheLookFound) {
    // Chapter 2 is published when the look runs, and its file is then removed before the batch
    // opens.
    AddStory(*db);
    const std::string file = Download("2");
    ReStoreList(*db, "a", {"1", "2", "3"});
    const std::vector<AnsiString> second = {"3"};
    const TPublishedChapters published = FindPublishedChapters(
        *db, "s1", "a", std::unordered_set<AnsiString>(second.begin(), second.end()));
    // Known means the look could tell, and chapter 2 is the only published chapter outside the new
    // list.
    ASSERT_TRUE(published.Known);
    ASSERT_EQ(published.ChapterIDs, std::unordered_set<AnsiString>{"2"});
    std::filesystem::remove(file);
    {
        TStoryDB::ChapterBatch batch(*db);
        db->KeepPublishedChapters("s1", "a", published);
        db->AddChapter("s1", "a", "3", "", "", "", 0);
    }
    // The batch keeps 2 from what the look found, without checking the file again.
    EXPECT_EQ(RowsByID(*raw, "a"), Numbered({"2", "3"}));
    ReStoreList(*db, "a", second);
    // The next reading finds no file for 2, so only 3 is left.
    EXPECT_EQ(RowsByID(*raw, "a"), Numbered({"3"}));
}

// AddChapter refuses an empty chapter id or an empty site id with false, and stores nothing for
// either.
TEST_F(StoryDBTest, ChapterRowsCarryTheirTextsAndEmptyIdsAreNotStored) {
    {
        TStoryDB::ChapterBatch batch(*db);
        EXPECT_FALSE(db->AddChapter("s1", "a", "", "v", "n", "", 0));
        EXPECT_FALSE(db->AddChapter("", "a", "c", "v", "n", "", 0));
        EXPECT_TRUE(db->AddChapter("s1", "a", G("章1"), G("第一卷"), G("第一章"), "text", 0));
    }
    // The list starts with two entries and ends with just the one stored row.
    std::vector<TChapterItemData> list(2);
    db->GetChapterList("s1", "a", list);
    ASSERT_EQ(list.size(), 1u);
    // The field order is site, story, volume, chapter name, chapter id, text and position.
    EXPECT_EQ(list[0],
              (TChapterItemData{"s1", "a", G("第一卷"), G("第一章"), G("章1"), "text", 0}));
    AnsiString name;
    EXPECT_TRUE(db->GetChapterName("s1", "a", G("章1"), name));
    EXPECT_EQ(name, G("第一章"));
    EXPECT_TRUE(db->ChapterExists("s1", "a", G("章1")));

    // A story with no chapters gives an empty list, replacing what the list held.
    db->GetChapterList("s1", "none", list);
    EXPECT_TRUE(list.empty());
}

// The combined reads of a chapter download give what the single reads give,
// also where a row is missing or the story table is of an older version.
TEST_F(StoryDBTest, ChapterLabelsAndStoryFolderReadAsTheSingleReads) {
    // GetArticleFolderAndAuthor returns the folder id, the folder name and the author in one read;
    // they must match the single reads.
    ASSERT_TRUE(db->AddArticle("s1", "a", G("书名"), G("快笔"), "", "", "", -1, "77"));
    {
        TStoryDB::ChapterBatch batch(*db);
        ASSERT_TRUE(db->AddChapter("s1", "a", "c1", "", G("第一章"), "", 0));
        ASSERT_TRUE(db->AddChapter("s1", "b", "c1", "", G("别的书"), "", 0));
    }
    AnsiString rule, folder, author;
    ASSERT_TRUE(db->GetArticleFolderAndAuthor("s1", "a", rule, folder, author));
    AnsiString folderAlone;
    db->GetFolderName("s1", "a", folderAlone);
    EXPECT_EQ(rule + "|" + author, "77|" + G("快笔"));
    EXPECT_EQ(folder, folderAlone);
    EXPECT_FALSE(folder.empty());

    struct Case {
        const char* article;
        const char* chapter;
        const char* name;    // UTF-8
        const char* writer;  // UTF-8
    };
    const auto check = [&](const Case& c) {
        // The outs start as "x" to show that a missing row writes an empty value, not leaves the
        // old one.
        AnsiString name = "x", writer = "x";
        EXPECT_FALSE(db->GetChapterLabels("s1", c.article, c.chapter, name, writer).Failed())
            << c.article << "/" << c.chapter;
        EXPECT_EQ(name, G(c.name)) << c.article << "/" << c.chapter;
        EXPECT_EQ(writer, G(c.writer)) << c.article << "/" << c.chapter;
    };
    // c9 has no chapter row but the author still comes; b has a chapter but no Article row, so no
    // author; z has neither, and the call still does not fail.
    for (const Case& c : {Case{"a", "c1", "第一章", "快笔"}, Case{"a", "c9", "", "快笔"},
                          Case{"b", "c1", "别的书", ""}, Case{"z", "c1", "", ""}})
        check(c);
    // As in a file of an older version: the chapter name still comes.
    Exec(*raw, "alter table Article drop column ArticleAuthor");
    check({"a", "c1", "第一章", ""});
}

// Deleting a story removes its row and its chapters, but its folder on disk stays.
TEST_F(StoryDBTest, DeleteArticleRemovesRowAndChaptersButNotTheFolder) {
    db->AddArticle("s1", "a", "t", "", "", "", "", -1, "");
    StoreList(*db, "a", {"1", "2"});
    AnsiString folder;
    db->GetFolderName("s1", "a", folder);
    const std::string dir = tree.Make("data/BooK/" + folder);
    db->DeleteArticle("s1", "a");
    EXPECT_EQ(Count("Article"), "0");
    EXPECT_EQ(Count("Chapter"), "0");
    EXPECT_TRUE(std::filesystem::exists(dir));
}

// ---- Shelves and followed stories -------------------------------------------------

struct ShelfCase {
    const char* name;
    bool rowBefore;
    int onlineBefore, localBefore;
    bool online;  // which setter
    bool flag;
    bool rowAfter;
    int onlineAfter, localAfter;
    int followedAfter;  // -1: not looked at
};

// A story left on neither shelf is deleted with its chapter list, and turning a shelf on does not
// make a missing row. Going on the online shelf sets followed to 1 and going off sets it to 0,
// while the local setter leaves followed as it was ("both, off local" keeps 1).
TEST_F(StoryDBTest, ShelfChangesFollowTheShelfLeaveRule) {
    const ShelfCase cases[] = {
        {"both, off online", true, 1, 1, true, false, true, 0, 1, 0},
        {"online only, off online", true, 1, 0, true, false, false, 0, 0, -1},
        {"local only, off local", true, 0, 1, false, false, false, 0, 0, -1},
        {"both, off local", true, 1, 1, false, false, true, 1, 0, 1},
        {"none, on online", true, 0, 0, true, true, true, 1, 0, 1},
        {"none, on local", true, 0, 0, false, true, true, 0, 1, -1},
        {"none, off local", true, 0, 0, false, false, false, 0, 0, -1},
        {"no row, on online", false, 0, 0, true, true, false, 0, 0, -1},
    };
    for (const ShelfCase& c : cases) {
        SCOPED_TRACE(c.name);
        db->DeleteArticle("s1", "a");
        ASSERT_EQ(Count("Article"), "0");
        if (c.rowBefore) {
            db->AddArticle("s1", "a", "t", "", "", "", "", -1, "");
            Exec(*raw, "update Article set InOnlineShelf=" + std::to_string(c.onlineBefore) +
                           ", InLocalShelf=" + std::to_string(c.localBefore) +
                           ", IsConcern=" + std::to_string(c.onlineBefore));
            StoreList(*db, "a", {"1", "2"});
        }
        if (c.online) {
            db->SetInOnlineShelf("s1", "a", c.flag);
        } else {
            db->SetInLocalShelf("s1", "a", c.flag);
        }
        EXPECT_EQ(db->ArticleExists("s1", "a"), c.rowAfter);
        // The chapters go exactly when the story row goes.
        EXPECT_EQ(Count("Chapter") != "0", c.rowAfter);
        if (!c.rowAfter) continue;
        EXPECT_EQ(db->IsInOnlineShelf("s1", "a"), c.onlineAfter == 1);
        EXPECT_EQ(db->IsInLocalShelf("s1", "a"), c.localAfter == 1);
        // GetShelfFlags is true when the story is on either shelf.
        EXPECT_EQ(db->GetShelfFlags("s1", "a"), c.onlineAfter == 1 || c.localAfter == 1);
        if (c.followedAfter >= 0) {
            EXPECT_EQ(One(*raw, "select IsConcern from Article"), std::to_string(c.followedAfter));
        }
    }
}

TEST_F(StoryDBTest, FailedShelfChangeNeverDeletesTheStory) {
    db->AddArticle("s1", "a", "t", "", "", "", "", -1, "");
    StoreList(*db, "a", {"1"});
    Exec(*raw,
         "create trigger refuse before update of InOnlineShelf, InLocalShelf on Article "
         "begin select raise(abort, 'refused'); end");
    // The story is on no shelf: had the rule run on the unchanged row, it
    // would be gone with its chapter list.
    EXPECT_FALSE(db->SetInOnlineShelf("s1", "a", true));
    // Both setters fail, and the story and its chapter are kept.
    EXPECT_FALSE(db->SetInLocalShelf("s1", "a", false));
    EXPECT_TRUE(db->ArticleExists("s1", "a"));
    EXPECT_EQ(Count("Chapter"), "1");
}

// The story's title is "title <id>" and its last info "last <id>"; columns is SQL set straight on
// its row.
void AddShelved(TStoryDB& db, SqliteDB& raw, const std::string& site, const std::string& id,
                const std::string& columns) {
    db.AddArticle(site, id, "title " + id, "", "", "last " + id, "", -1, "");
    Exec(raw, "update Article set " + columns + " where ArticleID='" + id + "'");
}

// Only stories on the requested shelf are listed, newest UpdateTime first and NULL last. "none"
// has the newest time but is on no shelf, and "orphan" has no Site row; neither is listed. Kinds 2
// and -2 give an empty list.
TEST_F(StoryDBTest, ShelvesListByKindNewestFirstWithNullTimesLast) {
    AddShelved(*db, *raw, "s1", "on", "InOnlineShelf=1, UpdateTime='2024-01-02 00:00:00'");
    AddShelved(*db, *raw, "s1", "lo", "InLocalShelf=1, UpdateTime='2024-01-03 00:00:00'");
    AddShelved(*db, *raw, "s1", "both", "InOnlineShelf=1, InLocalShelf=1, UpdateTime=NULL");
    AddShelved(*db, *raw, "s1", "none", "UpdateTime='2030-01-01 00:00:00'");
    AddShelved(*db, *raw, "gone", "orphan", "InOnlineShelf=1, InLocalShelf=1");

    struct Case {
        int kind;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{kShelfBoth, {"lo", "on", "both"}},
                          {kShelfOnline, {"on", "both"}},
                          {kShelfLocal, {"lo", "both"}},
                          {2, {}},
                          {-2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Starts with one stale entry that the call replaces.
        std::vector<TBookListData> list(1);
        db->GetShelf(list, c.kind);
        std::vector<std::string> ids;
        for (const auto& item : list) ids.push_back(item.ArticleID);
        EXPECT_EQ(ids, c.ids);
    }
    std::vector<TBookListData> list;
    db->GetShelf(list, kShelfOnline);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].SiteName, G("站一"));
    EXPECT_EQ(list[0].ArticleTitle, "title on");
    EXPECT_EQ(list[0].LastArticleInfo, "last on");
    EXPECT_EQ(list[0].UpdateTime, "2024-01-02 00:00:00");
    // The shelf reads the NULL class id of a story added with -1 as 0, while the followed list and
    // the history give -1.
    EXPECT_EQ(list[0].ArticleClassID, 0);
    EXPECT_EQ(list[0].FolderName.size(), 30u);
}

// Followed stories with news come first, then the others newest first, with HaveUpdate NULL after
// every 0. So f5 and f3 lead, f10 down to f1 follow, and the limit of 10 cuts f0 and f11; the
// unfollowed story with news is never listed.
TEST_F(StoryDBTest, FollowedListsMarkedStoriesFirstThenNewestUpToTheLimit) {
    // Twelve followed stories; two have news, one has HaveUpdate NULL and the
    // newest time, and it still sorts after every 0.
    for (int i = 0; i < 12; ++i) {
        const std::string id = "f" + std::to_string(i);
        // Days under 10 get a leading zero, so i=3 gives 2024-01-03 and the times sort correctly
        // as text.
        std::string columns = "IsConcern=1, HaveUpdate=0, UpdateTime='2024-01-" +
                              std::string(i < 10 ? "0" : "") + std::to_string(i) + " 00:00:00'";
        if (i == 3 || i == 5) columns += ", HaveUpdate=1";
        if (i == 11) columns += ", HaveUpdate=NULL";
        AddShelved(*db, *raw, "s1", id, columns);
    }
    AddShelved(*db, *raw, "s1", "unfollowed", "IsConcern=0, HaveUpdate=1");
    db->SetArticleClass("s1", "f10", 3);

    std::vector<TBookListData> list;
    db->GetFollowed(list, 10);
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item.ArticleID);
    EXPECT_EQ(ids, (std::vector<std::string>{"f5", "f3", "f10", "f9", "f8", "f7", "f6", "f4", "f2",
                                             "f1"}));
    EXPECT_TRUE(list[0].HaveUpdate);
    EXPECT_TRUE(list[0].IsConcern);
    EXPECT_EQ(list[2].ArticleClassID, 3);
    EXPECT_EQ(list[3].ArticleClassID, -1);

    db->GetFollowed(list, 20);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.back().ArticleID, "f11");

    std::vector<TConcernItemData> followed;
    // All twelve followed stories, with their last info.
    db->GetFollowedLastInfo(followed);
    EXPECT_EQ(followed.size(), 12u);
    EXPECT_EQ(followed[0], (TConcernItemData{"s1", "f0", "last f0"}));

    ASSERT_TRUE(db->SetHaveUpdate("s1", "f3", false));
    ASSERT_TRUE(db->SetFollowed("s1", "f5", false));
    db->GetFollowed(list, 1);
    ASSERT_EQ(list.size(), 1u);
    // With f3's news cleared and f5 unfollowed, no story has news, so the newest story with
    // HaveUpdate 0, f10, comes first.
    EXPECT_EQ(list[0].ArticleID, "f10");
}

// Last info of the marked site is decoded in the shelf, the followed list and the history; the
// same text under "s1" stays as it was stored.
TEST_F(StoryDBTest, MarkedSiteLastInfoIsDecodedInEveryList) {
    AddSite(AnsiString(kDocumentWriteSiteID), "marked");
    const AnsiString coded = "<script>document.write('\\u7b2c9')</script>";
    for (const AnsiString& site : {AnsiString(kDocumentWriteSiteID), AnsiString("s1")}) {
        db->AddArticle(site, "a", "t", "", "", coded, "", -1, "");
        db->SetInOnlineShelf(site, "a", true);
        db->SaveReadPosition(site, "a", "2024-01-01 00:00:00", "c", 0, 0);
    }
    // Decoding must change the text, otherwise the checks below could not tell a decoded entry
    // from a coded one.
    ASSERT_NE(DecodeDocumentWrite(coded), coded);
    std::vector<TBookListData> shelf, followed;
    db->GetShelf(shelf, kShelfOnline);
    db->GetFollowed(followed, 10);
    std::vector<TReadHistoryListData> history;
    db->GetReadHistory(history);
    ASSERT_EQ(shelf.size(), 2u);
    ASSERT_EQ(followed.size(), 2u);
    ASSERT_EQ(history.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const bool marked = shelf[i].SiteID == kDocumentWriteSiteID;
        EXPECT_EQ(shelf[i].LastArticleInfo, marked ? DecodeDocumentWrite(coded) : coded);
        // The followed list need not be in the shelf's order; where the sites at index i differ,
        // the entry is compared with itself.
        EXPECT_EQ(followed[i].LastArticleInfo, shelf[i].SiteID == followed[i].SiteID
                                                   ? shelf[i].LastArticleInfo
                                                   : followed[i].LastArticleInfo);
        const bool markedHistory = history[i].SiteID == kDocumentWriteSiteID;
        EXPECT_EQ(history[i].LastArticleInfo, markedHistory ? DecodeDocumentWrite(coded) : coded);
    }
}

// A new database holds exactly one shelf folder, the default one with id 1, and the list starts
// with two entries.
TEST_F(StoryDBTest, NewDatabaseHasTheDefaultShelfFolder) {
    std::vector<TBookClassData> list(2);
    db->GetBookClasses(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (TBookClassData{G("默认分类"), 1}));
}

// ---- Reading history and position ------------------------------------------------

TEST_F(StoryDBTest, ReadPositionKeepsOneRowAndTouchChangesOnlyTheTime) {
    // A missing position resets the record to the default, unlike GetSite, which keeps its record.
    TReadHistoryData position;
    position.ReadChapter = "stale";
    EXPECT_FALSE(db->GetReadPosition("s1", "a", position));
    EXPECT_EQ(position, TReadHistoryData{});

    ASSERT_TRUE(db->SaveReadPosition("s1", "a", "2024-01-01 00:00:00", "c1", 10, 20));
    ASSERT_TRUE(db->SaveReadPosition("s1", "a", "2024-01-02 00:00:00", "c2", 30, 40));
    // Saving twice updates the one row.
    EXPECT_EQ(Count("LastReadHistory"), "1");
    ASSERT_TRUE(db->GetReadPosition("s1", "a", position));
    TReadHistoryData expected;
    expected.StoryID = "a";
    expected.SiteID = "s1";
    expected.ReadTime = "2024-01-02 00:00:00";
    expected.ReadChapter = "c2";
    expected.HScrollBarPos = 30;
    expected.VScrollBarPos = 40;
    EXPECT_EQ(position, expected);

    ASSERT_TRUE(db->TouchReadTime("s1", "a"));
    ASSERT_TRUE(db->GetReadPosition("s1", "a", position));
    // TouchReadTime writes the current time, which differs from the 2024 value stored before;
    // every other field stays.
    EXPECT_NE(position.ReadTime, expected.ReadTime);
    expected.ReadTime = position.ReadTime;
    EXPECT_EQ(position, expected);

    // Touching a story with no row creates one, with an empty chapter and zero scroll positions.
    ASSERT_TRUE(db->TouchReadTime("s1", "fresh"));
    ASSERT_TRUE(db->GetReadPosition("s1", "fresh", position));
    EXPECT_EQ(position.ReadChapter, "");
    EXPECT_EQ(position.VScrollBarPos, 0);
    EXPECT_EQ(Count("LastReadHistory"), "2");

    ASSERT_TRUE(db->DeleteReadHistory("s1", "a"));
    EXPECT_FALSE(db->GetReadPosition("s1", "a", position));
}

// The chapter id is stored and read as text: leading zeros, exponents, long digit strings, spaces,
// signs, hex and the empty id all come back unchanged from both reads.
TEST_F(StoryDBTest, ReadChapterComesBackByteForByte) {
    db->AddArticle("s1", "a", "t", "", "", "", "", -1, "");
    const AnsiString ids[] = {
        "0123", "1e3", "12345678901234567890", "007.50", " 12", "-0", "abc", G("第一章"),
        "0x1F", ""};
    for (const AnsiString& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(db->SaveReadPosition("s1", "a", "2024-01-01 00:00:00", id, 1, 2));
        TReadHistoryData position;
        ASSERT_TRUE(db->GetReadPosition("s1", "a", position));
        EXPECT_EQ(position.ReadChapter, id);
        std::vector<TReadHistoryListData> history;
        db->GetReadHistory(history);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].ReadChapter, id);
    }
    // Rows written as integers (by earlier versions) still read.
    Exec(*raw, "update LastReadHistory set ReadChapter=4567");
    TReadHistoryData position;
    ASSERT_TRUE(db->GetReadPosition("s1", "a", position));
    EXPECT_EQ(position.ReadChapter, "4567");
}

// Only history rows whose story has an Article row and a Site row are listed, newest first;
// "noarticle" and "nosite" are left out even though they have the newest times.
TEST_F(StoryDBTest, ReadHistoryListsKnownStoriesNewestFirst) {
    AddShelved(*db, *raw, "s1", "old", "ArticleAuthor='au', ArticleClassID=2");
    AddShelved(*db, *raw, "s1", "new", "ArticleState='1'");
    db->SaveReadPosition("s1", "old", "2024-01-01 00:00:00", "c1", 0, 0);
    db->SaveReadPosition("s1", "new", "2024-02-01 00:00:00", "c2", 0, 0);
    db->SaveReadPosition("s1", "noarticle", "2025-01-01 00:00:00", "c3", 0, 0);
    db->AddArticle("gone", "nosite", "t", "", "", "", "", -1, "");
    db->SaveReadPosition("gone", "nosite", "2025-01-01 00:00:00", "c4", 0, 0);

    // The list starts with four entries and ends with the two listed stories.
    std::vector<TReadHistoryListData> list(4);
    db->GetReadHistory(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].StoryID, "new");
    EXPECT_EQ(list[0].ArticleState, "1");
    // ArticleClassID is NULL for "new" and reads as -1, while "old" has class 2 set.
    EXPECT_EQ(list[0].ArticleClassID, -1);
    EXPECT_EQ(list[1].StoryID, "old");
    EXPECT_EQ(list[1].SiteName, G("站一"));
    EXPECT_EQ(list[1].ArticleTitle, "title old");
    EXPECT_EQ(list[1].ArticleAuthor, "au");
    EXPECT_EQ(list[1].ReadTime, "2024-01-01 00:00:00");
    EXPECT_EQ(list[1].ArticleClassID, 2);
    EXPECT_EQ(list[1].ReadChapter, "c1");
    EXPECT_EQ(list[1].FolderName.size(), 30u);
    EXPECT_FALSE(list[1].Flag);
}

// ---- Parameters ----------------------------------------------------------------

TEST_F(StoryDBTest, ParametersReplaceAndMissingOnesKeepTheDefault) {
    // A missing parameter keeps the caller's default, and setting the same one twice leaves a
    // single row holding the last value.
    AnsiString value = "default";
    EXPECT_FALSE(db->GetParam("Missing", value));
    EXPECT_EQ(value, "default");

    ASSERT_TRUE(db->SetExportFolder(G("/home/用户/书")));
    ASSERT_TRUE(db->SetExportFolder("/tmp"));
    EXPECT_EQ(Count("HTMLParam", "ParamName='ExportFolder'"), "1");
    ASSERT_TRUE(db->GetExportFolder(value));
    EXPECT_EQ(value, "/tmp");

    ASSERT_TRUE(db->SetFontName(G("宋体")));
    ASSERT_TRUE(db->GetFontName(value));
    EXPECT_EQ(value, G("宋体"));

    AnsiString version;
    // The version comes from the shipped file and is not empty.
    ASSERT_TRUE(db->GetVersion(version));
    EXPECT_FALSE(version.empty());
}

// No object is installed at the start; SetStoryDB installs one, and FreeStoryDB frees it and
// leaves null again.
TEST_F(StoryDBTest, ProcessWideObjectIsInstalledAndFreed) {
    EXPECT_EQ(StoryDB(), nullptr);
    SetStoryDB(std::make_unique<TStoryDB>(path));
    ASSERT_NE(StoryDB(), nullptr);
    EXPECT_TRUE(StoryDB()->SiteExists("s1"));
    FreeStoryDB();
    EXPECT_EQ(StoryDB(), nullptr);

    // The default object opens the database of the application folder.
    ASSERT_TRUE(CreateStoryDB());
    EXPECT_TRUE(StoryDB()->SiteExists("s1"));
    FreeStoryDB();

    // Opening a database whose folder does not exist throws std::runtime_error.
    EXPECT_THROW(TStoryDB(tree.Path("missing-folder/idata.dll")), std::runtime_error);
}

}  // namespace
