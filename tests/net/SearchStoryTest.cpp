/*
 * Tests searching novel sites. TSearchStory builds a search address from a site's template and
 * code page, asks a fake site on a local HTTP server, parses the answer, and reports each story
 * through OnFound and then one OnDone that carries the search's generation. TSearchStoryManager
 * runs one TSearchStory per site at the same time and fires OnAllDone once per generation, after
 * its last site ends. When it is built from a story database, it rereads the site table at each
 * search. Callbacks come on request threads, so a Recorder collects them under a mutex, and every
 * wait is bounded.
 */
#include "net/SearchStory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/DBCreater.h"
#include "core/SqliteDB.h"
#include "core/StoryDB.h"
#include "net/SearchStoryManager.h"
#include "platform/Charset.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/TempTree.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeNovelSite;
using testing_support::FakeSiteOptions;
using testing_support::Fault;
using testing_support::SiteCharset;

// Test literals are written in UTF-8, and the search classes take AnsiString, so Gbk converts
// keywords going in and Utf8 converts reported fields back for comparison.
AnsiString Gbk(std::string_view utf8) {
    return platform::Utf8ToAnsi(utf8);
}
std::string Utf8(std::string_view gbk) {
    return platform::AnsiToUtf8(gbk);
}

// What one search reported, in order, and a bounded wait for its end.
class Recorder {
  public:
    // Runs on request threads. One lock guards both found_ and log_, so the log keeps a single
    // order across sites and shows whether any result came after its done.
    void Found(const SearchResultFields& f) {
        std::lock_guard lock(mutex_);
        found_.push_back(f);
        log_.push_back("found " + Utf8(f.StoryName));
    }
    // The notify comes after the lock is released, so a woken waiter does not block again on the
    // mutex. The wait predicate rechecks done_, so an end that arrives before WaitDone starts is
    // not lost.
    void Done(std::string what) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(std::move(what));
            ++done_;
        }
        changed_.notify_all();
    }
    // count is cumulative over the recorder's life, so after one search ended a second is awaited
    // with count 2. Returns false if the ends have not come within timeout.
    bool WaitDone(int count = 1, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done_ >= count; });
    }
    // Returns a copy, so callers can read while other threads still append.
    std::vector<SearchResultFields> Found() {
        std::lock_guard lock(mutex_);
        return found_;
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    int DoneCount() {
        std::lock_guard lock(mutex_);
        return done_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SearchResultFields> found_;
    std::vector<std::string> log_;
    int done_ = 0;
};

// Both fake sites share one server and hold the same four stories, so one expectation fits either
// charset. 中 matches three titles, 剑客 two, and 风云 and the author 赵六 only the fourth story.
class SiteSearch : public testing::Test {
  protected:
    SiteSearch()
        : gbk(server,
              FakeSiteOptions{
                  .siteID = "gbk", .siteName = "国标书站", .charset = SiteCharset::Gbk}),
          utf8(server,
               FakeSiteOptions{
                   .siteID = "utf8", .siteName = "万国书站", .charset = SiteCharset::Utf8}) {
        // Stories()[3] is 风云变幻 on both sites, which the single-hit and superseding tests rely on.
        for (auto* site : {&gbk, &utf8}) {
            site->AddStory("中原剑客", "李青", 12, 3);
            site->AddStory("剑客中行", "王五", 5);
            site->AddStory("刀&剑<中>", "李青山", 3);
            site->AddStory("风云变幻", "赵六", 8, 2);
        }
    }
    // A request thread still running after five seconds would call back into a recorder that no
    // longer exists, so the test fails instead.
    void TearDown() override { EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s)); }

    // The site's SiteID picks the row to assign, so it must be set before Bind. Any id other than
    // "utf8" gets the gbk site's row.
    void Bind(TSearchStory& site) {
        site.Assign(SiteRow(site.SiteID == "utf8" ? utf8 : gbk).ToSearchSiteData());
        site.OnFound = [this](const SearchResultFields& f) { recorder.Found(f); };
        site.OnDone = [this](TSearchStory*, uint64_t g) {
            recorder.Done("done " + std::to_string(g));
        };
    }
    static testing_support::FakeSiteRow SiteRow(const FakeNovelSite& site) { return site.Row(); }

    FakeHttpServer server;
    FakeNovelSite gbk;
    FakeNovelSite utf8;
    Recorder recorder;
};

