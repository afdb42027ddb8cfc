// Figures of the story database: storing a 10,000-chapter list in one batch,
// new and again, each against a bare SQLite insert of the same rows (one
// prepared statement, one transaction) measured in the same run; reading the
// list back; storing again a list that 2,000 downloaded chapters left (their
// files looked for before the batch, the time the batch holds the database
// apart); listing a full shelf; replacing and merging a reading history of
// 20,000 rows as a sync brings it back.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ChapterFiles.h"
#include "core/DBCreater.h"
#include "core/Folders.h"
#include "core/StoryDB.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"
#include "platform/Charset.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChapters = 10000;
// The store may take at most this many times the bare insert.
constexpr double kGoalRatio = 2.0;
// A store that keeps rows numbers the whole story anew, a second pass over
// its rows.
constexpr double kKeptGoalRatio = 3.0;

double Millis(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The best of a few runs: the figure least disturbed by the rest of the machine.
template <class F>
double Best(int runs, F&& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Millis(start));
    }
    return best;
}

struct Row {
    std::string id;
    AnsiString volume, name;  // GBK, as the story reader passes them
};

std::vector<Row> Rows(int variant) {
    std::vector<Row> rows;
    rows.reserve(kChapters);
    for (int i = 0; i < kChapters; ++i)
        rows.push_back({std::to_string(1000000 + i), "\xb5\xda\xd2\xbb\xbe\xed",
                        "\xb5\xda" + std::to_string(i + variant) + "\xd5\xc2"});
    return rows;
}

// One batch, as the story reader stores a list; with published, it keeps
// the rows of those chapters when they left the list.
bool StoreChapters(TStoryDB& db, const std::string& story, const std::vector<Row>& rows,
                   const TPublishedChapters* published = nullptr) {
    TStoryDB::ChapterBatch batch(db);
    if (published) db.KeepPublishedChapters("site", story, *published);
    int position = 0;
    for (const Row& row : rows)
        db.AddChapter("site", story, row.id, row.volume, row.name, "", position++);
    return batch.Commit();
}

