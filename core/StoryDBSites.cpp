// TStoryDB's members for table Site: the rules, the search columns and the
// editor's rows of a site.

#include "core/StoryDBImpl.h"

#include <array>
#include <utility>

// The helpers of TStoryDB's files: parameters, columns, shared statements.
using namespace storydb;

namespace {

// Pairs a column name with a pointer to an AnsiString member of T. One loop can then fill or read
// any record type from its table.
template <class T>
using FieldTable = std::pair<const char*, AnsiString T::*>;

// The count in the type must equal the number of entries. A larger count compiles anyway and
// leaves slots with a null name and a null member, which FillFields would then use.
constexpr std::array<FieldTable<TAnalyzeSiteData>, 23> kRuleFields = {{
    {"SiteID", &TAnalyzeSiteData::SiteID},
    {"SiteName", &TAnalyzeSiteData::SiteName},
    {"SiteURL", &TAnalyzeSiteData::SiteURL},
    {"CodePage", &TAnalyzeSiteData::CodePage},
    {"ArticleURL", &TAnalyzeSiteData::ArticleURL},
    {"ArticleTitle", &TAnalyzeSiteData::ArticleTitle},
    {"ArticleAuthor", &TAnalyzeSiteData::ArticleAuthor},
    {"ArticleClass", &TAnalyzeSiteData::ArticleClass},
    {"ArticleClassLib", &TAnalyzeSiteData::ArticleClassLib},
    {"ArticleKeywords", &TAnalyzeSiteData::ArticleKeywords},
    {"ArticleIntro", &TAnalyzeSiteData::ArticleIntro},
    {"ArticlePic", &TAnalyzeSiteData::ArticlePic},
    {"ArticleState", &TAnalyzeSiteData::ArticleState},
    {"ArticleLastInfo2", &TAnalyzeSiteData::ArticleLastInfo2},
    {"ArticleVolumnURLFromHome", &TAnalyzeSiteData::ArticleVolumnURLFromHome},
    {"ArticleVolumnURL", &TAnalyzeSiteData::ArticleVolumnURL},
    {"ArticleSubVolumnsName", &TAnalyzeSiteData::ArticleSubVolumnsName},
    {"ArticleChapterNameID", &TAnalyzeSiteData::ArticleChapterNameID},
    {"ArticleChapterName", &TAnalyzeSiteData::ArticleChapterName},
    {"ArticleChapterID", &TAnalyzeSiteData::ArticleChapterID},
    {"ArticleChapterURL", &TAnalyzeSiteData::ArticleChapterURL},
    {"ArticleChapterContent", &TAnalyzeSiteData::ArticleChapterContent},
    {"ArticleChapterContentFilter", &TAnalyzeSiteData::ArticleChapterContentFilter},
}};

// The Site columns a search needs. Only these members are filled, and every other member keeps its
// value-initialized state from emplace_back.
constexpr std::array<FieldTable<TSearchSiteData>, 14> kSearchFields = {{
    {"SiteName", &TSearchSiteData::SiteName},
    {"SiteID", &TSearchSiteData::SiteID},
    {"SiteSearchURL", &TSearchSiteData::SiteSearchURL},
    {"SearchTypeStoryValue", &TSearchSiteData::SearchTypeStoryValue},
    {"SearchTypeAuthorValue", &TSearchSiteData::SearchTypeAuthorValue},
    {"CodePage", &TSearchSiteData::CodePage},
    {"ArticleItemSection", &TSearchSiteData::ArticleItemSection},
    {"ArticleName", &TSearchSiteData::ArticleName},
    {"ArticleID", &TSearchSiteData::ArticleID},
    {"AuthorName", &TSearchSiteData::AuthorName},
    {"LastArticleInfo", &TSearchSiteData::LastArticleInfo},
    {"ArticleTitle", &TSearchSiteData::ArticleTitle},
    {"ArticleAuthor", &TSearchSiteData::ArticleAuthor},
    {"ArticleLastInfo2", &TSearchSiteData::ArticleLastInfo2},
}};

// Besides filling GetSite's record, these entries are the parameters of SaveSite. Each name
// becomes ":Name", so kUpdateSite and kInsertSite must use exactly these 31 names.
constexpr std::array<FieldTable<TSiteItemData>, 31> kSiteItemFields = {{
    {"SiteID", &TSiteItemData::SiteID},
    {"SiteName", &TSiteItemData::SiteName},
    {"SiteSearchURL", &TSiteItemData::SiteSearchURL},
    {"SearchTypeStoryValue", &TSiteItemData::SearchTypeStoryValue},
    {"SearchTypeAuthorValue", &TSiteItemData::SearchTypeAuthorValue},
    {"ArticleItemSection", &TSiteItemData::ArticleItemSection},
    {"ArticleName", &TSiteItemData::ArticleName},
    {"ArticleID", &TSiteItemData::ArticleID},
    {"AuthorName", &TSiteItemData::AuthorName},
    {"LastArticleInfo", &TSiteItemData::LastArticleInfo},
    {"SiteURL", &TSiteItemData::SiteURL},
    {"CodePage", &TSiteItemData::CodePage},
    {"ArticleURL", &TSiteItemData::ArticleURL},
    {"ArticleTitle", &TSiteItemData::ArticleTitle},
    {"ArticleAuthor", &TSiteItemData::ArticleAuthor},
    {"ArticleClass", &TSiteItemData::ArticleClass},
    {"ArticleClassLib", &TSiteItemData::ArticleClassLib},
    {"ArticleKeywords", &TSiteItemData::ArticleKeywords},
    {"ArticleIntro", &TSiteItemData::ArticleIntro},
    {"ArticlePic", &TSiteItemData::ArticlePic},
    {"ArticleState", &TSiteItemData::ArticleState},
    {"ArticleLastInfo2", &TSiteItemData::ArticleLastInfo2},
    {"ArticleVolumnURLFromHome", &TSiteItemData::ArticleVolumnURLFromHome},
    {"ArticleVolumnURL", &TSiteItemData::ArticleVolumnURL},
    {"ArticleSubVolumnsName", &TSiteItemData::ArticleSubVolumnsName},
    {"ArticleChapterNameID", &TSiteItemData::ArticleChapterNameID},
    {"ArticleChapterName", &TSiteItemData::ArticleChapterName},
    {"ArticleChapterID", &TSiteItemData::ArticleChapterID},
    {"ArticleChapterURL", &TSiteItemData::ArticleChapterURL},
    {"ArticleChapterContent", &TSiteItemData::ArticleChapterContent},
    {"ArticleChapterContentFilter", &TSiteItemData::ArticleChapterContentFilter},
}};

// Copies each listed column of row r into its member, converted to ANSI by Column. Members that
// are not listed keep their old values, which is why the callers reset the record first.
template <class T, size_t N>
void FillFields(T& record, const std::array<FieldTable<T>, N>& fields, const SqlRows& rows,
                size_t r) {
    for (const auto& [column, field] : fields) record.*field = Column(rows, r, column);
}

// Overwrites every column but SiteID of the row whose SiteID equals :SiteID.
constexpr std::string_view kUpdateSite =
    "UPDATE Site SET "
    "SiteName=:SiteName,SiteURL=:SiteURL,SiteSearchURL=:SiteSearchURL,SearchTypeStoryValue=:"
    "SearchTypeStoryValue,SearchTypeAuthorValue=:SearchTypeAuthorValue,ArticleItemSection=:"
    "ArticleItemSection,ArticleName=:ArticleName,ArticleID=:ArticleID,AuthorName=:AuthorName,"
    "LastArticleInfo=:LastArticleInfo,CodePage=:CodePage,ArticleURL=:ArticleURL,ArticleTitle=:"
    "ArticleTitle,ArticleAuthor=:ArticleAuthor,ArticleClass=:ArticleClass,ArticleClassLib=:"
    "ArticleClassLib,ArticleKeywords=:ArticleKeywords,ArticleIntro=:ArticleIntro,ArticlePic=:"
    "ArticlePic,ArticleState=:ArticleState,ArticleLastInfo2=:ArticleLastInfo2,ArticleVolumnURL=:"
    "ArticleVolumnURL,ArticleSubVolumnsName=:ArticleSubVolumnsName,ArticleChapterNameID=:"
    "ArticleChapterNameID,ArticleChapterName=:ArticleChapterName,ArticleVolumnURLFromHome=:"
    "ArticleVolumnURLFromHome, ArticleChapterID=:ArticleChapterID,ArticleChapterURL=:"
    "ArticleChapterURL,ArticleChapterContent=:ArticleChapterContent,ArticleChapterContentFilter="
    ":ArticleChapterContentFilter WHERE SiteID=:SiteID";

// Adds one full Site row, with the key taken from :SiteID.
constexpr std::string_view kInsertSite =
    "INSERT INTO Site "
    "(SiteID,SiteName,SiteURL,SiteSearchURL,SearchTypeStoryValue,SearchTypeAuthorValue,"
    "ArticleItemSection,ArticleName,ArticleID,AuthorName,LastArticleInfo,CodePage,ArticleURL,"
    "ArticleTitle,ArticleAuthor,ArticleClass,ArticleClassLib,ArticleKeywords,ArticleIntro,"
    "ArticlePic,ArticleState,ArticleLastInfo2,ArticleVolumnURL,ArticleSubVolumnsName,"
    "ArticleChapterNameID,ArticleChapterName,ArticleChapterID,ArticleChapterURL,"
    "ArticleChapterContent,ArticleChapterContentFilter,ArticleVolumnURLFromHome) "
    "VALUES(:SiteID,:SiteName,:SiteURL,:SiteSearchURL,:SearchTypeStoryValue,:"
    "SearchTypeAuthorValue,:ArticleItemSection,:ArticleName,:ArticleID,:AuthorName,:"
    "LastArticleInfo,:CodePage,:ArticleURL,:ArticleTitle,:ArticleAuthor,:ArticleClass,:"
    "ArticleClassLib,:ArticleKeywords,:ArticleIntro,:ArticlePic,:ArticleState,:ArticleLastInfo2,"
    ":ArticleVolumnURL,:ArticleSubVolumnsName,:ArticleChapterNameID,:ArticleChapterName,:"
    "ArticleChapterID,:ArticleChapterURL,:ArticleChapterContent,:ArticleChapterContentFilter,:"
    "ArticleVolumnURLFromHome)";

}  // namespace