// Only "UTF-8" in either case encodes the keyword as UTF-8. An empty code page and "utf8" give the
// same bytes as "gbk". A space becomes "+", and a literal + or & is escaped, so neither can split
// the query.
TEST_F(SiteSearch, KeywordBytesFollowTheSiteCodePage) {
    struct Case {
        const char* codePage;
        const char* keyword;
        const char* expected;
    };
    TSearchStory site;
    // {SearchType} takes SearchTypeStoryValue here, because every case searches by title.
    site.SearchURL = "http://h/s?t={SearchType}&k=%s";
    site.SearchTypeStoryValue = "name";
    site.SearchTypeAuthorValue = "author";
    for (const Case& c : {Case{"gbk", "中", "http://h/s?t=name&k=%D6%D0"},
                          Case{"UTF-8", "中", "http://h/s?t=name&k=%E4%B8%AD"},
                          Case{"utf-8", "中 原", "http://h/s?t=name&k=%E4%B8%AD+%E5%8E%9F"},
                          Case{"", "中 原", "http://h/s?t=name&k=%D6%D0+%D4%AD"},
                          Case{"utf8", "中", "http://h/s?t=name&k=%D6%D0"},
                          Case{"gbk", "a+b&c", "http://h/s?t=name&k=a%2Bb%26c"}}) {
        site.CodePage = c.codePage;
        EXPECT_EQ(site.SearchURLFor(Gbk(c.keyword), false), c.expected)
            << c.codePage << " " << c.keyword;
    }
}

// {SearchType} is matched in any case, and every occurrence is replaced. Exactly one %s takes the
// keyword with printf width and precision, and %% yields %. For example, "%5s" pads "kw" to five
// characters with three leading spaces, and "%.1s" keeps only "k".
TEST_F(SiteSearch, TemplateIsFilledLikeAFormatWithOneText) {
    struct Case {
        const char* templ;
        bool byAuthor;
        const char* expected;
    };
    TSearchStory site;
    site.SearchTypeStoryValue = "1";
    site.SearchTypeAuthorValue = "2";
    // Templates with a second directive, a non-s conversion, a stray or trailing %, or a width too
    // large are returned unchanged. A huge precision only limits the copy, so "kw" still comes out
    // whole.
    for (const Case& c :
         {Case{"http://h/?type={searchtype}&key=%s", false, "http://h/?type=1&key=kw"},
          Case{"http://h/?type={SEARCHTYPE}&key=%s", true, "http://h/?type=2&key=kw"},
          Case{"http://h/{SearchType}/{SearchType}/%s", true, "http://h/2/2/kw"},
          Case{"http://h/?q=%s&p=100%%", false, "http://h/?q=kw&p=100%"},
          Case{"http://h/?q=%5s", false, "http://h/?q=   kw"},
          Case{"http://h/?q=%.1s", false, "http://h/?q=k"},
          // Directives that one text cannot satisfy leave the template as it is.
          Case{"http://h/?q=%s&n=%d", false, "http://h/?q=%s&n=%d"},
          Case{"http://h/?a=%s&b=%s", false, "http://h/?a=%s&b=%s"},
          Case{"http://h/?q=%20%s", false, "http://h/?q=%20%s"},
          Case{"http://h/?q=", false, "http://h/?q="},
          Case{"http://h/?q=%", false, "http://h/?q=%"},
          // A rule cannot make the address gigabytes long, nor overflow its digits.
          Case{"http://h/?q=%2000000000s", false, "http://h/?q=%2000000000s"},
          Case{"http://h/?q=%99999999999999999999.2s", false,
               "http://h/?q=%99999999999999999999.2s"},
          Case{"http://h/?q=%.99999999999999999999s", false, "http://h/?q=kw"}}) {
        site.SearchURL = c.templ;
        EXPECT_EQ(site.SearchURLFor("kw", c.byAuthor), c.expected) << c.templ;
    }
}

