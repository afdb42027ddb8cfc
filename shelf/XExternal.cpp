/*
 * Exposes a scripting object to web pages through the UI bridge, and to other programs through the
 * program channel. Invoke looks a member up by name in kMembers and calls its handler. Queries and
 * database changes run at once and answer with a value. Most actions answer empty first and run
 * afterwards through Later. Actions either raise an optional On* callback, reach the main window
 * through one shared set of actions, or start and signal the reader process through OpenReader.
 * Objects must come from Create, because Later keeps only a weak pointer to them.
 */
#include "shelf/XExternal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/Folders.h"
#include "core/StoryDB.h"
#include "exchange/XDataShare.h"
#include "exchange/XExternalClient.h"
#include "platform/ProgramChannel.h"
#include "platform/Shell.h"
#include "platform/Url.h"
#include "shelf/ReaderStarter.h"
#include "shelf/dialogs/LoginTexts.h"

using platform::ui::BridgeMember;
using platform::ui::BridgeReply;
using platform::ui::BridgeValue;
using platform::ui::CallKind;
using platform::ui::MemberKind;

namespace {

using Args = std::vector<BridgeValue>;
using Handler = BridgeReply (*)(TXExternal& self, CallKind kind, const Args& args);

AnsiString Text(const Args& args, std::size_t index) {
    return platform::ui::ArgText(args, index);
}

// A long argument narrowed to int without wrapping: 2^32 must stay non-zero.
int Int(const Args& args, std::size_t index) {
    // For example, 4294967296 becomes 2147483647 and -5000000000 becomes the int minimum; values
    // already in range pass unchanged.
    const long long value = platform::ui::ArgLong(args, index);
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// A reply with a value and no follow-up action: nothing runs after the page gets its answer.
BridgeReply Value(BridgeValue value) {
    return BridgeReply{std::move(value), nullptr};
}

// The page gets its (empty) answer first; the action runs afterwards, while
// the object still exists. A failure then has no call left to fail: it ends
// the action, never the program's loop.
template <class Action>
BridgeReply Later(TXExternal& self, Action action) {
    // The follow-up holds a weak pointer, so a queued action never keeps the object alive.
    return BridgeReply{std::monostate{},
                       [weak = self.weak_from_this(), action = std::move(action)] {
                           // If the object was destroyed between the answer and the run, the
                           // action is dropped without a call.
                           const auto alive = weak.lock();
                           if (!alive) return;
                           // Only exceptions derived from std::exception are swallowed here.
                           try {
                               action(*alive);
                           } catch (const std::exception&) {
                           }
                       }};
}

// A member that raises a story event: both identities travel as texts.
template <void (TXExternal::*Member)(const AnsiString&, const AnsiString&)>
BridgeReply StoryLater(TXExternal& self, CallKind, const Args& args) {
    // Both arguments are converted and captured by value when the call arrives, because the
    // argument list is gone by the time the action runs.
    return Later(self, [site = Text(args, 0), story = Text(args, 1)](TXExternal& x) {
        (x.*Member)(site, story);
    });
}

// For members without arguments; whatever the page passes is ignored.
template <void (TXExternal::*Member)()>
BridgeReply NotifyLater(TXExternal& self, CallKind, const Args&) {
    return Later(self, [](TXExternal& x) { (x.*Member)(); });
}

// Runs at once because the page needs the answer; the long result is widened to long long to make
// a bridge value.
template <long (TXExternal::*Member)(const AnsiString&, const AnsiString&) const>
BridgeReply StoryFlag(TXExternal& self, CallKind, const Args& args) {
    return Value(static_cast<long long>((self.*Member)(Text(args, 0), Text(args, 1))));
}

// An empty reply with no action: NextPage, PreviousPage and GetProgress accept calls and change
// nothing.
BridgeReply Nothing(TXExternal&, CallKind, const Args&) {
    return {};
}

// One row per bridge member: what Members publishes and what Invoke calls.
struct MemberEntry {
    const char* name;
    // Members and Invoke match members by name, never by this number.
    int dispid;
    // A Property handler sees whether the call is a read or a write; Method handlers ignore the
    // kind.
    MemberKind kind;
    // Pages of the vendor's service may call it: it only searches,
    // navigates, reads a flag or logs in.
    bool servicePages;
    // Called by Invoke with the object, the call kind and the page's arguments.
    Handler handler;
};

// In the order of the dispatch numbers.
const std::array<MemberEntry, 30> kMembers = {{
    {"NextPage", 201, MemberKind::Method, false, Nothing},
    {"PreviousPage", 202, MemberKind::Method, false, Nothing},
    {"Browser", 203, MemberKind::Method, false,
     [](TXExternal& self, CallKind, const Args& args) {
         // The chapter is passed on, so OpenReader gets a chapter with ContinueRead 0.
         return Later(self, [site = Text(args, 0), story = Text(args, 1), chapter = Text(args, 2)](
                                TXExternal& x) { x.Browser(site, story, chapter); });
     }},
    {"StartRead", 204, MemberKind::Method, false, StoryLater<&TXExternal::StartRead>},
    {"Search", 205, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args& args) {
         // The search type goes through Int, so an out-of-range number is clamped, not wrapped.
         return Later(self, [name = Text(args, 0), type = Int(args, 1)](TXExternal& x) {
             x.Search(name, type);
         });
     }},
    {"StartDownLoad", 206, MemberKind::Method, false, StoryLater<&TXExternal::StartDownLoad>},
    {"GetProgress", 207, MemberKind::Method, false, Nothing},
    {"Progress", 208, MemberKind::Property, false,
     [](TXExternal&, CallKind kind, const Args&) {
         // Reads 0; a new value is taken and forgotten.
         return kind == CallKind::Get ? Value(0LL) : BridgeReply{};
     }},
    {"SearchEx", 209, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args& args) {
         return Later(self, [name = Text(args, 0), author = Text(args, 1)](TXExternal& x) {
             x.SearchEx(name, author);
         });
     }},
    {"BrowseBClass", 210, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args& args) {
         return Later(self, [id = Int(args, 0), url = Text(args, 1)](TXExternal& x) {
             x.BrowseBClass(id, url);
         });
     }},
    {"SearchPage", 211, MemberKind::Method, true, NotifyLater<&TXExternal::SearchPage>},
    {"ConcernInfo", 212, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args&) {
         // Read at once from the database.
         std::vector<AnsiString> info = self.ConcernInfo();
         // No followed story: no value at all, not an empty list.
         return info.empty() ? BridgeReply{} : Value(std::move(info));
     }},
    {"ConcernPage", 213, MemberKind::Method, true, NotifyLater<&TXExternal::ConcernPage>},
    {"StartRead2", 214, MemberKind::Method, false, StoryLater<&TXExternal::StartRead2>},
    {"IsAddShelf", 215, MemberKind::Method, true, StoryFlag<&TXExternal::IsAddShelf>},
    {"IsConcern", 216, MemberKind::Method, true, StoryFlag<&TXExternal::IsConcern>},
    {"AddShelf", 217, MemberKind::Method, false, StoryLater<&TXExternal::AddShelf>},
    {"MoveShelf", 218, MemberKind::Method, false, StoryLater<&TXExternal::MoveShelf>},
    {"AddConcern", 219, MemberKind::Method, false, StoryLater<&TXExternal::AddConcern>},
    {"ExportBook", 220, MemberKind::Method, false, StoryLater<&TXExternal::ExportBook>},
    {"CancelConcern", 221, MemberKind::Method, false, StoryLater<&TXExternal::CancelConcern>},
    {"IsRead", 222, MemberKind::Method, true, StoryFlag<&TXExternal::IsRead>},
    {"BackPrevious", 223, MemberKind::Method, true, NotifyLater<&TXExternal::BackPrevious>},
    {"DeleteErrorBook", 224, MemberKind::Method, false,
     [](TXExternal& self, CallKind, const Args& args) {
         // A database change the page may look at right after: done at once.
         self.DeleteErrorBook(Text(args, 0), Text(args, 1));
         // Answers only after the shelf flag is cleared, so a following IsAddShelf already reads
         // 0.
         return BridgeReply{};
     }},
    {"GetSearchWords", 225, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args&) { return Value(self.GetSearchWords()); }},
    {"SyncBook", 226, MemberKind::Method, false, StoryLater<&TXExternal::SyncBook>},
    {"IsInLocalShelf", 227, MemberKind::Method, true, StoryFlag<&TXExternal::IsInLocalShelf>},
    {"LastReadInfo", 228, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args& args) {
         // An empty text when no read position is recorded.
         return Value(self.LastReadInfo(Text(args, 0), Text(args, 1)));
     }},
    {"LoginUC", 229, MemberKind::Method, true,
     [](TXExternal& self, CallKind, const Args& args) {
         // The page receives 1 when the login texts were stored and 0 when storing threw.
         return Value(static_cast<long long>(
             self.LoginUC(Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3))));
     }},
    {"SynReadHistory", 230, MemberKind::Method, true, NotifyLater<&TXExternal::SynReadHistory>},
}};

