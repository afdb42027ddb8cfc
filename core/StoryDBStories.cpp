// TStoryDB's members for tables Article and Chapter: a story's row and its
// texts, and the chapter list written in batches and read back.

#include <unordered_map>

#include "core/StoryDBImpl.h"

// The helpers of TStoryDB's files: parameters, columns, shared statements.
using namespace storydb;

namespace {

// A column of many rows, looked up by name once.
class ColumnOf {
  public:
    ColumnOf(const SqlRows& rows, std::string_view name) : rows_(rows), index_(rows.Find(name)) {}
    AnsiString operator()(size_t r) const {
        if (!index_ || r >= rows_.rows.size()) return {};
        const auto& cell = rows_.rows[r][*index_];
        return cell ? platform::Utf8ToAnsi(*cell) : AnsiString();
    }

  private:
    const SqlRows& rows_;
    std::optional<size_t> index_;
};

constexpr std::string_view kSelectChapterIDs =
    "select ChapterID from Chapter where SiteID=:SiteID and ArticleID=:ArticleID order by ID";

// The first column of every row that has it.
std::vector<std::string> FirstColumn(const SqlRows& rows) {
    std::vector<std::string> values;
    values.reserve(rows.rows.size());
    for (const auto& row : rows.rows)
        if (!row.empty() && row[0]) values.push_back(*row[0]);
    return values;
}

// The chapters of a batch in list order: a chapter written twice stands where
// it was written last, as its row's ID says.
std::vector<std::string> ListOrder(const std::vector<std::string>& written) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> order;
    order.reserve(written.size());
    for (auto id = written.rbegin(); id != written.rend(); ++id)
        if (seen.insert(*id).second) order.push_back(*id);
    std::reverse(order.begin(), order.end());
    return order;
}

// The listed chapters in their order, each kept chapter right after the
// chapter it followed in the order before (a listed one, or a kept one that
// went there itself); those that followed none of them come first.
std::vector<std::string> MergedOrder(const std::vector<std::string>& before,
                                     const std::vector<std::string>& listed,
                                     const std::vector<std::string>& kept) {
    const std::unordered_set<std::string_view> isListed(listed.begin(), listed.end());
    std::unordered_set<std::string_view> unplaced(kept.begin(), kept.end());
    std::unordered_map<std::string_view, std::vector<std::string_view>> after;
    std::vector<std::string_view> first;
    std::optional<std::string_view> anchor;
    for (const std::string& id : before) {
        if (isListed.count(id))
            anchor = id;
        else if (unplaced.erase(id))
            (anchor ? after[*anchor] : first).push_back(id);
    }
    std::vector<std::string> order;
    order.reserve(listed.size() + kept.size());
    order.insert(order.end(), first.begin(), first.end());
    for (const std::string& id : listed) {
        order.push_back(id);
        if (const auto kin = after.find(id); kin != after.end())
            order.insert(order.end(), kin->second.begin(), kin->second.end());
    }
    // A kept row the order before lacks (it is read in the same transaction,
    // so there is none) goes last.
    for (const std::string& id : kept)
        if (unplaced.erase(id)) order.push_back(id);
    return order;
}

}  // namespace

// ---- Stories -----------------------------------------------------------------

bool TStoryDB::AddArticle(std::string_view siteID, std::string_view articleID,
                          std::string_view articleTitle, std::string_view articleAuthor,
                          std::string_view articleIntro, std::string_view lastArticleInfo,
                          std::string_view articleClass, int folderNumber,
                          std::string_view articleVolumnURLFromHome) {
    // The shelf-folder number is not stored: a new story is in no folder
    // (ArticleClassID NULL, read as -1) until the user files it.
    std::vector<SqlParam> params = {
        Text(":SiteID", siteID),
        Text(":ArticleID", articleID),
        Text(":ArticleTitle", articleTitle),
        Text(":ArticleAuthor", articleAuthor),
        Text(":ArticleIntro", articleIntro),
        Text(":LastArticleInfo", lastArticleInfo),
        Text(":ArticleClass", articleClass),
        Text(":ArticleVolumnURLFromHome", articleVolumnURLFromHome),
    };
    std::lock_guard guard(impl_->lock);
    const TDBRead exists = ArticleExists(siteID, articleID);
    // A story that may be stored already must not get a second folder name.
    if (exists.Failed()) return false;
    if (!exists) return impl_->InsertArticle(std::move(params), nullptr);
    // A story page without a title is no page of the story (a site under load
    // answers with a short "busy" page): nothing of it replaces what an
    // earlier reading stored.
    if (articleTitle.empty()) return true;
    // Every chapter address of the story is built with its folder id: a
    // reading that found none keeps the stored one.
    return impl_->Execute(
        "UPDATE Article set "
        "ArticleTitle=:ArticleTitle,ArticleAuthor=:ArticleAuthor,ArticleIntro=:ArticleIntro,"
        "ArticleClass=:ArticleClass,ArticleVolumnURLFromHome=coalesce(nullif("
        ":ArticleVolumnURLFromHome,''),ArticleVolumnURLFromHome) where "
        "SiteID=:SiteID and ArticleID=:ArticleID",
        params);
}

