#pragma once

// The chapter cache files of a story folder as they lie on disk: which are
// there and which are complete (published) pages. Everything here reads
// files and is never called while the story database is held.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/StoryDB.h"

// The names of the entries directly inside a folder, read at once. Empty for
// a folder that is not there; nullopt when it is there but cannot be read.
std::optional<std::unordered_set<std::string>> FolderEntryNames(const std::string& folder);

enum class ChapterFileState { Published, Unpublished, Unreadable };

// Whether a chapter cache file is a published page. The page writer puts the
// marker at the end of the file, so its last kilobytes tell; a file without a
// marker there (not ours, or cut short) is read whole as IsPublishedPage does.
// A file that is not there or is no regular file is unpublished; one that is
// there but cannot be read is unreadable.
ChapterFileState ReadChapterFileState(const std::string& path);

// The chapters of a story, those of listed (ANSI ids) aside, whose cache file
// is a published page: what a chapter batch that stores the list anew keeps
// of the rows that leave it. Reads the story's folder name and chapter ids
// from db, then lists the story folder once and reads the end of each of
// those chapters' files, holding nothing meanwhile. Known is false when any
// of it cannot be read.
TPublishedChapters FindPublishedChapters(TStoryDB& db, std::string_view siteID,
                                         std::string_view articleID,
                                         const std::unordered_set<AnsiString>& listed);
