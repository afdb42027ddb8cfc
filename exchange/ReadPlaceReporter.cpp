/*
 * Builds and checks the kReadPlaceChanged record, and runs the reporter's queue. Report puts each
 * pair through the same build-and-check round trip the receiver uses, queues it and wakes the
 * worker. Run pops pairs in order and posts each one outside the lock. The destructor sets
 * stopping_ and joins once the queue is empty.
 */
#include "exchange/ReadPlaceReporter.h"

#include <glib.h>

#include <algorithm>

#include "exchange/XExternalClient.h"

namespace {

// An id as the record may carry it: a short UTF-8 text without control
// characters.
bool IsRecordID(const std::string& id) {
    // The limit counts UTF-8 bytes, so an ANSI id whose conversion grows past 255 bytes is
    // refused.
    if (id.empty() || id.size() > kMaxReadPlaceID) return false;
    if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

platform::ChannelMessage ReadPlaceChangedRecord(const AnsiString& SiteID,
                                                const AnsiString& StoryID) {
    return platform::ChannelMessage(kReadPlaceChanged, 0, 0,
                                    {platform::AnsiToUtf8(SiteID), platform::AnsiToUtf8(StoryID)});
}

bool ReadPlaceChangedStory(const platform::ChannelMessage& message, AnsiString& SiteID,
                           AnsiString& StoryID) {
    if (message.message != kReadPlaceChanged || message.wparam != 0 || message.lparam != 0 ||
        message.texts.size() != 2 || !IsRecordID(message.texts[0]) || !IsRecordID(message.texts[1]))
        return false;
    SiteID = platform::Utf8ToAnsi(message.texts[0]);
    StoryID = platform::Utf8ToAnsi(message.texts[1]);
    return true;
}

TReadPlaceReporter::~TReadPlaceReporter() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void TReadPlaceReporter::Report(const AnsiString& SiteID, const AnsiString& StoryID) {
    // A record the main program would refuse is not worth sending.
    AnsiString site, story;
    if (!ReadPlaceChangedStory(ReadPlaceChangedRecord(SiteID, StoryID), site, story)) return;
    {
        const std::lock_guard guard(lock_);
        const std::pair<AnsiString, AnsiString> key(SiteID, StoryID);
        // A pair already popped and being posted is no longer in waiting_, so it can be queued
        // again.
        if (std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end()) return;
        waiting_.push_back(key);
        // Started under the lock, so two concurrent first reports cannot start two workers.
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

void TReadPlaceReporter::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
        // The wait only returns with an empty queue when stopping_ is set.
        if (waiting_.empty()) return;  // stopping, and all delivered
        const auto [site, story] = waiting_.front();
        waiting_.pop_front();
        // The post runs unlocked so that Report never waits behind a slow main program.
        guard.unlock();
        PostToMainProgram(ReadPlaceChangedRecord(site, story));
        guard.lock();
    }
}
