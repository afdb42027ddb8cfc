// TMainForm's content views, the navigation list, the search and the
// chapter-list page of a story.

#include "shelf/MainForm.h"

#include "controls/ComponentGlobal.h"
#include "controls/SearchBox2.h"
#include "controls/SearchResultPanel.h"
#include "controls/XBookShelfListBox.h"
#include "controls/XCheckBox.h"
#include "controls/XLastReadListBox.h"
#include "controls/XSearchResultListBox.h"
#include "core/LoadingPage.h"
#include "net/StoryStatus.h"
#include "platform/Url.h"
#include "platform/ui/Browser.h"
#include "shelf/ListErrorPage.h"
#include "shelf/MainFormParts.h"
#include "shelf/VendorPages.h"
#include "shelf/dialogs/SyncForm.h"

using mainform::A;
using mainform::IsFile;
using platform::ui::Browser;

// --- views ----------------------------------------------------------------------

Browser* TMainForm::BrowserOf(TContentView view) const {
    switch (view) {
        case TContentView::ListBrowser:
            return listBrowser_.get();
        case TContentView::SearchBrowser:
            return searchBrowser_.get();
        case TContentView::BlankBrowser:
            return blankBrowser_.get();
        case TContentView::LibraryBrowser:
            return libraryBrowser_.get();
        default:
            return nullptr;
    }
}

TControl* TMainForm::ControlOf(TContentView view) const {
    switch (view) {
        case TContentView::ResultList:
            return resultList_.get();
        case TContentView::RecentList:
            return recentList_.get();
        case TContentView::OnlineShelf:
            return onlineShelf_.get();
        case TContentView::LocalShelf:
            return localShelf_.get();
        default:
            return nullptr;
    }
}

bool TMainForm::IsViewShown(TContentView view) const {
    if (Browser* browser = BrowserOf(view)) return gtk_widget_get_visible(browser->Widget());
    if (TControl* control = ControlOf(view)) return control->Visible();
    return false;
}

void TMainForm::ShowView(TContentView view) {
    const bool storyPageBack = view == TContentView::ListBrowser && !IsViewShown(view);
    current_ = view;
    LayoutViews();
    // Back in view, the story page shows what changed while it was away.
    if (storyPageBack) {
        ShowShelfStateInPage();
        ShowReadStateInPage();
    }
}

void TMainForm::PushView(TContentView view) {
    backStack_.Push(view);
    ShowView(view);
}

void TMainForm::PopView() {
    if (backStack_.Empty()) return;
    const TContentView top = backStack_.Pop();
    if (top != TContentView::None) ShowView(top);
}

void TMainForm::NavigateBrowser(Browser& browser, const std::string& target) {
    if (target.empty()) return;
    // File paths are UTF-8 here; the browser takes ANSI paths.
    if (platform::UrlScheme(target).empty())
        browser.Navigate(platform::Utf8ToAnsi(target));
    else
        browser.Navigate(target);
}

void TMainForm::ShowBrowser(TContentView view, const std::string& target) {
    ShowView(view);
    NavigateBrowser(*BrowserOf(view), target);
}

void TMainForm::FocusSearchEdit() {
    GtkWidget* edit = searchEdit_->Edit().Widget();
    // Focused as a click would: the text keeps its caret, nothing is selected.
    if (edit && !gtk_widget_has_focus(edit))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(edit));
}

void TMainForm::StopSearch() {
    search_.Stop();
    if (searchManager_) searchManager_->Stop();
}

void TMainForm::CancelStoryReader() {
    if (storyReader_) storyReader_->Cancel();
}

// --- navigation -------------------------------------------------------------------

void TMainForm::QuiraListBoxClickMainClass(const AnsiString& id) {
    FocusSearchEdit();
    StopSearch();
    CancelStoryReader();
    if (id == "RecentRead") {
        ShowRecentReads();
    } else if (id == "StoryLib") {
        ShowBrowser(TContentView::LibraryBrowser, VendorPageURL(TVendorPage::Library));
        PushView(TContentView::LibraryBrowser);
    } else if (id == "TodayHot") {
        ShowBrowser(TContentView::LibraryBrowser, VendorPageURL(TVendorPage::HotStories));
        PushView(TContentView::LibraryBrowser);
    } else if (id == "MyOnlineShelf" || id == "MyLocalShelf") {
        QuiraListBoxClickShelf(id);
    } else if (id == "SynReadHistory") {
        SynReadHistory();
    } else if (id == "LocalRead") {
        StartLocalReading();
    }
}

