#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Charset.h"
#include "platform/ProgramChannel.h"

// The reader tells a running main program that it has saved a story's
// reading place: message kReadPlaceChanged, wparam and lparam 0, the texts
// the story's SiteID and StoryID in UTF-8. The record names the story only;
// the main program reads the place itself from the database.
inline constexpr uint32_t kReadPlaceChanged = platform::kWmUser + 121;
// The longest id the record carries (the request block's slots are as wide).
inline constexpr std::size_t kMaxReadPlaceID = 255;

platform::ChannelMessage ReadPlaceChangedRecord(const AnsiString& SiteID,
                                                const AnsiString& StoryID);
// The story of a well-formed kReadPlaceChanged record, ids in the ANSI code
// page; false for any other message, and for a record of another shape: a
// number that is not 0, other than two texts, an empty or too long id, or an
// id that is no UTF-8 text or holds a control character.
bool ReadPlaceChangedStory(const platform::ChannelMessage& message, AnsiString& SiteID,
                           AnsiString& StoryID);

// Posts the reader's reports to the main program when one runs; it never
// starts one. The posts run on a worker of this object, so a main program
// that is absent, busy or stuck never holds up the caller: Report only
// queues. A story already waiting is not queued twice, as the main program
// reads the newest place anyway. Freeing the object delivers what is still
// waiting (each post bounded by the channel's own patience) and joins the
// worker, so the place saved as the reader closes still reaches the main
// program.
class TReadPlaceReporter {
  public:
    TReadPlaceReporter() = default;
    ~TReadPlaceReporter();
    TReadPlaceReporter(const TReadPlaceReporter&) = delete;
    TReadPlaceReporter& operator=(const TReadPlaceReporter&) = delete;

    void Report(const AnsiString& SiteID, const AnsiString& StoryID);

  private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<AnsiString, AnsiString>> waiting_;
    bool stopping_ = false;
    // Started with the first report.
    std::thread worker_;
};