// Stories()[0..2] are the three titles containing 中, in the order the fake lists them, so page
// order can be checked one by one. Tag 7 comes back as the text "7", and the generation 42 given
// to Search is echoed in every result and in OnDone.
TEST_F(SiteSearch, ResultListsAreReportedInPageOrderForBothCharsets) {
    for (auto* fake : {&gbk, &utf8}) {
        server.ClearLog();
        Recorder r;
        TSearchStory site;
        site.Assign(fake->Row().ToSearchSiteData());
        // Each site sends its own UserAgent, and the request must carry no Referer.
        site.UserAgent = "search-agent";
        site.Tag = 7;
        site.OnFound = [&](const SearchResultFields& f) { r.Found(f); };
        site.OnDone = [&](TSearchStory* s, uint64_t g) {
            EXPECT_EQ(s, &site);
            r.Done("done " + std::to_string(g));
        };
        // Arguments: the keyword, whether to search by author, and the generation to stamp on
        // every report.
        site.Search(Gbk("中"), false, 42);
        ASSERT_TRUE(r.WaitDone());
        const auto request = server.RequestsTo(fake->SearchPath()).at(0);
        EXPECT_EQ(request.query,
                  fake == &gbk ? "type=articlename&key=%D6%D0" : "type=articlename&key=%E4%B8%AD");
        EXPECT_EQ(request.Header("User-Agent"), "search-agent");
        EXPECT_FALSE(request.HasHeader("Referer"));
        const auto found = r.Found();
        ASSERT_EQ(found.size(), 3u);
        const auto stories = fake->Stories();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Utf8(found[i].StoryName), stories[i].title);
            EXPECT_EQ(found[i].ArticleID, stories[i].id);
            EXPECT_EQ(Utf8(found[i].Author), stories[i].author);
            EXPECT_EQ(Utf8(found[i].LastChapter), stories[i].LastChapter()->name);
            EXPECT_EQ(Utf8(found[i].SiteName), fake->Options().siteName);
            EXPECT_EQ(found[i].SiteID, fake->Options().siteID);
            EXPECT_EQ(found[i].Tag, "7");
            EXPECT_EQ(found[i].Generation, 42u);
            EXPECT_EQ(found[i].Sender, &site);
        }
        EXPECT_EQ(r.Log().back(), "done 42") << "OnDone comes last";
    }
}

// A single hit makes the fake answer with the story's page, so the fields are read from that page.
// A search with no hit still reports one result with every field empty. That gives three results
// for three searches.
TEST_F(SiteSearch, SingleHitRedirectReadsTheStoryPageAndNoHitGivesOneEmptyResult) {
    TSearchStory site;
    site.SiteID = "utf8";
    Bind(site);
    site.Search(Gbk("风云"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    site.Search(Gbk("赵六"), true);  // the author search, also a single hit
    ASSERT_TRUE(recorder.WaitDone(2));
    site.Search(Gbk("没有这本书"), false);
    ASSERT_TRUE(recorder.WaitDone(3));
    const auto found = recorder.Found();
    ASSERT_EQ(found.size(), 3u);
    const auto story = utf8.Stories()[3];
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Utf8(found[i].StoryName), story.title);
        EXPECT_EQ(Utf8(found[i].Author), story.author);
        EXPECT_EQ(found[i].ArticleID, story.id);
        EXPECT_EQ(Utf8(found[i].LastChapter), story.LastChapter()->name);
    }
    // The second request is the author search, so its type is author, not articlename.
    EXPECT_EQ(server.RequestsTo(utf8.SearchPath()).at(1).query,
              "type=author&key=%E8%B5%B5%E5%85%AD");
    EXPECT_EQ(found[2].StoryName, "");
    EXPECT_EQ(found[2].ArticleID, "");
    EXPECT_EQ(found[2].Author, "");
}