// A function-local static: one set of actions shared by every TXExternal, including the
// short-lived objects made for channel requests.
TXExternal::TMainWindowActions& MainWindowActions() {
    static TXExternal::TMainWindowActions actions;
    return actions;
}

// The scheme is compared exactly as UrlScheme returns it: anything but http or https, or no
// scheme, gives false.
bool IsWebAddress(const AnsiString& url) {
    const std::string scheme = platform::UrlScheme(url);
    return scheme == "http" || scheme == "https";
}

// A field of a ConcernInfo element: in double quotes, with what would end or
// bend the quoted text escaped. The escaping works on whole characters (a
// double-byte character may end in the byte of a backslash).
AnsiString QuotedField(const AnsiString& text) {
    const std::string utf8 = platform::AnsiToUtf8(text);
    std::string quoted = "\"";
    for (const char c : utf8) {
        // The checks below use the unsigned byte: a signed char would make UTF-8 bytes negative,
        // and they would fall under 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[7];
                    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return platform::Utf8ToAnsi(quoted);
}

}  // namespace

// The object is made through make_shared and so is owned by a shared_ptr, which weak_from_this in
// Later needs.
std::shared_ptr<TXExternal> TXExternal::Create() {
    return std::make_shared<TXExternal>(Key{});
}

// Replaces the whole set; an action left empty is checked for by its caller and then skipped.
void TXExternal::SetMainWindowActions(TMainWindowActions actions) {
    MainWindowActions() = std::move(actions);
}