// ---- Sites -------------------------------------------------------------------

TDBRead TStoryDB::GetSiteRules(std::string_view siteID, TAnalyzeSiteData& rules) {
    // Reset before the read, so an Empty or Failed result leaves a blank record rather than
    // another site's rules.
    rules = {};
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read =
        impl_->Read("select * from Site where SiteID=:SiteID", {Text(":SiteID", siteID)}, rows);
    // Only when Found, and only row 0. Should several rows share the SiteID, the first one is
    // used.
    if (read) FillFields(rules, kRuleFields, rows, 0);
    return read;
}

TDBRead TStoryDB::GetSearchSites(std::vector<TSearchSiteData>& list) {
    ClearList(list);
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read = impl_->Read("select * from Site", {}, rows);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        // Appends a default record and fills it in place, one record per Site row.
        FillFields(list.emplace_back(), kSearchFields, rows, r);
    }
    return read;
}

// Unlike GetSiteRules, site is left untouched when the read is not Found. It is reset only once a
// row exists.
TDBRead TStoryDB::GetSite(std::string_view siteID, TSiteItemData& site) {
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read =
        impl_->Read("select * from Site where SiteID=:SiteID", {Text(":SiteID", siteID)}, rows);
    if (!read) return read;
    site = {};
    FillFields(site, kSiteItemFields, rows, 0);
    return read;
}

