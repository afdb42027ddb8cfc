#include "net/StoryDownLoad.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "core/ChapterFiles.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"

namespace {

// The names of the files in a folder, read once; none when it cannot be read
// (every chapter is then fetched, and a run counts them missing).
std::unordered_set<std::string> FileNames(const std::string& folder) {
    return FolderEntryNames(folder).value_or(std::unordered_set<std::string>());
}

bool PublishedFile(const std::string& path) {
    return ReadChapterFileState(path) == ChapterFileState::Published;
}

// The record behind StoriesHeld; a story held by two downloads is in it twice.
struct HeldRecord {
    std::mutex mutex;
    std::multiset<TStoryDownLoad::StoryKey> stories;
};

HeldRecord& Held() {
    static HeldRecord record;
    return record;
}

}  // namespace

// ---- The stories held ------------------------------------------------------------

TStoryDownLoad::HeldStory::HeldStory(StoryKey story) : story_(std::move(story)) {
    const std::lock_guard lock(Held().mutex);
    Held().stories.insert(story_);
}

TStoryDownLoad::HeldStory::~HeldStory() {
    const std::lock_guard lock(Held().mutex);
    const auto at = Held().stories.find(story_);
    if (at != Held().stories.end()) Held().stories.erase(at);
}

std::vector<TStoryDownLoad::StoryKey> TStoryDownLoad::StoriesHeld() {
    const std::lock_guard lock(Held().mutex);
    return {Held().stories.begin(), Held().stories.end()};
}

// ---- The lock --------------------------------------------------------------------