void TMainForm::QuiraListBoxClickShelfDetail(const AnsiString& url) {
    FocusSearchEdit();
    StopSearch();
    CancelStoryReader();
    ShowBrowser(TContentView::LibraryBrowser, url);
    PushView(TContentView::LibraryBrowser);
}

void TMainForm::ExternalBrowseBClass(int id, const AnsiString& url) {
    // Pages hand addresses in: only web pages are opened.
    if ((id == 2 || id == 3) && IsWebURL(url)) NavigateBrowser(*libraryBrowser_, url);
}

void TMainForm::ShowEmptyListPage() {
    ShowBrowser(TContentView::BlankBrowser, VendorPageURL(TVendorPage::EmptyList));
}

// --- search -----------------------------------------------------------------------

void TMainForm::SearchBtnClick(bool byAuthor) {
    CancelStoryReader();
    StopSearch();
    const TSearchPlan plan = PlanSearch(searchEdit_->Text(), TSearchBox2::Prompt(), byAuthor);
    if (storyStatus_) storyStatus_->ReportSearch(plan.Reported);
    searchResultPanel1_->SetStatusInfo(A("正在搜索..."));
    if (plan.ShowSearchPage) {
        ShowBrowser(TContentView::SearchBrowser, VendorPageURL(TVendorPage::Search));
        return;
    }
    resultList_->Clear();
    // Made on the first search and kept; it reads the site table again at
    // each search, here on this thread, so that the sites the update check
    // or the importer has put in since are searched with their rules of now.
    if (!searchManager_) {
        if (TStoryDB* db = StoryDB())
            searchManager_ = std::make_unique<TSearchStoryManager>(*db);
        else
            searchManager_ = std::make_unique<TSearchStoryManager>(std::vector<TSearchSiteData>{});
    }
    // The events of this search carry its generation, counted here across
    // every manager, to the user-interface thread, where results of an older
    // search are dropped.
    const uint64_t generation = ++searchGeneration_;
    const std::weak_ptr<Alive> weak = alive_;
    searchManager_->OnFound = [weak, generation](const SearchResultFields& found) {
        SearchResultFields fields = found;
        fields.Generation = generation;
        PostTo(weak, [fields](TMainForm& form) { form.SearchFound(fields); });
    };
    searchManager_->OnAllDone = [weak, generation](TSearchStoryManager*) {
        PostTo(weak, [generation](TMainForm& form) { form.SearchDone(generation); });
    };
    search_.Start(plan.Query, generation);
    searchManager_->Search(plan.Query.Keyword, plan.ByAuthor);
    if (IsFile(LoadingPageFile())) ShowBrowser(TContentView::SearchBrowser, LoadingPageFile());
}

void TMainForm::SearchEditClickEx() {
    SearchBtnClick();
}

void TMainForm::HotStoryPanelClickEx(const AnsiString&, const AnsiString& searchWords) {
    searchEdit_->SetText(searchWords);
    SearchBtnClick();
}

void TMainForm::ResultRead(const AnsiString& siteID, const AnsiString& storyID) {
    OpenStoryList(siteID, storyID);
}

void TMainForm::ExternalSearch(const AnsiString& storyName, int searchType) {
    searchEdit_->SetText(storyName);
    if (searchType != 0)
        authorRadioButton_->SetChecked(true);
    else
        storyNameRadioButton_->SetChecked(true);
    SearchBtnClick(searchType != 0);
}

void TMainForm::SearchFromOutside(const AnsiString& text) {
    ShowMainWindow();
    searchEdit_->SetText(text);
    SearchBtnClick();
}

AnsiString TMainForm::ExternalGetSearchWords() const {
    return searchManager_ ? searchManager_->Keyword() : AnsiString();
}

void TMainForm::SearchFound(const SearchResultFields& fields) {
    if (!search_.IsCurrent(fields.Generation) || fields.ArticleID.empty()) return;
    if (search_.TakeFirstResult()) PushView(TContentView::ResultList);
    if (search_.Accept(fields)) {
        resultList_->AddResult(fields.SiteName, fields.SiteID, fields.StoryName, fields.ArticleID,
                               fields.LastChapter, fields.Author, fields.Tag, 0);
        resultList_->Invalidate();
    }
    searchResultPanel1_->SetStatusInfo(platform::Utf8ToAnsi(
        "正在搜索中，当前找到小说" + std::to_string(resultList_->Count()) + "本！"));
    ShowView(TContentView::ResultList);
}

