// TMainForm's followed stories, the online and local shelves and the recent
// reads.

#include "shelf/MainForm.h"

#include "controls/PopupForm.h"
#include "controls/QuiraListBox.h"
#include "controls/SearchBox2.h"
#include "controls/XBookShelfListBox.h"
#include "controls/XLastReadListBox.h"
#include "net/StoryConcern.h"
#include "platform/ui/Timer.h"
#include "shelf/MainFormParts.h"
#include "shelf/ShelfHelpers.h"
#include "shelf/dialogs/CacheForm.h"

using mainform::IsFile;

// --- followed stories ------------------------------------------------------------------------

void TMainForm::UpdateTimerTimer() {
    // The timer's first tick comes a second after start; here it is stopped, set to 1800000 ms
    // (thirty minutes) and re-enabled at the end, so each later check counts from this tick.
    updateTimer_->SetEnabled(false);
    updateTimer_->SetInterval(1800000);
    // A check still running keeps its notices: this tick is skipped rather
    // than clearing them under it.
    if (!concern_) {
        // Notices are cleared only when a new check begins, so the pop-up holds just this round's
        // updates.
        popup_->ClearNotifies();
        concern_ = std::make_unique<TStoryConcern>();
        // Both run on the check's workers; notices travel to the pop-up as
        // copies, and the end follows them through the same queue.
        const TPopupNotifier notifier = popup_->Notifier();
        // The notifier is copied into the closure, so the worker never touches the pop-up object
        // or the form directly.
        concern_->OnUpdate = [notifier](TStoryConcern*, const AnsiString& siteID,
                                        const AnsiString& articleID) {
            StoryUpdated(notifier, siteID, articleID);
        };
        // The completion holds the Alive record, not the window, so an end that arrives after the
        // form is gone is not run against it.
        const std::weak_ptr<Alive> weak = alive_;
        concern_->OnComplete = [weak](TStoryConcern*) {
            PostTo(weak, [](TMainForm& form) { form.ConcernComplete(); });
        };
        // concern_ stays set until ConcernComplete resets it, and while it is set every later tick
        // skips the check.
        concern_->Start();
    }
    updateTimer_->SetEnabled(true);
}

void TMainForm::StoryUpdated(const TPopupNotifier& notifier, const AnsiString& siteID,
                             const AnsiString& articleID) {
    AnsiString title, author, latest;
    if (TStoryDB* db = StoryDB()) db->GetArticleSummary(siteID, articleID, title, author, latest);
    // A story that is not found in the database, or has an empty title, gives no notice.
    if (!title.empty()) notifier.AddNotify(siteID, articleID, title, author, latest);
}

void TMainForm::ConcernComplete() {
    // The finished check is freed here, on the user-interface thread.
    concern_.reset();
    // The pop-up opens on its own only when this check left notices and the automatic notify
    // setting is on.
    if (popup_->HasNotify() && ReadAutoNotify()) popup_->ShowNotify();
}

void TMainForm::PopupRead(const AnsiString& siteID, const AnsiString& storyID) {
    // The window comes back from the tray first, so the chapter list opens where it can be seen.
    ShowMainWindow();
    BookRead(siteID, storyID);
}

// --- shelves -----------------------------------------------------------------------------

void TMainForm::QuiraListBoxClickShelf(const AnsiString& id) {
    // The search and any story read stop even for an id that is neither shelf and returns below.
    FocusSearchEdit();
    StopSearch();
    CancelStoryReader();
    const bool online = id == "MyOnlineShelf";
    if (!online && id != "MyLocalShelf") return;
    TXBookShelfListBox& list = online ? *onlineShelf_ : *localShelf_;
    const TContentView view = online ? TContentView::OnlineShelf : TContentView::LocalShelf;
    // The list is rebuilt from the database on every click; with no database it stays empty.
    list.Clear();
    std::vector<TBookListData> books;
    if (TStoryDB* db = StoryDB()) db->GetShelf(books, online ? kShelfOnline : kShelfLocal);
    for (const TBookListData& book : books) {
        list.AddBook(book.SiteID, book.ArticleID, book.SiteName, book.ArticleTitle,
                     book.ArticleAuthor, book.LastArticleInfo, book.ArticleState, book.UpdateTime,
                     book.IsConcern, CoverPath(book.FolderName), book.ArticleClassID,
                     book.HaveUpdate);
    }
    // An empty shelf is not pushed as a view; the blank page is shown in its place.
    if (list.Count() > 0)
        PushView(view);
    else
        ShowEmptyListPage();
}

void TMainForm::BookRead(const AnsiString& siteID, const AnsiString& storyID) {
    // Opening a story clears its update mark before the chapter list is read.
    if (TStoryDB* db = StoryDB()) db->SetHaveUpdate(siteID, storyID, false);
    OpenStoryList(siteID, storyID);
}

void TMainForm::LocalShelfRead(const AnsiString& siteID, const AnsiString& storyID) {
    TStoryDB* db = StoryDB();
    AnsiString folderName;
    if (db) {
        db->SetHaveUpdate(siteID, storyID, false);
        db->GetFolderName(siteID, storyID, folderName);
    }
    const std::string path = ListPagePath(folderName);
    // The saved chapter page is used only when the folder name is known and the file exists;
    // otherwise the list is read again as in BookRead.
    if (!folderName.empty() && IsFile(path)) {
        NavigateListBrowser(path, siteID, storyID);
        PushView(TContentView::ListBrowser);
    } else {
        OpenStoryList(siteID, storyID);
    }
}

