#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/StoryDB.h"
#include "net/SearchStory.h"

// One search over every site of the story database at once: one TSearchStory
// per Site row, all started together, every result passed straight on, and one
// OnAllDone when the last site of the search has finished. No merging happens
// here; results of the sites arrive interleaved, in the order they answer.
//
// Each search has a generation number. Events of a search that was stopped or
// replaced by a newer one are dropped, so a late site can neither report into
// the new search nor count towards its end.
//
// A manager made over the story database reads the site table again at the
// start of every search, on the thread that calls Search, so that each search
// asks the sites the table holds then, with the rules it holds then (the
// update check and the importer replace rows and add new ones while the
// program runs). Search and Stop are called from one thread at a time; a
// handler of the manager's own events may call them.
class TSearchStoryManager {
  public:
    using TNotifyEvent = std::function<void(TSearchStoryManager* sender)>;

    static constexpr const char* kSearchUserAgent =
        "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/535.4 (KHTML, like Gecko) "
        "Chrome/16.0.889.0 Safari/535.4";

    // Reads every site's search columns from the database, in table order,
    // now and at the start of every search. db outlives the manager.
    explicit TSearchStoryManager(TStoryDB& db) : db_(&db) { ReadSites(); }
    // Searches these sites, whatever the database holds.
    explicit TSearchStoryManager(const std::vector<TSearchSiteData>& sites) { LoadSites(sites); }
    ~TSearchStoryManager();
    TSearchStoryManager(const TSearchStoryManager&) = delete;
    TSearchStoryManager& operator=(const TSearchStoryManager&) = delete;

    // Run on the sites' worker threads, several at once (OnAllDone on the
    // caller's thread when the search has no site to wait for). Taken for a
    // search when it starts.
    TSearchStory::TFoundEvent OnFound;
    TNotifyEvent OnAllDone;

    // All requests are under way when this returns; a search still running is
    // abandoned. With no site, OnAllDone fires at once. A site table that
    // cannot be read leaves the sites of the last search.
    void Search(const AnsiString& keyword, bool byAuthor);
    // No OnFound and no OnAllDone of the running search arrive once this returns.
    void Stop();

    AnsiString Keyword() const;
    // The generation of the last search started (0 before the first).
    uint64_t Generation() const;
    // The sites of the last search (before the first: of the manager's making).
    const std::vector<std::unique_ptr<TSearchStory>>& Sites() const { return sites_; }

  private:
    struct Run;
    void ReadSites();
    void LoadSites(const std::vector<TSearchSiteData>& rows);
    void SiteDone(const std::shared_ptr<Run>& run);
    bool IsCurrent(const std::shared_ptr<Run>& run) const;

    TStoryDB* const db_ = nullptr;       // null: the sites given at the making stay
    std::vector<TSearchSiteData> rows_;  // the rows sites_ were made from, in order
    std::vector<std::unique_ptr<TSearchStory>> sites_;
    mutable std::mutex mutex_;  // guards current_, generation_, keyword_ and each run's pending
    std::shared_ptr<Run> current_;
    uint64_t generation_ = 0;
    AnsiString keyword_;
};

// The search box's text split for a title-plus-author query: with a "+" and a
// non-empty text after it, the keyword is the part before it and results must
// name an author that contains the part after it. Both parts trimmed.
struct TSearchQuery {
    AnsiString Keyword;
    AnsiString AuthorFilter;
    bool FilterActive = false;
};
TSearchQuery SplitSearchText(std::string_view text);
// Whether a result belongs in the result list: it names a story id and, with
// the filter on, an author that contains the filter text.
bool AcceptSearchResult(const TSearchQuery& query, const SearchResultFields& result);