void TMainForm::SearchDone(uint64_t generation) {
    if (!search_.IsCurrent(generation)) return;
    // The query stays for the page below; no result is taken any more.
    search_.Stop();
    if (resultList_->Count() > 0) {
        searchResultPanel1_->SetStatusInfo(platform::Utf8ToAnsi(
            "搜索完成，共找到小说" + std::to_string(resultList_->Count()) + "本！"));
        ShowView(TContentView::ResultList);
    } else {
        // The search page covers the status line: it says itself what came
        // of the search.
        const TSearchQuery& query = search_.Query();
        const AnsiString words =
            query.FilterActive ? query.Keyword + "+" + query.AuthorFilter : query.Keyword;
        const bool noSites = !searchManager_ || searchManager_->Sites().empty();
        ShowBrowser(
            TContentView::SearchBrowser,
            noSites ? SearchWithoutSitesURL() : SearchNothingFoundURL(platform::AnsiToUtf8(words)));
        searchResultPanel1_->SetStatusInfo(A("搜索完成，没有找到您要的小说！"));
    }
}

// --- a story's chapter list ---------------------------------------------------------

void TMainForm::OpenStoryList(const AnsiString& siteID, const AnsiString& storyID) {
    StopSearch();
    if (IsFile(LoadingPageFile())) NavigateListBrowser(LoadingPageFile());
    PushView(TContentView::ListBrowser);
    // The running read ends before the ticket moves on: whatever it reported
    // before is still queued under the old ticket and dropped.
    CancelStoryReader();
    ++alive_->storyTicket;
    storyListFor_ = {siteID, storyID};
    storyReader_->UpdateStory(siteID, storyID, 0);
}

void TMainForm::StoryListReady(uint64_t ticket, const std::string& path) {
    if (ticket != alive_->storyTicket) return;
    listPagePath_ = path;
    RefreshRecentNav();
    RefillRecentList();
    NavigateListBrowser(path, storyListFor_.first, storyListFor_.second);
}

void TMainForm::StoryListFailed(uint64_t ticket, const AnsiString& siteID,
                                const AnsiString& storyID) {
    if (ticket != alive_->storyTicket) return;
    ShowListError(siteID, storyID);
}

void TMainForm::ShowListError(const AnsiString& siteID, const AnsiString& storyID) {
    std::string templateText;
    for (const std::string& line : listErrorLines_) {
        if (!templateText.empty()) templateText += "\r\n";
        templateText += line;
    }
    const std::string page =
        FillListErrorPage(templateText, ListErrorFields(StoryDB(), siteID, storyID));
    // Shown only once this story's page is written: an older page's buttons
    // would act on another story.
    const std::string path = ListErrorPagePath();
    if (!WriteListErrorPage(path, page)) return;
    NavigateListBrowser(path);
    ShowView(TContentView::ListBrowser);
}

// --- the story page --------------------------------------------------------------------

void TMainForm::NavigateListBrowser(const std::string& target, const AnsiString& siteID,
                                    const AnsiString& storyID) {
    if (target.empty()) return;
    if (siteID.empty() && storyID.empty())
        pageStory_.reset();
    else
        pageStory_.emplace(siteID, storyID);
    NavigateBrowser(*listBrowser_, target);
}

bool TMainForm::ShowsStoryPage(const AnsiString& siteID, const AnsiString& storyID) const {
    return pageStory_ && pageStory_->first == siteID && pageStory_->second == storyID;
}

// Both tell the page through its own functions, which a page of another
// story (one this page replaced meanwhile) ignores. A read that failed
// leaves the page as it is.
void TMainForm::ShowShelfStateInPage() {
    TStoryDB* db = StoryDB();
    if (!pageStory_ || !db) return;
    const auto& [siteID, storyID] = *pageStory_;
    const TDBRead onShelf = db->IsInOnlineShelf(siteID, storyID);
    if (onShelf.Failed()) return;
    listBrowser_->CallFunction("ShowShelfState", {onShelf.Found(), siteID, storyID});
}

void TMainForm::ShowReadStateInPage() {
    TStoryDB* db = StoryDB();
    if (!pageStory_ || !db) return;
    const auto& [siteID, storyID] = *pageStory_;
    TReadHistoryData position;
    if (db->GetReadPosition(siteID, storyID, position).Failed()) return;
    listBrowser_->CallFunction("ShowReadState", {position.ReadChapter, siteID, storyID});
}

void TMainForm::ReadPlaceChanged(const AnsiString& siteID, const AnsiString& storyID) {
    // The record only names the story: the place is the database's.
    if (ShowsStoryPage(siteID, storyID)) ShowReadStateInPage();
}