// Returns true for every kXExternalCall message, even one that is not acted on because of another
// member number or a text count other than two; returns false for any other message.
bool TXExternal::DispatchChannelRequest(const platform::ChannelMessage& message) {
    if (message.message != kXExternalCall) return false;
    // Other programs only ever search through this object.
    if (message.wparam == kDispidSearchEx && message.texts.size() == 2) {
        // A fresh object has no On* callbacks, so SearchEx falls back to the main window's Search
        // action.
        const auto external = Create();
        external->SearchEx(platform::Utf8ToAnsi(message.texts[0]),
                           platform::Utf8ToAnsi(message.texts[1]));
    }
    return true;
}

// One entry per table row, in table order: name, kind and whether service pages may call it.
std::vector<BridgeMember> TXExternal::Members() const {
    std::vector<BridgeMember> members;
    members.reserve(kMembers.size());
    for (const auto& entry : kMembers)
        members.push_back({entry.name, entry.kind, entry.servicePages});
    return members;
}

// A linear, case-sensitive match on the name; an unknown name throws BridgeError for the bridge to
// report to the page.
BridgeReply TXExternal::Invoke(const std::string& member, CallKind kind, const Args& args) {
    for (const auto& entry : kMembers) {
        if (member == entry.name) return entry.handler(*this, kind, args);
    }
    throw platform::ui::BridgeError("Object doesn't support this property or method: " + member);
}

void TXExternal::Browser(const AnsiString& SiteID, const AnsiString& StoryID,
                         const AnsiString& ChapterID) {
    OpenReader(SiteID, StoryID, 0, ChapterID);
}

