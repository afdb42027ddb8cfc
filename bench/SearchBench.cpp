// Search figures: a search over 50 fake sites whose answers take 10 to 300 ms
// (all sites are asked at the same moment, so the whole search should take
// about as long as the slowest site), the cost of reading the site table that
// every search pays before its first request, and the parse time of a 500 KB
// result page with 200 items.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DBCreater.h"
#include "core/StoryDB.h"
#include "net/SearchStoryManager.h"
#include "platform/Charset.h"
#include "tests/support/FakeNovelSite.h"
#include "tests/support/TempTree.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::FakeHttpServer;
using testing_support::FakeNovelSite;
using testing_support::FakeSiteOptions;
using testing_support::Fault;
using testing_support::SiteCharset;

// With the delay formula below, site 0 answers after 10 ms and site 49 after 300 ms.
constexpr int kSites = 50;
// An odd count, so Median picks the true middle: index 3 of the seven sorted values.
constexpr int kRounds = 7;

// Takes the vector by value, so sorting leaves the caller's order alone; with an even count it
// returns the upper of the two middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A story database in a temporary folder whose site table holds the rows.
std::unique_ptr<TStoryDB> SiteTable(const testing_support::TempTree& tree,
                                    const std::vector<testing_support::FakeSiteRow>& rows) {
    // The database file starts empty; CheckDatabase also gets a second path inside the tree that
    // nothing writes.
    const std::string path = tree.Write("idata.dll", "");
    if (!TDBCreater().CheckDatabase(path, tree.Path("no-shipped-database"))) return nullptr;
    auto db = std::make_unique<TStoryDB>(path);
    // Any failed SaveSite returns nullptr, so callers see one outcome for a failed check or a
    // failed row.
    for (const auto& row : rows)
        if (!db->SaveSite(row.SiteID, row.ToSiteItemData())) return nullptr;
    return db;
}

// Each round starts a search, waits on the condition variable until OnAllDone sets finished, then
// records the elapsed time and its ratio to the slowest delay.
bool SearchOverFiftySites() {
    FakeHttpServer server;
    std::vector<std::unique_ptr<FakeNovelSite>> sites;
    std::vector<testing_support::FakeSiteRow> rows;
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < kSites; ++i) {
        FakeSiteOptions options;
        options.siteID = "s" + std::to_string(i);
        // Odd i gives a UTF-8 site and even i a GBK site, so each charset has 25 sites.
        options.charset = i % 2 ? SiteCharset::Utf8 : SiteCharset::Gbk;
        auto site = std::make_unique<FakeNovelSite>(server, options);
        // The first two titles contain the searched word 剑客 and the third does not.
        site->AddStory("中原剑客", "李青", 3);
        site->AddStory("剑客中行", "王五", 3);
        site->AddStory("风云变幻", "赵六", 3);
        // Integer arithmetic: i=0 gives 10 ms, i=25 gives 10 + 7250/49 = 157 ms, and i=49 gives 10
        // + 290 = 300 ms.
        const auto delay = std::chrono::milliseconds(10 + i * 290 / (kSites - 1));
        slowest = std::max(slowest, delay);
        // Only each site's search path is delayed.
        server.SetFault(site->SearchPath(), Fault{.delay = delay});
        rows.push_back(site->Row());
        sites.push_back(std::move(site));
    }
    // The sites come from a story database, which every search reads again.
    const testing_support::TempTree tree;
    const auto db = SiteTable(tree, rows);
    if (!db) {
        std::printf("the story database of %d sites could not be made\n", kSites);
        return false;
    }
    // The manager holds a reference to db, which is declared earlier and so destroyed after it.
    TSearchStoryManager manager(*db);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int results = 0;
    // The count is taken under the mutex because the main thread reads it after the wait.
    manager.OnFound = [&](const SearchResultFields&) {
        std::lock_guard lock(mutex);
        ++results;
    };
    // finished is set under the lock, but the notify comes after the lock is released; the wait's
    // predicate also sees a finish that came before the wait began.
    manager.OnAllDone = [&](TSearchStoryManager*) {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
    };
    std::vector<double> ratios;
    std::vector<double> millis;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Both values are reset before Search starts, so the printed count belongs to this
            // round alone.
            std::lock_guard lock(mutex);
            finished = false;
            results = 0;
        }
        // Resets the peak so that PeakInFlight reports this round only.
        server.ResetPeak();
        const auto start = Clock::now();
        manager.Search(platform::Utf8ToAnsi("剑客"), false);
        // Time spent inside the Search call itself, printed apart from the full time to OnAllDone.
        const double started =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::unique_lock lock(mutex);
        // After a 30 s timeout the benchmark returns false, and main then exits with 1.
        if (!done.wait_for(lock, 30s, [&] { return finished; })) {
            std::printf("search over %d sites did not end\n", kSites);
            return false;
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        millis.push_back(elapsed);
        // A ratio near 1 means the sites were asked together; for example, 315 ms against the 300
        // ms slowest delay gives 1.05.
        ratios.push_back(elapsed / static_cast<double>(slowest.count()));
        std::printf(
            "  round %d: %.1f ms (all requests started after %.1f ms), %d results, %d "
            "requests in flight at most\n",
            round + 1, elapsed, started, results, server.PeakInFlight());
    }
    std::printf(
        "search over %d sites, delays 10-%lld ms: time to OnAllDone / slowest delay = %.3f "
        "(median of %d; first round %.3f, best %.3f), median %.1f ms\n",
        kSites, static_cast<long long>(slowest.count()), Median(ratios), kRounds, ratios.front(),
        *std::min_element(ratios.begin(), ratios.end()), Median(millis));
    return true;
}