// The same rows with one prepared statement in one transaction, the texts
// already in UTF-8, on a connection of its own opened before the clock runs:
// what SQLite itself needs for the work.
class BareInsert {
  public:
    explicit BareInsert(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~BareInsert() { sqlite3_close(db_); }
    BareInsert(const BareInsert&) = delete;
    BareInsert& operator=(const BareInsert&) = delete;

    bool Run(const std::string& story, const std::vector<Row>& rows) {
        if (!db_) return false;
        std::vector<std::string> volumes, names;
        for (const Row& row : rows) {
            volumes.push_back(platform::AnsiToUtf8(row.volume));
            names.push_back(platform::AnsiToUtf8(row.name));
        }
        sqlite3_stmt* insert = nullptr;
        bool ok = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db_,
                                     "INSERT INTO Chapter(ID,SiteID,ArticleID,ChapterID,"
                                     "SubVolumnsName,ChapterName,ChapterContent) "
                                     "VALUES(?,?,?,?,?,?,?)",
                                     -1, &insert, nullptr) == SQLITE_OK;
        for (size_t i = 0; ok && i < rows.size(); ++i) {
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_text(insert, 2, "site", 4, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, story.data(), static_cast<int>(story.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, rows[i].id.data(), static_cast<int>(rows[i].id.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, volumes[i].data(), static_cast<int>(volumes[i].size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, names[i].data(), static_cast<int>(names[i].size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 7, "", 0, SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        return sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) ==
                   SQLITE_OK &&
               ok;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Chapters downloaded before that a list read again no longer names.
constexpr int kKept = 2000;

std::vector<Row> OlderRows() {
    std::vector<Row> rows;
    rows.reserve(kKept);
    for (int i = 0; i < kKept; ++i)
        rows.push_back({std::to_string(900000 + i), "\xb5\xda\xd2\xbb\xbe\xed",
                        "\xb5\xda" + std::to_string(i) + "\xd5\xc2"});
    return rows;
}

// A chapter cache file as the page writer leaves it: some pages of text and
// the published marker at its end.
bool WritePublishedPage(const std::string& path, const std::string& name) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<!--ChapterName=<[" << name << "]>-->\r\n<!--Author=<[a]>-->\r\n";
    for (int line = 0; line < 60; ++line)
        out << "<p>\xa1\xa1\xa1\xa1" << std::string(100, 'x') << "</p>\r\n";
    out << "<!--published:2024-05-01 10:00:00-->\r\n";
    return static_cast<bool>(out);
}

// The story reader's way: the files looked for first, then the batch.
struct KeptStore {
    double look = 0, batch = 0;
    size_t kept = 0;
};
KeptStore StoreKeepingPublished(TStoryDB& db, const std::string& story,
                                const std::vector<Row>& rows) {
    KeptStore figures;
    std::unordered_set<AnsiString> listed;
    for (const Row& row : rows) listed.insert(row.id);
    auto start = Clock::now();
    const TPublishedChapters published = FindPublishedChapters(db, "site", story, listed);
    figures.look = Millis(start);
    figures.kept = published.ChapterIDs.size();
    start = Clock::now();
    const bool stored = StoreChapters(db, story, rows, &published);
    figures.batch = stored ? Millis(start) : -1;
    return figures;
}

const char* Verdict(double ratio, double goal = kGoalRatio) {
    return ratio <= goal ? "goal met" : "goal missed";
}

constexpr int kHistoryRows = 20000;
// A sync's rows must be written in well under a second.
constexpr double kHistoryGoalMs = 1000.0;

// A sync's answer: every row a story of its own, most of them not stored yet.
std::vector<TReadHistorySyncData> HistoryRows(int variant) {
    std::vector<TReadHistorySyncData> rows;
    rows.reserve(kHistoryRows);
    for (int i = 0; i < kHistoryRows; ++i)
        rows.push_back({"site", "h" + std::to_string(i), "\xca\xe9 " + std::to_string(i),
                        std::to_string(1000 + i + variant), "2024-05-01 10:00:00"});
    return rows;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quira-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path root = pattern;
    SetAppFolder(root.string() + "/");
    SetDataFolder(root.string() + "/");
    const std::string path = (root / "idata.dll").string();
    {
        // An empty file that the check fills with the six tables.
        TStoryDB create(path);
    }
    TDBCreater().CheckDatabase(path, (root / "none.dll").string());
    TStoryDB db(path);
    TSiteItemData site;
    site.SiteID = "site";
    site.SiteName = "bench";
    db.SaveSite("site", site);

    bool ok = true;
    const std::vector<Row> rows = Rows(0);
    int story = 0;
    int bare = 0;
    // Taken in turns, so that both see the same state of the machine and of the file.
    BareInsert bareInserter(path);
    double bareInsert = 1e300, firstStore = 1e300;
    for (int round = 0; round < 5; ++round) {
        bareInsert = std::min(
            bareInsert,
            Best(1, [&] { ok = bareInserter.Run("bare" + std::to_string(bare++), rows) && ok; }));
        firstStore = std::min(
            firstStore,
            Best(1, [&] { ok = StoreChapters(db, "new" + std::to_string(story++), rows) && ok; }));
    }
    int variant = 0;
    const double reStore = Best(5, [&] { ok = StoreChapters(db, "new0", Rows(++variant)) && ok; });
    std::vector<TChapterItemData> list;
    const double readBack = Best(5, [&] { db.GetChapterList("site", "new0", list); });
    ok = ok && list.size() == static_cast<size_t>(kChapters);
    std::printf("chapter list of %d: bare SQLite insert %.1f ms\n", kChapters, bareInsert);
    std::printf("  first store %.1f ms: %.2f x the bare insert (%s, at most %.1f x)\n", firstStore,
                firstStore / bareInsert, Verdict(firstStore / bareInsert), kGoalRatio);
    std::printf("  re-store    %.1f ms: %.2f x the bare insert (%s, at most %.1f x)\n", reStore,
                reStore / bareInsert, Verdict(reStore / bareInsert), kGoalRatio);
    std::printf("  read back   %.1f ms (%zu rows)\n", readBack, list.size());

    // A story whose 2,000 first chapters were downloaded and no longer
    // listed: every reading keeps their rows and numbers the story anew.
    std::filesystem::create_directories(root / "BooK");
    ok = db.AddArticle("site", "kept", "\xca\xe9", "", "", "", "", -1, "") && ok;
    AnsiString folderName;
    db.GetFolderName("site", "kept", folderName);
    const std::string folder = StoryCacheFolder(folderName);
    std::filesystem::create_directories(folder);
    const std::vector<Row> older = OlderRows();
    std::vector<Row> whole = older;
    whole.insert(whole.end(), rows.begin(), rows.end());
    ok = StoreChapters(db, "kept", whole) && ok;
    for (const Row& row : older)
        ok = WritePublishedPage(folder + SaltedMD5(row.id) + ".txt", row.name) && ok;
    KeptStore keptStore{1e300, 1e300, 0};
    for (int round = 0; round < 5; ++round) {
        const KeptStore figures = StoreKeepingPublished(db, "kept", rows);
        ok = ok && figures.batch >= 0 && figures.kept == older.size();
        keptStore.look = std::min(keptStore.look, figures.look);
        keptStore.batch = std::min(keptStore.batch, figures.batch);
    }
    ok = ok && db.GetChapterList("site", "kept", list) &&
         list.size() == static_cast<size_t>(kChapters + kKept) &&
         list.front().ChapterID == older.front().id && list[kKept].ChapterID == rows.front().id;
    // The same look where nothing left the list: what every reading of an
    // unchanged list pays before its batch.
    const double unchangedLook = Best(5, [&] {
        std::unordered_set<AnsiString> listed;
        for (const Row& row : rows) listed.insert(row.id);
        ok = FindPublishedChapters(db, "site", "new1", listed).ChapterIDs.empty() && ok;
    });
    std::printf("re-read list of %d that %d downloaded chapters left (kept):\n", kChapters, kKept);
    std::printf("  files looked for before the batch %.1f ms (an unchanged list: %.1f ms)\n",
                keptStore.look, unchangedLook);
    std::printf(
        "  database held by the batch %.1f ms: %.2f x the bare insert of %d (%s, at most "
        "%.1f x)\n",
        keptStore.batch, keptStore.batch / bareInsert, kChapters,
        Verdict(keptStore.batch / bareInsert, kKeptGoalRatio), kKeptGoalRatio);

    constexpr int kStories = 1000;
    for (int i = 0; i < kStories; ++i) {
        const std::string id = "shelf" + std::to_string(i);
        db.AddArticle("site", id, "\xca\xe9\xc3\xfb " + id, "author", "intro", "last", "", -1, "");
        db.SetInOnlineShelf("site", id, true);
        db.SetUpdateTime("site", id);
    }
    std::vector<TBookListData> shelf;
    const double shelfTime = Best(5, [&] { db.GetShelf(shelf, kShelfOnline); });
    std::printf("GetShelf over %d stories: %.2f ms (%zu rows)\n", kStories, shelfTime,
                shelf.size());

    // Download: the stored history replaced by the server's; the first run
    // also adds an Article row for each story.
    double firstReplace = 0;
    {
        const auto start = Clock::now();
        ok = db.ReplaceReadHistory(HistoryRows(0), true) && ok;
        firstReplace = Millis(start);
    }
    int historyVariant = 0;
    const double replace =
        Best(3, [&] { ok = db.ReplaceReadHistory(HistoryRows(++historyVariant), true) && ok; });
    // Merge: every server row meets a stored row of its story.
    const double merge =
        Best(3, [&] { ok = db.ReplaceReadHistory(HistoryRows(++historyVariant), false) && ok; });
    std::vector<TReadHistoryListData> history;
    db.GetReadHistory(history);
    ok = ok && history.size() == static_cast<size_t>(kHistoryRows);
    const auto historyVerdict = [](double ms) {
        return ms < kHistoryGoalMs ? "goal met" : "goal missed";
    };
    std::printf("reading history of %d rows (goal: under %.0f ms each)\n", kHistoryRows,
                kHistoryGoalMs);
    std::printf("  replaced, stories new   %.1f ms (%s)\n", firstReplace,
                historyVerdict(firstReplace));
    std::printf("  replaced, stories known %.1f ms (%s)\n", replace, historyVerdict(replace));
    std::printf("  merged over its rows    %.1f ms (%s)\n", merge, historyVerdict(merge));

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!ok) std::printf("FAILED: a store or the bare insert did not complete\n");
    return ok ? 0 : 1;
}