// Three failures, each ending with exactly one OnDone and no result: the first request fails, an
// ArticleName pattern does not compile, and the template is empty. In the last case OnDone runs
// before Search returns, so the count is checked without waiting and no request reaches the
// server.
TEST_F(SiteSearch, FailuresBringNoResultsAndOneDone) {
    TSearchStory site;
    site.SiteID = "gbk";
    Bind(site);
    server.SetFault(gbk.SearchPath(), Fault{.failFirst = 1});
    site.Search(Gbk("中"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    // A rule that does not compile fails the site; the next search still ends.
    site.ArticleName = "(unclosed";
    site.Search(Gbk("中"), false);
    ASSERT_TRUE(recorder.WaitDone(2));
    // No search URL: done at once, no request.
    site.SearchURL.clear();
    const auto requests = server.Requests().size();
    site.Search(Gbk("中"), false);
    EXPECT_EQ(recorder.DoneCount(), 3);
    EXPECT_EQ(server.Requests().size(), requests);
    EXPECT_TRUE(recorder.Found().empty());
}

// With no section rule, ParseResults reads the whole page as one item, so a story page yields that
// story's id.
TEST_F(SiteSearch, EmptySectionRuleReadsThePageAsOneStory) {
    TSearchStory site;
    site.SiteID = "gbk";
    Bind(site);
    site.ArticleItemSection.clear();
    const auto results = site.ParseResults(gbk.StoryPage(gbk.Stories()[0]));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].ArticleID, gbk.Stories()[0].id);
}

// The 100 ms delay keeps each search in flight while the next begins. Generation 1 is stopped and
// 2 is superseded by 3, so only generation 3's single hit and its done are logged.
TEST_F(SiteSearch, StopAndNewSearchSilenceTheOldOne) {
    TSearchStory site;
    site.SiteID = "gbk";
    Bind(site);
    server.SetFault(gbk.SearchPath(), Fault{.delay = 100ms});
    site.Search(Gbk("中"), false, 1);
    site.Stop();
    site.Search(Gbk("剑客"), false, 2);
    site.Search(Gbk("风云"), false, 3);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    EXPECT_EQ(recorder.Log(), (std::vector<std::string>{"found 风云变幻", "done 3"}));
}

class SearchManager : public SiteSearch {
  protected:
    // Builds manager rows from the fakes, in the order given.
    std::vector<TSearchSiteData> Sites(std::initializer_list<const FakeNovelSite*> sites) {
        std::vector<TSearchSiteData> out;
        for (const auto* s : sites) out.push_back(s->Row().ToSearchSiteData());
        return out;
    }
    void Bind(TSearchStoryManager& manager) {
        manager.OnFound = [this](const SearchResultFields& f) { recorder.Found(f); };
        // Logs the manager's generation as it stands when OnAllDone runs.
        manager.OnAllDone = [this](TSearchStoryManager* m) {
            recorder.Done("all done " + std::to_string(m->Generation()));
        };
    }
};

// With no sites, OnAllDone runs before Search returns, and the keyword is still kept.
TEST_F(SearchManager, ZeroSitesEndAtOnce) {
    TSearchStoryManager manager(std::vector<TSearchSiteData>{});
    Bind(manager);
    manager.Search(Gbk("中"), false);
    EXPECT_EQ(recorder.DoneCount(), 1) << "OnAllDone before Search returns";
    EXPECT_EQ(Utf8(manager.Keyword()), "中");
}