TDBRead TStoryDB::ArticleExists(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    return impl_->ArticleRow(siteID, articleID, rows);
}

TDBRead TStoryDB::GetArticleTitle(std::string_view siteID, std::string_view articleID,
                                  AnsiString& title) {
    return impl_->ArticleColumns(siteID, articleID, {{"ArticleTitle", &title}});
}

TDBRead TStoryDB::GetArticleAuthor(std::string_view siteID, std::string_view articleID,
                                   AnsiString& author) {
    return impl_->ArticleColumns(siteID, articleID, {{"ArticleAuthor", &author}});
}

TDBRead TStoryDB::GetArticleSummary(std::string_view siteID, std::string_view articleID,
                                    AnsiString& title, AnsiString& author,
                                    AnsiString& lastArticleInfo) {
    return impl_->ArticleColumns(siteID, articleID,
                                 {{"ArticleTitle", &title},
                                  {"ArticleAuthor", &author},
                                  {"LastArticleInfo", &lastArticleInfo}});
}

TDBRead TStoryDB::GetArticleInfo(std::string_view siteID, std::string_view articleID,
                                 AnsiString& title, AnsiString& author, AnsiString& intro) {
    return impl_->ArticleColumns(
        siteID, articleID,
        {{"ArticleTitle", &title}, {"ArticleAuthor", &author}, {"ArticleIntro", &intro}});
}

TDBRead TStoryDB::GetFolderName(std::string_view siteID, std::string_view articleID,
                                AnsiString& folderName) {
    return impl_->ArticleColumns(siteID, articleID, {{"FolderName", &folderName}});
}

TDBRead TStoryDB::GetFolderRule(std::string_view siteID, std::string_view articleID,
                                AnsiString& folderID) {
    return impl_->ArticleColumns(siteID, articleID, {{"ArticleVolumnURLFromHome", &folderID}});
}

TDBRead TStoryDB::GetArticleFolderAndAuthor(std::string_view siteID, std::string_view articleID,
                                            AnsiString& folderID, AnsiString& folderName,
                                            AnsiString& author) {
    return impl_->ArticleColumns(siteID, articleID,
                                 {{"ArticleVolumnURLFromHome", &folderID},
                                  {"FolderName", &folderName},
                                  {"ArticleAuthor", &author}});
}