// What every search pays before its first request: the site table read and
// compared with the sites of the last search.
bool ReadSiteTable() {
    FakeHttpServer server;
    // The same read is timed for a 50-row table and a 500-row table.
    for (const int count : {50, 500}) {
        std::vector<testing_support::FakeSiteRow> rows;
        for (int i = 0; i < count; ++i) {
            rows.push_back(FakeNovelSite(server, testing_support::SiteOptions(
                                                     "s" + std::to_string(i), SiteCharset::Gbk))
                               .Row());
        }
        const testing_support::TempTree tree;
        const auto db = SiteTable(tree, rows);
        if (!db) {
            std::printf("the story database of %d sites could not be made\n", count);
            return false;
        }
        std::vector<double> times;
        std::vector<TSearchSiteData> read;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            // The same vector is refilled on each of the 50 reads; the printed site count comes
            // from the last read.
            db->GetSearchSites(read);
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::printf("site table read per search, %zu sites: median %.3f ms, best %.3f ms\n",
                    read.size(), Median(times), *std::min_element(times.begin(), times.end()));
    }
    return true;
}

void ParseBigResultPage() {
    FakeHttpServer server;
    FakeNovelSite site(server, FakeSiteOptions{.siteID = "big"});
    std::vector<testing_support::FakeStory> hits;
    for (int i = 0; i < 200; ++i) {
        auto story =
            site.AddStory("剑客传奇第" + std::to_string(i) + "部", "作者" + std::to_string(i), 4);
        // A long introduction per item brings the page to a realistic 500 KB.
        while (story.intro.size() < 3500)
            story.intro += "江湖风雨，刀光剑影，少年踏上了寻找真相的旅程。";
        hits.push_back(story);
    }
    const std::string page = site.SearchResultPage(hits);
    TSearchStory parser;
    // The parser is given the site's search data before any page is parsed.
    parser.Assign(site.Row().ToSearchSiteData());
    std::vector<double> times;
    std::size_t items = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        // items is overwritten on each of the 20 runs, and the last run's count is printed.
        items = parser.ParseResults(page).size();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("parse of a %.0f KB result page with %zu items: median %.2f ms, best %.2f ms\n",
                static_cast<double>(page.size()) / 1024.0, items, Median(times),
                *std::min_element(times.begin(), times.end()));
}

}  // namespace

int main() {
    const bool ended = SearchOverFiftySites();
    const bool read = ReadSiteTable();
    ParseBigResultPage();
    // The exit code is 0 only when both the search and the table read succeeded; the parse step
    // reports no failure.
    return ended && read ? 0 : 1;
}