// ContinueRead is 1 and no chapter is named, unlike Browser.
void TXExternal::StartRead(const AnsiString& SiteID, const AnsiString& StoryID) {
    OpenReader(SiteID, StoryID, 1, "");
}

void TXExternal::Search(const AnsiString& StoryName, int SearchType) {
    // Each On* forwarder does nothing while its callback is unset.
    if (OnSearch) OnSearch(this, StoryName, SearchType);
}

void TXExternal::StartDownLoad(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnStartDownLoad) OnStartDownLoad(this, SiteID, StoryID);
}

// For example, StoryName "Tide" and Author "Wren" give the text "Tide+Wren", searched with type 0.
void TXExternal::SearchEx(const AnsiString& StoryName, const AnsiString& Author) {
    // The plus sign makes the search take Author as its author filter.
    const AnsiString text = StoryName + "+" + Author;
    // An object whose owner set OnSearch raises it and does not also use the main window action.
    if (OnSearch) {
        OnSearch(this, text, 0);
        return;
    }
    // Everything is caught, because a channel request has no caller to report to.
    try {
        if (const auto& search = MainWindowActions().Search) search(text);
    } catch (...) {
        // Another program's request: a failure here is nobody's to hear.
    }
}

void TXExternal::BrowseBClass(int ID, const AnsiString& URL) {
    // Pages ask for library pages; nothing but a web address is followed.
    if (OnBrowseBClass && IsWebAddress(URL)) OnBrowseBClass(this, ID, URL);
}

void TXExternal::SearchPage() {
    if (OnSearchPage) OnSearchPage(this);
}

// With no database the list stays empty, and the ConcernInfo handler then answers with no value.
std::vector<AnsiString> TXExternal::ConcernInfo() const {
    std::vector<AnsiString> info;
    TStoryDB* db = StoryDB();
    if (!db) return info;
    std::vector<TBookListData> followed;
    // The followed stories are asked for with 10 as the limit argument.
    db->GetFollowed(followed, 10);
    for (const auto& story : followed) {
        info.push_back(ConcernText(story.SiteID, story.ArticleID, story.ArticleAuthor,
                                   story.ArticleTitle, story.LastArticleInfo, story.UpdateTime,
                                   story.HaveUpdate));
    }
    return info;
}

// Builds seven quoted fields separated by commas: SiteID "3", ArticleID "42", …, and an update
// give "3","42",…,"-1".
AnsiString TXExternal::ConcernText(const AnsiString& SiteID, const AnsiString& ArticleID,
                                   const AnsiString& ArticleAuthor, const AnsiString& ArticleTitle,
                                   const AnsiString& LastArticleInfo, const AnsiString& UpdateTime,
                                   bool HaveUpdate) {
    AnsiString text;
    for (const AnsiString* field :
         {&SiteID, &ArticleID, &ArticleAuthor, &ArticleTitle, &LastArticleInfo, &UpdateTime}) {
        text += QuotedField(*field) + ",";
    }
    // True is written as -1, as a Boolean turned into a number reads.
    return text + QuotedField(HaveUpdate ? "-1" : "0");
}

void TXExternal::ConcernPage() {
    if (OnConcernPage) OnConcernPage(this);
}

void TXExternal::StartRead2(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnStartRead2) OnStartRead2(this, SiteID, StoryID);
}

// Gives 1 or 0; a missing database reads as 0.
long TXExternal::IsAddShelf(const AnsiString& SiteID, const AnsiString& StoryID) const {
    TStoryDB* db = StoryDB();
    return db && db->IsInOnlineShelf(SiteID, StoryID) ? 1 : 0;
}

long TXExternal::IsConcern(const AnsiString& SiteID, const AnsiString& StoryID) const {
    TStoryDB* db = StoryDB();
    return db && db->IsFollowed(SiteID, StoryID) ? 1 : 0;
}

void TXExternal::AddShelf(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnAddShelf) OnAddShelf(this, SiteID, StoryID);
}

void TXExternal::MoveShelf(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnMoveShelf) OnMoveShelf(this, SiteID, StoryID);
}