// The parameters are built before the lock is taken, since that needs no database access. The
// WHERE clause and the inserted key both bind :SiteID from site.SiteID, and siteID only decides
// between update and insert.
bool TStoryDB::SaveSite(std::string_view siteID, const TSiteItemData& site) {
    std::vector<SqlParam> params;
    for (const auto& [column, field] : kSiteItemFields) {
        params.push_back({std::string(":") + column, platform::AnsiToUtf8(site.*field)});
    }
    std::lock_guard guard(impl_->lock);
    // SiteExists takes the same lock again. The recursive_mutex lets the same thread take it a
    // second time, so the existence test and the write happen under one hold.
    const TDBRead exists = SiteExists(siteID);
    // Not knowing whether the row is there, neither statement is safe.
    if (exists.Failed()) return false;
    // Found means the row exists, so it is updated; Empty means it is missing, so it is inserted.
    return impl_->Execute(exists ? kUpdateSite : kInsertSite, params);
}

// Found when a Site row has the id, Empty when none does, Failed when the query fails.
TDBRead TStoryDB::SiteExists(std::string_view siteID) {
    std::lock_guard guard(impl_->lock);
    return impl_->HasRow("select * from Site where SiteID=:SiteID", {Text(":SiteID", siteID)});
}

// siteName is written only when the row is Found; otherwise it keeps its old value.
TDBRead TStoryDB::GetSiteName(std::string_view siteID, AnsiString& siteName) {
    std::lock_guard guard(impl_->lock);
    SqlRows rows;
    const TDBRead read =
        impl_->Read("select * from Site where SiteID=:SiteID", {Text(":SiteID", siteID)}, rows);
    if (read) siteName = Column(rows, 0, "SiteName");
    return read;
}