void TMainForm::OnlineShelfDelete(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) {
        // Leaving the online shelf also drops the story's read history, so the recent entries are
        // rebuilt after it.
        db->SetInOnlineShelf(siteID, storyID, false);
        db->DeleteReadHistory(siteID, storyID);
    }
    RefreshRecentNav();
    // This checks the shelf list as it stands; when it holds nothing, the blank page replaces it.
    if (onlineShelf_->Count() == 0) ShowEmptyListPage();
}

void TMainForm::LocalShelfDelete(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) db->SetInLocalShelf(siteID, storyID, false);
    if (localShelf_->Count() == 0) ShowEmptyListPage();
}

void TMainForm::RecentDelete(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) {
        db->DeleteReadHistory(siteID, storyID);
        // Only a story known to be on no shelf goes; a read that failed keeps it.
        if (db->GetShelfFlags(siteID, storyID) == TDBRead::Status::Empty)
            db->DeleteArticle(siteID, storyID);
    }
    RefreshRecentNav();
    if (recentList_->Count() == 0) ShowEmptyListPage();
}

void TMainForm::FollowStory(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) db->SetFollowed(siteID, storyID, true);
}

void TMainForm::UnfollowStory(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) db->SetFollowed(siteID, storyID, false);
}

void TMainForm::SearchStoryAgain(const AnsiString& siteID, const AnsiString& storyID) {
    AnsiString title;
    if (TStoryDB* db = StoryDB()) db->GetArticleTitle(siteID, storyID, title);
    searchEdit_->SetText(title);
    // An empty or missing title leaves the box empty, and SearchBtnClick plans from that text.
    SearchBtnClick();
}

void TMainForm::ExternalStartRead2(const AnsiString& siteID, const AnsiString& storyID) {
    BookRead(siteID, storyID);
}

void TMainForm::ExternalAddShelf(const AnsiString& siteID, const AnsiString& storyID) {
    if (TStoryDB* db = StoryDB()) {
        // The update time is set along with the shelf flag.
        db->SetInOnlineShelf(siteID, storyID, true);
        db->SetUpdateTime(siteID, storyID);
    }
    // The page that asked shows the story filed.
    if (ShowsStoryPage(siteID, storyID)) ShowShelfStateInPage();
}

// --- recent reads ---------------------------------------------------------------------------

void TMainForm::FillRecentList() {
    // Rows are appended without clearing; RefillRecentList clears the list first. Every row is
    // passed false for its followed flag.
    std::vector<TReadHistoryListData> history;
    if (TStoryDB* db = StoryDB()) db->GetReadHistory(history);
    for (const TReadHistoryListData& read : history) {
        recentList_->AddBook(read.SiteID, read.StoryID, read.SiteName, read.ArticleTitle,
                             read.ArticleAuthor, read.LastArticleInfo, read.ArticleState,
                             read.ReadTime, false, CoverPath(read.FolderName), read.ArticleClassID);
    }
}

void TMainForm::RefillRecentList() {
    recentList_->Clear();
    FillRecentList();
}

void TMainForm::RefreshRecentNav() {
    // Nothing is done while the navigation list has no recent-read entry.
    if (!recentReadEntry_) return;
    quiraListBox_->ClearSubClasses(recentReadEntry_);
    std::vector<TReadHistoryListData> history;
    if (TStoryDB* db = StoryDB()) db->GetReadHistory(history);
    for (const TReadHistoryListData& read : history) {
        const AnsiString caption = RecentNavCaption(read.ArticleTitle);
        // A read whose caption comes out empty gets no row; the story id is passed both as the
        // row's key and as its story.
        if (!caption.empty())
            quiraListBox_->AddSubClass(recentReadEntry_, caption, read.StoryID, read.SiteID,
                                       read.StoryID);
    }
    quiraListBox_->Invalidate();
}

void TMainForm::ShowRecentReads() {
    RefillRecentList();
    if (recentList_->Count() == 0) {
        ShowEmptyListPage();
    } else {
        PushView(TContentView::RecentList);
    }
}

void TMainForm::QuiraListBoxClickRecentRead(const AnsiString& siteID, const AnsiString& storyID) {
    FocusSearchEdit();
    StopSearch();
    CancelStoryReader();
    // Half a second's pause, as a one-shot timer: the loop keeps running. A
    // second click within it reads the story clicked last.
    recentReadPending_ = {siteID, storyID};
    if (!recentReadTimer_) {
        recentReadTimer_ = std::make_unique<platform::ui::Timer>(500, [this] {
            recentReadTimer_->SetEnabled(false);
            // The pair is read when the timer fires, so it is always the last click's story.
            const auto [site, story] = recentReadPending_;
            BookRead(site, story);
        });
    }
    // Each click restarts the half second: clicks 300 ms apart open only the second one, 500 ms
    // after it.
    recentReadTimer_->Restart();
}

void TMainForm::QuiraListBoxDeleteRecentRead(const AnsiString& siteID, const AnsiString& storyID) {
    FocusSearchEdit();
    // Only the navigation entries are rebuilt here; recentList_ keeps its rows until it is
    // refilled.
    if (TStoryDB* db = StoryDB()) db->DeleteReadHistory(siteID, storyID);
    RefreshRecentNav();
}