// The 600 ms delay keeps all three requests open at once even on a slow machine. The broken site's
// first request fails, so it reports nothing.
TEST_F(SearchManager, AllSitesAtOnceAndOneEndAfterTheLast) {
    FakeNovelSite broken(server, FakeSiteOptions{.siteID = "broken"});
    broken.AddStory("中原剑客", "李青", 3);
    // Long enough that all three are in flight together even on a busy machine.
    for (const auto* s : {&gbk, &utf8}) server.SetFault(s->SearchPath(), Fault{.delay = 600ms});
    server.SetFault(broken.SearchPath(), Fault{.delay = 600ms, .failFirst = 1, .failStatus = 0});
    TSearchStoryManager manager(Sites({&gbk, &broken, &utf8}));
    ASSERT_EQ(manager.Sites().size(), 3u);
    // The manager gives every site its own search agent, in place of whatever the row held.
    EXPECT_EQ(manager.Sites()[0]->UserAgent, TSearchStoryManager::kSearchUserAgent);
    Bind(manager);
    manager.Search(Gbk("中"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    EXPECT_EQ(server.PeakInFlight(), 3) << "one request per site at the same moment";
    const auto log = recorder.Log();
    // Seven entries: three results each from gbk and utf8, then the one all done. Per-site ends
    // are not logged, because only OnAllDone is bound.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log.back(), "all done 1");
    EXPECT_EQ(recorder.DoneCount(), 1);
    for (const auto& f : recorder.Found()) EXPECT_NE(f.SiteID, "broken");
}

// The hanging site's request gets a receive time-out of 300, so its end comes from the time-out
// and not from the server. gbk still gives its two 剑客 results, well within three seconds.
TEST_F(SearchManager, HangingSiteEndsByItsTimeOutAndTheSearchStillEnds) {
    FakeNovelSite hanging(server, FakeSiteOptions{.siteID = "hang"});
    server.SetFault(hanging.SearchPath(), Fault{.hang = true});
    TSearchStoryManager manager(Sites({&hanging, &gbk}));
    manager.Sites()[0]->Request().Timeouts.Receive = 300;
    Bind(manager);
    const auto start = std::chrono::steady_clock::now();
    manager.Search(Gbk("剑客"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(recorder.Found().size(), 2u);
}

// Stop comes before the 80 ms replies, so nothing is logged. Stop does not reuse a generation: the
// next two searches are 2 and 3, and only 3 reports, with 风云变幻 once from each site.
TEST_F(SearchManager, StopAndSupersedeDropLateEvents) {
    for (const auto* s : {&gbk, &utf8}) server.SetFault(s->SearchPath(), Fault{.delay = 80ms});
    TSearchStoryManager manager(Sites({&gbk, &utf8}));
    Bind(manager);
    manager.Search(Gbk("中"), false);
    manager.Stop();
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    EXPECT_TRUE(recorder.Log().empty());

    manager.Search(Gbk("中"), false);  // generation 2, abandoned by 3
    manager.Search(Gbk("风云"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    EXPECT_EQ(recorder.DoneCount(), 1);
    ASSERT_EQ(recorder.Found().size(), 2u);
    for (const auto& f : recorder.Found()) {
        EXPECT_EQ(f.Generation, 3u);
        EXPECT_EQ(Utf8(f.StoryName), "风云变幻");
    }
    EXPECT_EQ(Utf8(manager.Keyword()), "风云");
}

// The site with a bad section rule and the site with an empty address each end without results,
// and the manager still fires its one end.
TEST_F(SearchManager, BadRuleAndEmptyTemplateSitesStillEndTheSearch) {
    auto rows = Sites({&gbk, &utf8});
    rows[0].ArticleItemSection = "([unclosed";
    rows[1].SiteSearchURL.clear();
    TSearchStoryManager manager(rows);
    Bind(manager);
    manager.Search(Gbk("中"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_TRUE(recorder.Found().empty());
}

// Thirty searches with short sleeps every fifth round, and site delays of 0, 3 and 7 ms, so
// generations overlap and are abandoned at varying points. Any generation may end at most once,
// and the last must end exactly once.
TEST_F(SearchManager, RapidSearchesEndEachAtMostOnceAndTheLastExactlyOnce) {
    FakeNovelSite third(server, FakeSiteOptions{.siteID = "third", .charset = SiteCharset::Utf8});
    third.AddStory("中原剑客", "李青", 2);
    server.SetFault(gbk.SearchPath(), Fault{.delay = 3ms});
    server.SetFault(third.SearchPath(), Fault{.delay = 7ms});
    TSearchStoryManager manager(Sites({&gbk, &utf8, &third}));
    std::mutex mutex;
    std::map<uint64_t, int> ends;
    manager.OnAllDone = [&](TSearchStoryManager* m) {
        std::lock_guard lock(mutex);
        ++ends[m->Generation()];
    };
    manager.OnFound = [&](const SearchResultFields& f) {
        std::lock_guard lock(mutex);
        EXPECT_GE(f.Generation, 1u);
    };
    for (int i = 0; i < 30; ++i) {
        manager.Search(Gbk(i % 2 ? "中" : "剑客"), false);
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(i % 11));
    }
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(10s));
    std::lock_guard lock(mutex);
    for (const auto& [generation, count] : ends) EXPECT_EQ(count, 1) << generation;
    EXPECT_EQ(ends.count(manager.Generation()), 1u);
}

// A manager built from a database takes its sites from the site table. utf8 was saved first and is
// listed first. Each key is encoded in that site's own code page, and 剑客 gives two results per
// site, four in all.
TEST_F(SearchManager, SitesComeFromTheStoryDatabase) {
    testing_support::TempTree tree;
    // The check is expected to turn the empty file into a usable story database, even though no
    // shipped copy exists.
    const std::string path = tree.Write("idata.dll", "");  // an empty SQLite file
    ASSERT_TRUE(TDBCreater().CheckDatabase(path, tree.Path("no-shipped-database")));
    TStoryDB db(path);
    for (const auto* site : {&utf8, &gbk}) {
        const auto row = site->Row().ToSiteItemData();
        ASSERT_TRUE(db.SaveSite(row.SiteID, row));
    }
    TSearchStoryManager manager(db);
    ASSERT_EQ(manager.Sites().size(), 2u);
    EXPECT_EQ(manager.Sites()[0]->SiteID, "utf8");
    EXPECT_EQ(manager.Sites()[1]->CodePage, "gbk");
    Bind(manager);
    manager.Search(Gbk("剑客"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_EQ(recorder.Found().size(), 4u);
    EXPECT_EQ(server.RequestsTo(utf8.SearchPath()).at(0).QueryParam("key"), "%E5%89%91%E5%AE%A2");
    EXPECT_EQ(server.RequestsTo(gbk.SearchPath()).at(0).QueryParam("key"), "%BD%A3%BF%CD");
}

// A story database in a temporary folder whose site table lists the sites.
class SiteTable {
  public:
    // busyTimeoutMs goes to the program's own connection. A short value lets a locked file fail
    // fast.
    explicit SiteTable(std::initializer_list<const FakeNovelSite*> sites,
                       int busyTimeoutMs = TStoryDB::kBusyTimeoutMs)
        : path_(tree_.Write("idata.dll", "")) {
        EXPECT_TRUE(TDBCreater().CheckDatabase(path_, tree_.Path("no-shipped-database")));
        db_ = std::make_unique<TStoryDB>(path_, busyTimeoutMs);
        for (const auto* site : sites) {
            const auto row = site->Row().ToSiteItemData();
            EXPECT_TRUE(db_->SaveSite(row.SiteID, row));
        }
    }
    TStoryDB& DB() { return *db_; }
    // What the importer does with a site-database package: every row of it
    // goes in, a site that is there already is replaced whole.
    void Import(const std::vector<testing_support::FakeSiteRow>& rows) {
        const std::string package = tree_.Write("update/sites" + std::to_string(++packages_), "");
        ASSERT_TRUE(TDBCreater().CheckDatabase(package, tree_.Path("no-shipped-database")));
        std::vector<TSiteData> sites;
        for (const auto& row : rows) sites.push_back(row.ToSiteData());
        ASSERT_TRUE(TDBCreater().WriteSites(package, sites));
        ASSERT_TRUE(TDBCreater().ImportSites(package, path_));
    }
    // A row taken out by another program.
    void Remove(const std::string& siteID) {
        // A separate connection with its own busy wait, standing for another program writing the
        // file.
        const auto other = SqliteDB::Open(path_, SqliteDB::Mode::ReadWrite, 5000);
        ASSERT_TRUE(other &&
                    other->Execute("DELETE FROM Site WHERE SiteID=:SiteID", {{":SiteID", siteID}}));
    }
    // Another program that holds the file, readers kept out, until the
    // connection goes.
    std::unique_ptr<SqliteDB> Lock() {
        // The exclusive transaction keeps readers out only while the returned connection lives, so
        // callers hold it for as long as the lock is wanted.
        auto other = SqliteDB::Open(path_, SqliteDB::Mode::ReadWrite, 5000);
        EXPECT_TRUE(other && other->Execute("BEGIN EXCLUSIVE"));
        return other;
    }

  private:
    testing_support::TempTree tree_;
    std::string path_;
    std::unique_ptr<TStoryDB> db_;
    int packages_ = 0;
};

// The results of one search as "SiteID name", sorted.
std::vector<std::string> Listed(Recorder& recorder, uint64_t generation) {
    std::vector<std::string> listed;
    for (const auto& f : recorder.Found())
        if (f.Generation == generation) listed.push_back(f.SiteID + " " + Utf8(f.StoryName));
    std::sort(listed.begin(), listed.end());
    return listed;
}

// Mended: the sites were read once, when the manager was made, so that a
// program that ran on for days searched the sites and rules of its start,
// whatever the update check or the importer put in since. Every search
// asks the sites the table holds when it starts, with the rules it holds then.
TEST_F(SearchManager, EachSearchAsksTheSitesTheTableHoldsThen) {
    FakeNovelSite third(server,
                        testing_support::SiteOptions("third", SiteCharset::Utf8, "新来书站"));
    third.AddStory("剑客归来", "孙七", 4);
    SiteTable table({&gbk, &utf8});
    TSearchStoryManager manager(table.DB());
    Bind(manager);
    // Waits for the next end counted from now, then returns that generation's results.
    const auto search = [&](const char* keyword) {
        const int ends = recorder.DoneCount();
        manager.Search(Gbk(keyword), false);
        EXPECT_TRUE(recorder.WaitDone(ends + 1));
        return Listed(recorder, manager.Generation());
    };
    EXPECT_EQ(search("剑客"), (std::vector<std::string>{"gbk 中原剑客", "gbk 剑客中行",
                                                        "utf8 中原剑客", "utf8 剑客中行"}));

    // A package comes in: the UTF-8 site has a new search address and reads
    // its names from the author column now; the third site is new.
    auto changed = utf8.Row();
    // The imported row replaces utf8 whole. The new address adds v=2, and names are read from the
    // author column, so utf8 now reports 李青 and 王五 in place of titles.
    changed.SiteSearchURL += "&v=2";
    changed.ArticleName = changed.AuthorName;
    table.Import({changed, third.Row()});
    EXPECT_EQ(search("剑客"),
              (std::vector<std::string>{"gbk 中原剑客", "gbk 剑客中行", "third 剑客归来",
                                        "utf8 李青", "utf8 王五"}));
    const auto asked = server.RequestsTo(utf8.SearchPath());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].QueryParam("v"), "");
    EXPECT_EQ(asked[1].QueryParam("v"), "2");

    // A row goes while its site's search is still under way: the next search
    // leaves that site out, and the abandoned search reports nothing.
    // The site's answer is held until the next search has ended.
    server.SetFault(gbk.SearchPath(), Fault{.held = true});
    // With the answer held, wait until gbk's third request has arrived, so the row is removed
    // while that search is in flight.
    const int ends = recorder.DoneCount();
    manager.Search(Gbk("剑客"), false);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server.RequestCount(gbk.SearchPath()) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server.RequestCount(gbk.SearchPath()), 3u);
    // The next search rereads the table and leaves gbk out, so gbk's held search is abandoned.
    table.Remove("gbk");
    EXPECT_EQ(search("剑客"),
              (std::vector<std::string>{"third 剑客归来", "utf8 李青", "utf8 王五"}));
    // After release, the abandoned generation 3 reports nothing, and the log still ends with
    // generation 4. gbk gets no new request, and the manager keeps only the two sites the table
    // now holds.
    server.Release(gbk.SearchPath());
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    EXPECT_EQ(recorder.DoneCount(), ends + 1) << "the abandoned search never ended";
    EXPECT_EQ(recorder.Log().back(), "all done 4");
    EXPECT_EQ(server.RequestCount(gbk.SearchPath()), 3u);
    ASSERT_EQ(manager.Sites().size(), 2u);
    EXPECT_EQ(manager.Sites()[0]->SiteID, "utf8");
    EXPECT_EQ(manager.Sites()[1]->SiteID, "third");
}

// The other program keeps the file locked past the busy time-out: the search
// asks the sites of the last one, not none.
TEST_F(SearchManager, ATableThatCannotBeReadLeavesTheSitesOfTheLastSearch) {
    // A busy time-out of 100 lets reading the locked table fail quickly. The manager then keeps
    // the sites of the last search, so both still report 风云变幻.
    SiteTable table({&gbk, &utf8}, 100);
    TSearchStoryManager manager(table.DB());
    Bind(manager);
    manager.Search(Gbk("风云"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    const auto held = table.Lock();
    std::vector<TSearchSiteData> rows;
    ASSERT_TRUE(table.DB().GetSearchSites(rows).Failed());
    manager.Search(Gbk("风云"), false);
    ASSERT_TRUE(recorder.WaitDone(2));
    EXPECT_EQ(Listed(recorder, 2), (std::vector<std::string>{"gbk 风云变幻", "utf8 风云变幻"}));
    EXPECT_EQ(manager.Sites().size(), 2u);
}

// A search started from inside a result event may leave out the very site
// that reports it, whose row has gone meanwhile: the site is freed while its
// own event runs, and it reports nothing more.
TEST_F(SearchManager, ASiteLeftOutFromInsideItsOwnResultIsFreedSafely) {
    // Inside gbk's first result, gbk's row is removed and a new search starts. That frees gbk's
    // TSearchStory while its own OnFound is running.
    SiteTable table({&gbk, &utf8});
    TSearchStoryManager manager(table.DB());
    std::atomic<bool> restarted{false};
    manager.OnFound = [&](const SearchResultFields& f) {
        recorder.Found(f);
        // exchange makes the restart happen once, even if several results race in on different
        // threads.
        if (f.SiteID != "gbk" || restarted.exchange(true)) return;
        table.Remove("gbk");
        manager.Search(Gbk("风云"), false);
    };
    manager.OnAllDone = [this](TSearchStoryManager* m) {
        recorder.Done("all done " + std::to_string(m->Generation()));
    };
    manager.Search(Gbk("剑客"), false);
    ASSERT_TRUE(recorder.WaitDone(1));
    EXPECT_TRUE(TWinHTTPThread::WaitUntilNoneRunning(5s));
    // Only generation 2 ends. Generation 1 is abandoned, so exactly one end is counted, and gbk's
    // second 剑客 hit never arrives.
    EXPECT_EQ(recorder.Log().back(), "all done 2");
    EXPECT_EQ(recorder.DoneCount(), 1);
    const auto found = recorder.Found();
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const SearchResultFields& f) { return f.SiteID == "gbk"; }),
              1)
        << "the site went on reporting after it was left out";
    EXPECT_EQ(Listed(recorder, 2), (std::vector<std::string>{"utf8 风云变幻"}));
}

// The text is split at its first +, and spaces around either part are trimmed. A + with nothing
// after it stays in the keyword and sets no filter. A leading + gives an empty keyword, and later
// + signs stay in the filter, as with "a+b+c".
TEST(SearchQuery, TitlePlusAuthorSplitsAndFilters) {
    struct Case {
        const char* text;
        const char* keyword;
        const char* filter;
        bool active;
    };
    for (const Case& c :
         {Case{"  中原剑客  ", "中原剑客", "", false},
          Case{"中原剑客 + 李青 ", "中原剑客", "李青", true},
          Case{"中原剑客+", "中原剑客+", "", false}, Case{"中原剑客+  ", "中原剑客+", "", false},
          Case{"+李青", "", "李青", true}, Case{"a+b+c", "a", "b+c", true}}) {
        const auto q = SplitSearchText(Gbk(c.text));
        EXPECT_EQ(Utf8(q.Keyword), c.keyword) << c.text;
        EXPECT_EQ(Utf8(q.AuthorFilter), c.filter) << c.text;
        EXPECT_EQ(q.FilterActive, c.active) << c.text;
    }
}

// The search itself uses only the keyword. The filter is applied to each result afterwards, and
// 李青山 passes as well as 李青, while 王五's 剑客中行 is dropped.
TEST_F(SearchManager, TitlePlusAuthorKeepsOnlyThatAuthorsResults) {
    TSearchStoryManager manager(Sites({&gbk, &utf8}));
    const auto query = SplitSearchText(Gbk("中+李青"));
    std::mutex mutex;
    std::vector<std::string> kept;
    manager.OnFound = [&](const SearchResultFields& f) {
        if (!AcceptSearchResult(query, f)) return;
        std::lock_guard lock(mutex);
        kept.push_back(f.SiteID + " " + Utf8(f.StoryName) + " " + Utf8(f.Author));
    };
    manager.OnAllDone = [&](TSearchStoryManager*) { recorder.Done("all"); };
    manager.Search(query.Keyword, false);
    ASSERT_TRUE(recorder.WaitDone(1));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"gbk 中原剑客 李青", "gbk 刀&剑<中> 李青山",
                                              "utf8 中原剑客 李青", "utf8 刀&剑<中> 李青山"}));
    // A result without a story id never counts.
    SearchResultFields empty;
    // A result with no story id is refused, even when no filter is active.
    EXPECT_FALSE(AcceptSearchResult(SplitSearchText("x"), empty));
}

}  // namespace
