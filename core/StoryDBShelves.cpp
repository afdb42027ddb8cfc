// TStoryDB's members for the shelves, the shelf folders (table BooKClass)
// and the followed stories: the flags of table Article and the lists over it.

#include "core/StoryDBImpl.h"

#include <array>

// The helpers of TStoryDB's files: parameters, columns, shared statements.
using namespace storydb;

namespace {

// The select list ends with "from ", so a filter from kShelfFilters and then kShelfJoin complete
// the statement.
constexpr std::string_view kShelfColumns =
    "select a.SiteID, a.ArticleID, a.ArticleTitle, a.ArticleAuthor, a.LastArticleInfo, "
    "a.IsConcern, a.articlestate, a.updatetime,a.FolderName,a.HaveUpdate, b.sitename from ";

// The shelf lists; the outer ORDER BY is the one SQLite keeps.
constexpr std::array<std::string_view, 3> kShelfFilters = {
    "(Select * From Article where InOnlineShelf=1 or InLocalShelf=1)",
    "(Select * From Article where InOnlineShelf=1)",
    "(Select * From Article where InLocalShelf=1)",
};
// The inner join drops any story whose SiteID has no Site row. The list is ordered newest update
// first.
constexpr std::string_view kShelfJoin =
    " as a inner join Site as b on a.siteid=b.siteid order by a.UpdateTime desc";

// The sub-select picks the stories; SQLite does not promise that its order
// survives the join, so the outer query orders again.
constexpr std::string_view kSelectFollowed =
    "select a.SiteID, a.ArticleID, a.ArticleTitle, a.ArticleAuthor, a.LastArticleInfo, "
    "a.IsConcern, a.articlestate, a.updatetime,a.FolderName,a.ArticleClassID,a.UpdateTime,"
    "a.HaveUpdate, b.sitename from (Select * From Article where IsConcern=:IsConcern order by "
    "haveupdate desc,UpdateTime desc limit :limit) as a inner join Site as b on "
    "a.siteid=b.siteid order by a.haveupdate desc,a.UpdateTime desc";

}  // namespace

// ---- Shelves, folders, followed stories ----------------------------------------

namespace {

// Builds one list item from row r by column name. A flag column whose text is not a whole integer
// reads as 0, so as false. LastArticleInfo goes through ListedLastInfo, which decodes it only for
// the document-write site.
TBookListData BookListRecord(const SqlRows& rows, size_t r) {
    TBookListData item;
    item.SiteID = Column(rows, r, "SiteID");
    item.ArticleID = Column(rows, r, "ArticleID");
    item.SiteName = Column(rows, r, "SiteName");
    item.ArticleTitle = Column(rows, r, "ArticleTitle");
    item.ArticleAuthor = Column(rows, r, "ArticleAuthor");
    item.LastArticleInfo = ListedLastInfo(item.SiteID, Column(rows, r, "LastArticleInfo"));
    item.ArticleState = Column(rows, r, "ArticleState");
    item.UpdateTime = Column(rows, r, "UpdateTime");
    item.IsConcern = IntColumn(rows, r, "IsConcern", 0) != 0;
    item.FolderName = Column(rows, r, "FolderName");
    item.HaveUpdate = IntColumn(rows, r, "HaveUpdate", 0) != 0;
    return item;
}

}  // namespace

// The filters are listed in the order both, online, local, and kind + 1 picks one, so the range
// test keeps the index within the array. A kind outside it gives Empty with the list cleared, and
// no query runs.
TDBRead TStoryDB::GetShelf(std::vector<TBookListData>& list, int kind) {
    ClearList(list);
    if (kind < kShelfBoth || kind > kShelfLocal) return TDBRead::Status::Empty;
    const std::string sql =
        std::string(kShelfColumns) + std::string(kShelfFilters[kind + 1]) + std::string(kShelfJoin);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read(sql, {}, rows);
    // When the query fails, rows stays empty, so the list stays empty and the caller learns the
    // outcome from the returned status.
    list.reserve(rows.rows.size());
    for (size_t r = 0; r < rows.rows.size(); ++r) list.push_back(BookListRecord(rows, r));
    return read;
}

// The limit is applied in the sub-select, before the join. A followed story without a Site row
// therefore uses up one place and is then dropped, and the list can come out shorter than limit.
// ArticleClassID reads as -1 when its text is not a whole integer.
TDBRead TStoryDB::GetFollowed(std::vector<TBookListData>& list, int limit) {
    ClearList(list);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read =
        impl_->Read(kSelectFollowed, {Int(":IsConcern", 1), Int(":limit", limit)}, rows);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        TBookListData item = BookListRecord(rows, r);
        item.ArticleClassID = IntColumn(rows, r, "ArticleClassID", -1);
        list.push_back(std::move(item));
    }
    return read;
}

// Unlike BookListRecord, LastArticleInfo is copied as stored, with no ListedLastInfo decoding.
TDBRead TStoryDB::GetFollowedLastInfo(std::vector<TConcernItemData>& list) {
    ClearList(list);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read(
        "select SiteID,ArticleID,LastArticleInfo from Article where IsConcern=1", {}, rows);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        list.push_back({Column(rows, r, "SiteID"), Column(rows, r, "ArticleID"),
                        Column(rows, r, "LastArticleInfo")});
    }
    return read;
}