void TXExternal::AddConcern(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnAddConcern) OnAddConcern(this, SiteID, StoryID);
}

void TXExternal::ExportBook(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnExportBook) OnExportBook(this, SiteID, StoryID);
}

void TXExternal::CancelConcern(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnCancelConcern) OnCancelConcern(this, SiteID, StoryID);
}

// Goes by the recorded chapter text, so a stored position with an empty ReadChapter counts as
// unread.
long TXExternal::IsRead(const AnsiString& SiteID, const AnsiString& StoryID) const {
    return LastReadInfo(SiteID, StoryID).empty() ? 0 : 1;
}

void TXExternal::BackPrevious() {
    if (OnBackPrevious) OnBackPrevious(this);
}

// Clears the online-shelf flag; without a database nothing changes.
void TXExternal::DeleteErrorBook(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (TStoryDB* db = StoryDB()) db->SetInOnlineShelf(SiteID, StoryID, false);
}

// The callback fills the text by reference; with no callback the answer is empty.
AnsiString TXExternal::GetSearchWords() {
    AnsiString text;
    if (OnGetSearchWords) OnGetSearchWords(this, text);
    return text;
}

void TXExternal::SyncBook(const AnsiString& SiteID, const AnsiString& StoryID) {
    if (OnSyncBook) OnSyncBook(this, SiteID, StoryID);
}

long TXExternal::IsInLocalShelf(const AnsiString& SiteID, const AnsiString& StoryID) const {
    TStoryDB* db = StoryDB();
    return db && db->IsInLocalShelf(SiteID, StoryID) ? 1 : 0;
}

AnsiString TXExternal::LastReadInfo(const AnsiString& SiteID, const AnsiString& StoryID) const {
    TStoryDB* db = StoryDB();
    TReadHistoryData position;
    // Any failure gives empty text: no database, or no position stored.
    if (!db || !db->GetReadPosition(SiteID, StoryID, position)) return {};
    return position.ReadChapter;
}

// Single quotes are removed from each text, so "O'Neil" is stored as "ONeil"; the result is 1
// unless building or storing the texts throws.
long TXExternal::LoginUC(const AnsiString& TOLV_USERNAME, const AnsiString& TOLV_LOGINKEY,
                         const AnsiString& TOLV_USERID, const AnsiString& TOLV_FDID) {
    try {
        auto plain = [](AnsiString text) {
            std::erase(text, '\'');
            return text;
        };
        SetLoginTexts(TLoginTexts{plain(TOLV_USERNAME), plain(TOLV_LOGINKEY), plain(TOLV_USERID),
                                  plain(TOLV_FDID)});
        return 1;
    } catch (...) {
        return 0;
    }
}

void TXExternal::SynReadHistory() {
    // Nothing happens until the main window has supplied ShowSynForm.
    if (const auto& show = MainWindowActions().ShowSynForm) show();
}

// The request is written before any message is sent, so the reader is never told before the
// request is there.
void TXExternal::OpenReader(const AnsiString& SiteID, const AnsiString& StoryID,
                            unsigned char ContinueRead, const AnsiString& ChapterID) {
    // The block stays mapped after this object goes, until the reader has
    // read it (the process keeps its mapping).
    TXDataShare().WriteRequest(SiteID, StoryID, ChapterID, ContinueRead);
    // A reader that runs takes the request from the message a second start
    // would hand it; telling it here saves starting that second process.
    // Whether a start succeeded is not asked: a reader that runs already
    // takes the request from the message below.
    const bool told = ReaderRunning() && platform::ProgramChannel::PostToClass(
                                             kReaderWindowClass, {platform::kWmUser + 100, 0, 0});
    // Starts the reader with "-read" when none runs or the post did not go through.
    if (!told) platform::StartProgram(ProgramFolder() + std::string(kReaderProgramName), {"-read"});
    // Sent in every case, started or already running.
    NotifyReader();
}

// Posts the second notice to the reader window class; it does not wait for an answer and does not
// report a failure.
void TXExternal::NotifyReader() {
    platform::ProgramChannel::PostToClass(kReaderWindowClass, {platform::kWmUser + 2, 0, 0});
}
