/*
 * Finds which chapters leaving a story's list still have a published cache file.
 * FindPublishedChapters reads the story's folder name and stored chapter IDs from the database and
 * keeps the IDs missing from the new listing. It then lists the story folder once and, for each of
 * those IDs that has a file there, reads only the file's end to look for the published marker. Any
 * failed read sets Known to false, so a caller can tell an incomplete answer from an empty one.
 */
#include "core/ChapterFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"

std::optional<std::unordered_set<std::string>> FolderEntryNames(const std::string& folder) {
    std::unordered_set<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        // No folder, or a file in its place: no chapter file either.
        if (errno == ENOENT || errno == ENOTDIR) return names;
        return std::nullopt;
    }
    for (;;) {
        // readdir returns null both at the end of the folder and on an error, so errno is cleared
        // before each call and checked afterwards to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        names.insert(entry->d_name);
    }
    if (errno != 0) return std::nullopt;
    return names;
}

ChapterFileState ReadChapterFileState(const std::string& path) {
    constexpr off_t kTail = 4096;
    // Non-blocking: a pipe in the folder must not hold the caller up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ChapterFileState::Unpublished
                                                   : ChapterFileState::Unreadable;
    struct stat info {};
    bool readable = ::fstat(fd, &info) == 0;
    std::string tail;
    if (readable && S_ISREG(info.st_mode)) {
        // Only the last 4096 bytes are read: a 10,000-byte file is read from offset 5904, and a
        // 1,000-byte file is read whole from 0.
        const off_t from = info.st_size > kTail ? info.st_size - kTail : 0;
        tail.resize(static_cast<size_t>(info.st_size - from));
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
        readable = got >= 0;
        // A short read shrinks the tail to what arrived; a failed read (-1) leaves it empty and
        // marks the file unreadable.
        tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    ::close(fd);
    if (!readable) return ChapterFileState::Unreadable;
    // Only when the tail is a full 4096 bytes, so the file may hold more than was read, is
    // IsPublishedPage asked about the whole path.
    const bool published = HasPublishedMarker(tail) ||
                           (tail.size() == static_cast<size_t>(kTail) && IsPublishedPage(path));
    return published ? ChapterFileState::Published : ChapterFileState::Unpublished;
}

TPublishedChapters FindPublishedChapters(TStoryDB& db, std::string_view siteID,
                                         std::string_view articleID,
                                         const std::unordered_set<AnsiString>& listed) {
    TPublishedChapters found;
    // Read afresh each time: a story removed and added again has a new folder.
    std::vector<AnsiString> stored;
    const TDBRead folderRead = db.GetFolderName(siteID, articleID, found.FolderName);
    if (folderRead.Failed() || db.GetChapterIDs(siteID, articleID, stored).Failed()) {
        found.Known = false;
        return found;
    }
    std::vector<AnsiString> leaving;
    // IDs are moved out of stored, which is not used again.
    for (AnsiString& id : stored)
        if (!listed.count(id)) leaving.push_back(std::move(id));
    // Nothing leaves the list (the common case): no file to look at.
    if (leaving.empty()) return found;
    // Without a folder the story has no cache file.
    const std::string folder = StoryCacheFolder(found.FolderName);
    if (folder.empty()) return found;
    const auto names = FolderEntryNames(folder);
    if (!names) {
        found.Known = false;
        return found;
    }
    for (AnsiString& id : leaving) {
        // The name is the salted MD5 of the chapter ID plus ".txt", looked up in the set from the
        // single directory read rather than with a call per chapter.
        const std::string name = SaltedMD5(id) + ".txt";
        if (!names->count(name)) continue;
        switch (ReadChapterFileState(folder + name)) {
            case ChapterFileState::Published:
                found.ChapterIDs.insert(std::move(id));
                break;
            case ChapterFileState::Unpublished:
                break;
            // Stops at the first unreadable file, returning the IDs found so far with Known false.
            case ChapterFileState::Unreadable:
                found.Known = false;
                return found;
        }
    }
    return found;
}