// Returns whether the statement ran. A story with no row still gives true, since Changes() is not
// checked here.
bool TStoryDB::SetFollowed(std::string_view siteID, std::string_view articleID, bool flag) {
    std::lock_guard guard(impl_->lock);
    return impl_->Execute(
        "update Article set IsConcern=:IsConcern where SiteID=:SiteID and ArticleID=:ArticleID",
        {Int(":IsConcern", flag ? 1 : 0), Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

bool TStoryDB::SetHaveUpdate(std::string_view siteID, std::string_view articleID, bool flag) {
    std::lock_guard guard(impl_->lock);
    return impl_->Execute(
        "update Article Set HaveUpdate=:HaveUpdate where SiteID=:SiteID and ArticleID=:ArticleID",
        {Int(":HaveUpdate", flag ? 1 : 0), Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

bool TStoryDB::SetInOnlineShelf(std::string_view siteID, std::string_view articleID, bool flag) {
    // One hold for the flags and the shelf-leave test, so no other thread's
    // shelf change comes between them; the shelf flag and the follow flag in
    // one statement, so that the other program never reads a story on the
    // online shelf that is not followed, or the other way round.
    std::lock_guard guard(impl_->lock);
    // Changes() > 0 makes a missing story report false. Without this, a story with no row could
    // reach the shelf-leave delete.
    const bool changed =
        impl_->Execute(
            "update Article set InOnlineShelf=:InOnlineShelf,IsConcern=:InOnlineShelf where "
            "SiteID=:SiteID and ArticleID=:ArticleID",
            {Int(":InOnlineShelf", flag ? 1 : 0), Text(":SiteID", siteID),
             Text(":ArticleID", articleID)}) &&
        impl_->db->Changes() > 0;
    // The delete runs only when a flag is cleared. DeleteWhenOnNoShelf deletes the Article and
    // Chapter rows only when both flags read 0; a failed read deletes nothing. Example: a story on
    // the online shelf alone is cleared here, both flags are then 0, and its rows go.
    if (changed && !flag) impl_->DeleteWhenOnNoShelf(siteID, articleID);
    return changed;
}

// Unlike SetInOnlineShelf, IsConcern is left as it is. Clearing the last shelf flag still deletes
// the story and its chapters.
bool TStoryDB::SetInLocalShelf(std::string_view siteID, std::string_view articleID, bool flag) {
    std::lock_guard guard(impl_->lock);
    const bool changed =
        impl_->Execute(
            "update Article set InLocalShelf=:InLocalShelf where SiteID=:SiteID and "
            "ArticleID=:ArticleID",
            {Int(":InLocalShelf", flag ? 1 : 0), Text(":SiteID", siteID),
             Text(":ArticleID", articleID)}) &&
        impl_->db->Changes() > 0;
    if (changed && !flag) impl_->DeleteWhenOnNoShelf(siteID, articleID);
    return changed;
}

// Found only when the row exists with the flag at 1. A missing story and a story off this shelf
// both give Empty, and a failing query gives Failed.
TDBRead TStoryDB::IsInOnlineShelf(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    return impl_->HasRow(
        "select * from Article where SiteID=:SiteID and ArticleID=:ArticleID and InOnlineshelf=1",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

TDBRead TStoryDB::IsInLocalShelf(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    return impl_->HasRow(
        "select * from Article where SiteID=:SiteID and ArticleID=:ArticleID and InLocalShelf=1",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

TDBRead TStoryDB::IsFollowed(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    return impl_->HasRow(
        "select * from Article where SiteID=:SiteID and ArticleID=:ArticleID and IsConcern=1",
        {Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}

// Failed on a query error. Empty both when the story has no row and when it is on neither shelf.
// Found when either flag is nonzero.
TDBRead TStoryDB::GetShelfFlags(std::string_view siteID, std::string_view articleID) {
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->ArticleRow(siteID, articleID, rows);
    if (!read) return read;
    const bool onAShelf =
        IntColumn(rows, 0, "InOnlineShelf", 0) != 0 || IntColumn(rows, 0, "InLocalShelf", 0) != 0;
    return onAShelf ? TDBRead::Status::Found : TDBRead::Status::Empty;
}

// Every BookClass row in the order the query returns. An ID that is not a whole integer becomes
// -1.
TDBRead TStoryDB::GetBookClasses(std::vector<TBookClassData>& list) {
    ClearList(list);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read("select * from BookClass", {}, rows);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        list.push_back({Column(rows, r, "Name"), IntColumn(rows, r, "ID", -1)});
    }
    return read;
}

// Returns whether the statement ran, so a story with no row still reads as true.
bool TStoryDB::SetArticleClass(std::string_view siteID, std::string_view articleID, int classID) {
    std::lock_guard guard(impl_->lock);
    return impl_->Execute(
        "update Article set ArticleClassID=:ArticleClassID where SiteID=:SiteID and "
        "ArticleID=:ArticleID",
        {Int(":ArticleClassID", classID), Text(":SiteID", siteID), Text(":ArticleID", articleID)});
}