bool TStoryDB::SetUpdateTime(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    return impl_->Execute(
        "update Article Set UpdateTime=:UpdateTime where SiteID=:SiteID and ArticleID=:ArticleID",
        {Text(":UpdateTime", NowText()), Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

bool TStoryDB::SetLastArticleInfo(std::string_view siteID, std::string_view articleID,
                                  std::string_view lastArticleInfo) {
    std::lock_guard guard(impl_->lock);
    return impl_->Execute(
        "update Article Set LastArticleInfo=:LastArticleInfo where SiteID=:SiteID and "
        "ArticleID=:ArticleID",
        {Text(":LastArticleInfo", lastArticleInfo), Text(":SiteID", siteID),
         Text(":ArticleID", articleID)});
}

void TStoryDB::DeleteArticle(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    impl_->DeleteArticle(siteID, articleID);
}

// ---- Chapters ----------------------------------------------------------------

bool TStoryDB::BeginAddChapters() {
    impl_->lock.lock();
    if (impl_->batchDepth++ > 0) return !impl_->batchFailed;
    impl_->batchStories.clear();
    impl_->batchFailed = false;
    // Inside a transaction this connection has open already, the batch is a
    // part of that one and ends with it.
    impl_->batchOwnsTransaction = !impl_->db->InTransaction();
    // IMMEDIATE takes the write lock now, waiting for the other program if it
    // has to: a deferred transaction that read first could not wait for it
    // later and its writes would fail at once. Without the transaction the
    // batch writes nothing: row by row in autocommit it would be neither
    // whole nor quick, each row waiting for the file on its own.
    if (impl_->batchOwnsTransaction)
        impl_->batchFailed = !impl_->Execute("BEGIN IMMEDIATE TRANSACTION AddChapter", {});
    return !impl_->batchFailed;
}

bool TStoryDB::AddChapter(std::string_view siteID, std::string_view articleID,
                          std::string_view chapterID, std::string_view subVolumnsName,
                          std::string_view chapterName, std::string_view chapterContent, int id) {
    if (siteID.empty() || articleID.empty() || chapterID.empty()) return false;
    std::vector<SqlParam> params = {
        Int(":ID", id),
        Text(":SiteID", siteID),
        Text(":ArticleID", articleID),
        Text(":ChapterID", chapterID),
        Text(":SubVolumnsName", subVolumnsName),
        Text(":ChapterName", chapterName),
        Text(":ChapterContent", chapterContent),
    };
    std::lock_guard guard(impl_->lock);
    Impl::BatchStory* story = nullptr;
    if (impl_->batchDepth > 0) {
        if (impl_->batchFailed) return false;
        story = &impl_->BatchStoryOf(std::get<std::string>(params[1].value),
                                     std::get<std::string>(params[2].value));
        // Recorded before the write: a chapter of the new list whose write
        // failed keeps its old row rather than being pruned.
        story->chapterIDs.push_back(std::get<std::string>(params[3].value));
    }
    const bool written = WriteChapterRow(params);
    if (story && !written) story->allWritten = false;
    return written;
}

bool TStoryDB::WriteChapterRow(const std::vector<SqlParam>& params) {
    if (impl_->CanUpsertChapters()) return impl_->Execute(kUpsertChapter, params);
    const auto text = [&](size_t i) { return std::get<std::string>(params[i].value); };
    const TDBRead exists =
        ChapterExists(platform::Utf8ToAnsi(text(1)), platform::Utf8ToAnsi(text(2)),
                      platform::Utf8ToAnsi(text(3)));
    if (exists.Failed()) return false;
    if (exists) {
        return impl_->Execute(
            "UPDATE Chapter SET ID=:ID, "
            "SubVolumnsName=:SubVolumnsName,ChapterName=:ChapterName,ChapterContent=:"
            "ChapterContent where SiteID=:SiteID and ArticleID=:ArticleID and "
            "ChapterID=:ChapterID",
            params);
    }
    return impl_->Execute(
        "INSERT INTO Chapter(ID,SiteID, ArticleID, ChapterID, SubVolumnsName, ChapterName, "
        "ChapterContent) VALUES(:ID,:SiteID, :ArticleID, :ChapterID, :SubVolumnsName, "
        ":ChapterName, :ChapterContent)",
        params);
}

void TStoryDB::KeepPublishedChapters(std::string_view siteID, std::string_view articleID,
                                     const TPublishedChapters& published) {
    std::lock_guard guard(impl_->lock);
    if (impl_->batchDepth == 0 || impl_->batchFailed) return;
    Impl::BatchStory& story =
        impl_->BatchStoryOf(platform::AnsiToUtf8(siteID), platform::AnsiToUtf8(articleID));
    TPublishedChapters& kept = story.published.emplace();
    kept.FolderName = published.FolderName;
    kept.Known = published.Known;
    for (const AnsiString& id : published.ChapterIDs)
        kept.ChapterIDs.insert(platform::AnsiToUtf8(id));
    // Only a story that may keep a row needs its order before, and only
    // before the batch wrote to it.
    if ((published.Known && published.ChapterIDs.empty()) || !story.chapterIDs.empty()) return;
    SqlRows rows;
    if (impl_->Query(kSelectChapterIDs,
                     {{":SiteID", story.siteID}, {":ArticleID", story.articleID}}, rows))
        story.orderBefore = FirstColumn(rows);
}

void TStoryDB::Impl::PruneBatchStory(const BatchStory& story) {
    const std::vector<SqlParam> key = {{":SiteID", story.siteID}, {":ArticleID", story.articleID}};
    const std::vector<std::string> listed = ListOrder(story.chapterIDs);
    // Every chapter written and no more rows than that: nothing left the
    // list, the common case of a new or an unchanged list.
    SqlRows rows;
    if (story.allWritten &&
        Query("select count(*) from Chapter where SiteID=:SiteID and ArticleID=:ArticleID", key,
              rows) &&
        !rows.rows.empty() && rows.rows[0][0] && *rows.rows[0][0] == std::to_string(listed.size()))
        return;
    // The rows that left the list: those the batch did not write, of the
    // story's rows before it wrote (or, not read then, of its rows now).
    std::vector<std::string> now;
    if (!story.orderBefore) {
        if (!Query(kSelectChapterIDs, key, rows)) return;
        now = FirstColumn(rows);
    }
    const std::vector<std::string>& stored = story.orderBefore ? *story.orderBefore : now;
    const std::unordered_set<std::string_view> isListed(listed.begin(), listed.end());
    std::vector<std::string> left;
    for (const std::string& chapterID : stored)
        if (!isListed.count(chapterID)) left.push_back(chapterID);
    const std::vector<std::string> kept = KeptRows(story, key, left);
    const std::unordered_set<std::string_view> isKept(kept.begin(), kept.end());
    for (const std::string& chapterID : left)
        if (!isKept.count(chapterID))
            Execute(
                "delete from Chapter where SiteID=:SiteID and ArticleID=:ArticleID and "
                "ChapterID=:ChapterID",
                {key[0], key[1], {":ChapterID", chapterID}});
    if (!kept.empty()) NumberInOrder(key, MergedOrder(stored, listed, kept));
}

std::vector<std::string> TStoryDB::Impl::KeptRows(const BatchStory& story,
                                                  const std::vector<SqlParam>& key,
                                                  const std::vector<std::string>& left) {
    if (!story.published || left.empty()) return {};
    const TPublishedChapters& published = *story.published;
    // The files were looked for in the folder the story had then: another
    // folder now (the story was removed and added again) is one they tell
    // nothing of. Then, as when the look failed, every row stays.
    bool all = !published.Known;
    if (!all) {
        SqlRows article;
        const TDBRead read = Read(kSelectArticle, key, article);
        all = read.Failed() ||
              (read ? Column(article, 0, "FolderName") : AnsiString()) != published.FolderName;
    }
    if (all) return left;
    std::vector<std::string> kept;
    for (const std::string& chapterID : left)
        if (published.ChapterIDs.count(chapterID)) kept.push_back(chapterID);
    return kept;
}

bool TStoryDB::Impl::NumberInOrder(const std::vector<SqlParam>& key,
                                   const std::vector<std::string>& order) {
    if (!Execute("CREATE TEMP TABLE IF NOT EXISTS ChapterOrder(ChapterID TEXT PRIMARY KEY, "
                 "Position INTEGER) WITHOUT ROWID",
                 {}) ||
        !Execute("delete from temp.ChapterOrder", {}))
        return false;
    bool numbered = true;
    for (size_t i = 0; i < order.size() && numbered; ++i)
        numbered = Execute(
            "insert into temp.ChapterOrder(ChapterID, Position) values(:ChapterID, "
            ":Position)",
            {{":ChapterID", order[i]}, Int(":Position", static_cast<int64_t>(i))});
    // One statement, so that the rows are numbered all anew or not at all.
    numbered = numbered && Execute(
                               "update Chapter set ID=o.Position from temp.ChapterOrder o where "
                               "Chapter.SiteID=:SiteID and Chapter.ArticleID=:ArticleID and "
                               "Chapter.ChapterID=o.ChapterID and Chapter.ID is not o.Position",
                               key);
    Execute("delete from temp.ChapterOrder", {});
    return numbered;
}

bool TStoryDB::CommitAddChapters(bool listComplete) {
    std::lock_guard guard(impl_->lock);
    // Without an open batch of this thread there is no hold to give back.
    if (impl_->batchDepth == 0) return false;
    bool stored = !impl_->batchFailed;
    if (--impl_->batchDepth == 0) {
        if (stored && listComplete) impl_->PruneBatchStories();
        impl_->batchStories.clear();
        if (stored && impl_->batchOwnsTransaction) stored = impl_->Commit("AddChapter");
    }
    impl_->lock.unlock();
    return stored;
}

TDBRead TStoryDB::ChapterExists(std::string_view siteID, std::string_view articleID,
                                std::string_view chapterID) {
    std::lock_guard guard(impl_->lock);
    return impl_->HasRow(
        "select * from Chapter where SiteID=:SiteID and ArticleID=:ArticleID and "
        "ChapterID=:ChapterID",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID), Text(":ChapterID", chapterID)});
}

TDBRead TStoryDB::GetChapterList(std::string_view siteID, std::string_view articleID,
                                 std::vector<TChapterItemData>& list) {
    ClearList(list);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read(
        "select * from Chapter where SiteID=:SiteID and ArticleID=:ArticleID order by id",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID)}, rows);
    list.reserve(rows.rows.size());
    // A whole-story download reads its story's list before its first chapter.
    const ColumnOf site(rows, "SiteID"), article(rows, "ArticleID"), volume(rows, "SubVolumnsName"),
        name(rows, "ChapterName"), chapter(rows, "ChapterID"), content(rows, "ChapterContent");
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        TChapterItemData& item = list.emplace_back();
        item.SiteID = site(r);
        item.ArticleID = article(r);
        item.SubVolumnsName = volume(r);
        item.ChapterName = name(r);
        item.ChapterID = chapter(r);
        item.ChapterContent = content(r);
    }
    return read;
}