void TStoryDownLoad::ClosingLock::lock() {
    std::unique_lock guard(mutex_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    free_.wait(guard, [&] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
}

bool TStoryDownLoad::ClosingLock::LockUnlessClosing() {
    std::unique_lock guard(mutex_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    free_.wait(guard, [&] { return depth_ == 0 || closing_; });
    if (closing_) return false;
    owner_ = me;
    depth_ = 1;
    return true;
}

void TStoryDownLoad::ClosingLock::unlock() {
    {
        const std::lock_guard guard(mutex_);
        if (--depth_ > 0) return;
        owner_ = std::thread::id();
    }
    free_.notify_one();
}

void TStoryDownLoad::ClosingLock::Close() {
    {
        const std::lock_guard guard(mutex_);
        closing_ = true;
    }
    free_.notify_all();
}

// ---- The download ----------------------------------------------------------------

TStoryDownLoad::TStoryDownLoad() : shared_(std::make_shared<Shared>()) {
    current_.resize(kWorkers);
    for (size_t i = 0; i < kWorkers; ++i) {
        auto worker = std::make_unique<TStoryReader>();
        worker->OnDone = [this, i](TStoryReader*, const std::string&) { ChapterDone(i); };
        workers_.push_back(std::move(worker));
    }
}

TStoryDownLoad::~TStoryDownLoad() {
    // Not under the lock: freed from inside an event this thread holds it
    // already, and a worker waiting for it must give up.
    shared_->lock.Close();
    // The builder stops at its next step; it hands no chapter out any more.
    JoinBuilder();
    // Each worker cancels its download and waits for a handler in flight; such
    // a handler finds the object closing and returns without an event.
    for (auto& worker : workers_) worker->Cancel();
    workers_.clear();
    held_.reset();
}

void TStoryDownLoad::JoinBuilder() {
    if (!builder_.joinable()) return;
    // From one of its own events the builder is this very thread, which ends
    // right after it.
    if (builder_.get_id() == std::this_thread::get_id())
        builder_.detach();
    else
        builder_.join();
}

void TStoryDownLoad::Start(const AnsiString& siteID, const AnsiString& articleID, int mode,
                           int startIndex) {
    // Held before anything is fetched or looked at, and kept past the run's
    // end: the owner may go on to show the story complete or export it.
    if (!held_ || held_->Story() != StoryKey(siteID, articleID))
        held_ = std::make_unique<HeldStory>(StoryKey(siteID, articleID));
    // A run still going is stopped first, outside the lock its handlers take.
    for (auto& worker : workers_) worker->Cancel();
    const std::shared_ptr<Shared> shared = shared_;
    uint64_t run;
    {
        const std::lock_guard lock(shared->lock);
        if (shared->lock.Closing()) return;
        run = ++run_;
        wantedRun_ = run;
        siteID_ = siteID;
        articleID_ = articleID;
        mode_ = mode;
        done_ = 0;
        total_ = 0;
        failed_ = 0;
        next_ = 0;
        queue_.clear();
        listUnreadable_ = false;
        running_ = true;
    }
    // A builder of an earlier run sees that it is not wanted and ends.
    JoinBuilder();
    builder_ = std::thread([this, shared, run, siteID, articleID, startIndex] {
        BuildQueue(run, siteID, articleID, startIndex);
    });
}

TStoryDownLoad::Pending TStoryDownLoad::PendingChapters(const AnsiString& siteID,
                                                        const AnsiString& articleID, int startIndex,
                                                        const std::function<bool()>& stopped) {
    Pending pending;
    TStoryDB* db = StoryDB();
    std::vector<TChapterItemData> list;
    TChapterLabels& story = pending.story;
    // A list that cannot be read is no empty list: the story is not complete.
    // The story's row and its site's rules are read here once for every
    // chapter of the run.
    auto rules = std::make_shared<TAnalyzeSiteData>();
    if (!db || db->GetChapterList(siteID, articleID, list).Failed() ||
        db->GetArticleFolderAndAuthor(siteID, articleID, story.FolderID, story.FolderName,
                                      story.Author)
            .Failed()) {
        pending.unreadable = true;
        return pending;
    }
    const TDBRead rulesRead = db->GetSiteRules(siteID, *rules);
    if (rulesRead.Failed()) {
        pending.unreadable = true;
        return pending;
    }
    // An unknown site leaves the rules empty: its chapters have no address.
    if (rulesRead) rules->SiteID = siteID;
    story.Rules = std::move(rules);
    const std::string folder = StoryCacheFolder(story.FolderName);
    const std::unordered_set<std::string> files =
        folder.empty() ? std::unordered_set<std::string>() : FileNames(folder);
    pending.folder = folder;
    pending.chapters.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int>(i) < startIndex) continue;
        if (stopped()) return {};
        // Only a complete file counts as cached: a cut or empty one is fetched again.
        std::string name = SaltedMD5(list[i].ChapterID) + ".txt";
        const bool cached = files.count(name) && PublishedFile(folder + name);
        pending.files.push_back(std::move(name));
        if (cached) continue;
        pending.chapters.push_back(std::move(list[i]));
    }
    return pending;
}

bool TStoryDownLoad::LoadPendingChapters(int startIndex) {
    const std::lock_guard lock(shared_->lock);
    Pending pending = PendingChapters(siteID_, articleID_, startIndex, [] { return false; });
    listUnreadable_ = pending.unreadable;
    queue_ = std::move(pending.chapters);
    runFolder_ = std::move(pending.folder);
    runFiles_ = std::move(pending.files);
    story_ = std::move(pending.story);
    next_ = 0;
    total_ = static_cast<int>(queue_.size());
    return !queue_.empty();
}

void TStoryDownLoad::BuildQueue(uint64_t run, AnsiString siteID, AnsiString articleID,
                                int startIndex) {
    // Held locally, before the lock that lives in it: an event may free this object.
    const std::shared_ptr<Shared> shared = shared_;
    const auto stopped = [&] { return shared->lock.Closing() || wantedRun_.load() != run; };
    Pending pending = PendingChapters(siteID, articleID, startIndex, stopped);
    if (!shared->lock.LockUnlessClosing()) return;
    const std::lock_guard lock(shared->lock, std::adopt_lock);
    if (run != run_) return;  // a later Start wants another queue
    Launch(std::move(pending));
}

void TStoryDownLoad::Launch(Pending pending) {
    listUnreadable_ = pending.unreadable;
    queue_ = std::move(pending.chapters);
    runFolder_ = std::move(pending.folder);
    runFiles_ = std::move(pending.files);
    story_ = std::move(pending.story);
    next_ = 0;
    total_ = static_cast<int>(queue_.size());
    if (queue_.empty()) {
        running_ = false;
        // Copies: the handler may free this object, and with it the fields.
        const CompleteEvent event = OnComplete;
        const int code = listUnreadable_ ? kListUnreadable : 0;
        if (event) event(this, code);
        return;
    }
    for (size_t i = 0; i < kWorkers && !shared_->lock.Closing(); ++i) NextChapter(i);
}

bool TStoryDownLoad::HandOut(size_t worker, Job& job) {
    if (shared_->lock.Closing() || next_ >= queue_.size()) return false;  // the worker idles
    const TChapterItemData& entry = queue_[next_++];
    current_[worker] = entry.ChapterID;
    job = {siteID_, articleID_, entry.ChapterID, mode_, story_};
    job.labels.ChapterName = entry.ChapterName;
    // Copies: the handler may free this object, and with it the fields.
    const ProgressEvent event = OnProgress;
    const AnsiString site = siteID_, article = articleID_, name = entry.ChapterName;
    if (event) event(this, site, article, done_, total_, name);
    return !shared_->lock.Closing();
}

void TStoryDownLoad::StartChapter(size_t worker, const Job& job) {
    std::string url;
    workers_[worker]->ReadChapter(job.siteID, job.articleID, url, job.mode, job.chapterID,
                                  job.labels);
}

void TStoryDownLoad::NextChapter(size_t worker) {
    const std::lock_guard lock(shared_->lock);
    Job job;
    if (HandOut(worker, job)) StartChapter(worker, job);
}

void TStoryDownLoad::ChapterDone(size_t worker) {
    // Held locally, before the lock that lives in it: a handler of OnProgress
    // or OnComplete may free this object.
    const std::shared_ptr<Shared> shared = shared_;
    Job next;
    uint64_t run = 0;
    bool last = false;
    std::string folder;
    std::vector<std::string> files;
    {
        // Waited for without a poll; given up once the object closes, since the
        // destructor may hold the lock while it waits for this handler.
        if (!shared->lock.LockUnlessClosing()) return;
        const std::lock_guard lock(shared->lock, std::adopt_lock);
        if (shared->lock.Closing() || !running_) return;
        // The worker wrote the cache file as a published page, or the chapter failed.
        if (!workers_[worker]->ChapterPublished()) ++failed_;
        ++done_;
        const ProgressEvent progress = OnProgress;
        const AnsiString site = siteID_, article = articleID_;
        if (progress) progress(this, site, article, done_, total_, AnsiString());
        if (shared->lock.Closing()) return;  // freed by the progress handler
        if (done_ >= total_) {
            // The last chapter: only this handler ends the run.
            last = true;
            run = run_;
            folder = std::move(runFolder_);
            files = std::move(runFiles_);
        } else if (!HandOut(worker, next)) {
            return;
        }
    }
    if (last) {
        EndRun(run, std::move(folder), std::move(files));
        return;
    }
    // The chapter's download starts outside the lock: its setup (the address
    // by the site's rules, a new request) would hold up the other nine
    // workers' next chapters. This runs inside the worker's own handler, so the
    // run cannot change meanwhile: Start and the destructor cancel this
    // worker first, which waits for this handler to end (or drops the
    // request it starts).
    if (shared->lock.Closing()) return;
    StartChapter(worker, next);
}

void TStoryDownLoad::EndRun(uint64_t run, std::string folder, std::vector<std::string> files) {
    // Held locally, before the lock that lives in it: OnComplete may free this object.
    const std::shared_ptr<Shared> shared = shared_;
    // What the workers wrote may be gone again (the cache clean-up, the user
    // in the folder): the story is complete only with every chapter on disk.
    // Looked for outside the lock, since a long story takes a while; the run
    // stays Running meanwhile, and this handler is the only one left of it.
    const std::unordered_set<std::string> present =
        folder.empty() ? std::unordered_set<std::string>() : FileNames(folder);
    int missing = 0;
    for (const std::string& name : files) {
        if (shared->lock.Closing()) return;
        if (!present.count(name) || !PublishedFile(folder + name)) ++missing;
    }
    if (!shared->lock.LockUnlessClosing()) return;
    const std::lock_guard lock(shared->lock, std::adopt_lock);
    if (shared->lock.Closing() || !running_ || run != run_) return;
    // OnComplete fires exactly once per run.
    running_ = false;
    failed_ = missing;
    const CompleteEvent complete = OnComplete;
    if (complete) complete(this, missing);
}

bool TStoryDownLoad::ListUnreadable() const {
    const std::lock_guard lock(shared_->lock);
    return listUnreadable_;
}
int TStoryDownLoad::Done() const {
    const std::lock_guard lock(shared_->lock);
    return done_;
}
int TStoryDownLoad::Total() const {
    const std::lock_guard lock(shared_->lock);
    return total_;
}
int TStoryDownLoad::Failed() const {
    const std::lock_guard lock(shared_->lock);
    return failed_;
}
bool TStoryDownLoad::Running() const {
    const std::lock_guard lock(shared_->lock);
    return running_;
}