TDBRead TStoryDB::GetChapterIDs(std::string_view siteID, std::string_view articleID,
                                std::vector<AnsiString>& ids) {
    ClearList(ids);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read(
        kSelectChapterIDs, {Text(":SiteID", siteID), Text(":ArticleID", articleID)}, rows);
    ids.reserve(rows.rows.size());
    for (const std::string& id : FirstColumn(rows)) ids.push_back(platform::Utf8ToAnsi(id));
    return read;
}

TDBRead TStoryDB::GetChapterName(std::string_view siteID, std::string_view articleID,
                                 std::string_view chapterID, AnsiString& chapterName) {
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read(
        "select ChapterName from Chapter where SiteID=:SiteID and ArticleID=:ArticleID and "
        "ChapterID=:ChapterID",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID), Text(":ChapterID", chapterID)},
        rows);
    if (read) chapterName = Column(rows, 0, "ChapterName");
    return read;
}

TDBRead TStoryDB::GetChapterLabels(std::string_view siteID, std::string_view articleID,
                                   std::string_view chapterID, AnsiString& chapterName,
                                   AnsiString& author) {
    std::lock_guard guard(impl_->lock);
    // One row always: each value is NULL when its row is missing. Every
    // statement costs the file's read locks, which is most of such a read.
    SqlRows rows;
    const TDBRead read = impl_->Read(
        "select (select ChapterName from Chapter where SiteID=:SiteID and ArticleID=:ArticleID "
        "and ChapterID=:ChapterID) as ChapterName, (select ArticleAuthor from Article where "
        "SiteID=:SiteID and ArticleID=:ArticleID) as ArticleAuthor",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID), Text(":ChapterID", chapterID)},
        rows);
    if (read.Failed() && impl_->db->ErrorMessage().find("no such column") != std::string::npos) {
        // A file whose tables lack a column (made by an older version): the
        // two reads on their own, where a missing column reads as empty.
        AnsiString name, writer;
        if (GetChapterName(siteID, articleID, chapterID, name).Failed() ||
            GetArticleAuthor(siteID, articleID, writer).Failed())
            return TDBRead::Status::Failed;
        chapterName = name;
        author = writer;
        return TDBRead::Status::Found;
    }
    // A busy file fails here once, not again in two more reads.
    if (read.Failed()) return read;
    chapterName = Column(rows, 0, "ChapterName");
    author = Column(rows, 0, "ArticleAuthor");
    return read;
}
