/*
 * Tests the folder, settings and process helpers under a throw-away profile: where the special,
 * application and data folders lie, and what start-up makes. It covers the keys read from set.ini,
 * copying the Image folder on install, the installation check and random folder names. It also
 * covers templates from the resource bundle, text files, and deleting paths, including the cache
 * clean-up's deletion of what is unchanged since a scan. Version and edition texts, starting
 * programs, opening URLs and posting to another program by its window caption are tested too.
 * Tests that need a fresh process run this test binary again as a child, through RunChild.
 */
#include "core/Folders.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/ProgramChannel.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordingUriHandler.h"
#include "tests/support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::TellParent;
using testing_support::TempTree;

// A fresh profile per test: the folder texts follow its XDG tree.
class FoldersTest : public ::testing::Test {
  protected:
    // The folder setters are process-wide, so each test sets them again: the application and data
    // folders go in the profile's data home, with an empty programs folder beside them.
    void SetUp() override {
        SetAppFolder(GetSpecialFolder(26) + "Velqo/");
        SetDataFolder(AppFolder());
        SetProgramFolder(tree_.Make("programs"));
    }
    // Opens set.ini afresh, so each read sees what the code under test wrote.
    platform::IniFile Ini() const { return platform::IniFile(SettingsFile()); }
    std::string App(const std::string& relative = "") const {
        return tree_.Path("home/.local/share/Velqo/" + relative);
    }

    TempTree tree_{TempTree::Profile::kXdg};
};

// Waits (bounded) until a file appears, for programs started without waiting.
bool AppearsSoon(const std::string& path) {
    // 500 tries of 10 ms bound the wait at about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(FoldersTest, SpecialFoldersAreTheXdgOnes) {
    EXPECT_EQ(GetSpecialFolder(26), tree_.Path("home/.local/share/"));
    EXPECT_EQ(GetSpecialFolder(0), tree_.Path("home/Desktop/"));
    EXPECT_EQ(GetSpecialFolder(2), tree_.Path("home/.local/share/applications/"));
    // A number with no folder in this profile gives an empty text.
    EXPECT_EQ(GetSpecialFolder(5), "");
    EXPECT_EQ(AppFolder(), App());
    EXPECT_EQ(SettingsFile(), App("set.ini"));
}

TEST_F(FoldersTest, StartUpMakesTheFoldersAndPicksTheDataFolder) {
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    };
    const std::string elsewhere = tree_.Make("books");
    // An empty key, or a folder that no longer exists, falls back to the application folder. An
    // existing folder is taken, with a trailing slash added.
    const Case cases[] = {
        {"empty key", "", App()},
        {"missing folder", tree_.Path("gone"), App()},
        {"existing folder", elsewhere, elsewhere + "/"},
    };
    for (const auto& c : cases) {
        // The application folder is made first, so that set.ini can be written into it.
        platform::MakeFolders(App());
        Ini().WriteString("General", "VelqoData", c.stored);
        InitFolders();
        EXPECT_EQ(DataFolder(), c.expected) << c.name;
        EXPECT_EQ(BookFolder(), c.expected + "BooK/") << c.name;
        // Start-up makes BooK, Image and Cache in the chosen data folder, and Pic in the
        // application folder.
        for (const char* sub : {"BooK", "Image", "Cache"}) {
            EXPECT_TRUE(fs::is_directory(c.expected + sub)) << c.name << " " << sub;
        }
        EXPECT_TRUE(fs::is_directory(App("Pic"))) << c.name;
    }
}

TEST_F(FoldersTest, SettingsKeysAndTheirDefaults) {
    // No set.ini at all reads as the defaults.
    EXPECT_EQ(ReadDataFolder(), "");
    EXPECT_FALSE(ReadInstallFlag());
    EXPECT_EQ(ReadMaxCacheSize(), 500);
    EXPECT_TRUE(ReadAutoNotify());

    // Section and key names are matched without letter case.
    tree_.Write("home/.local/share/Velqo/set.ini",
                "[general]\nmaxcachesize = 120\nAutoNotify=0\nInstall=1\nVelqoData=/x/y\n");
    EXPECT_EQ(ReadMaxCacheSize(), 120);
    EXPECT_FALSE(ReadAutoNotify());
    EXPECT_TRUE(ReadInstallFlag());
    EXPECT_EQ(ReadDataFolder(), "/x/y");
    WriteDataFolder("/books/\xE4\xB9\xA6");
    EXPECT_EQ(ReadDataFolder(), "/books/\xE4\xB9\xA6");
    EXPECT_EQ(ReadMaxCacheSize(), 120);  // the other keys stay

    tree_.Write("home/.local/share/Velqo/set.ini", "[General]\nMaxCacheSize=lots\n");
    // A value that is not a number reads as the default, 500.
    EXPECT_EQ(ReadMaxCacheSize(), 500);
}

TEST_F(FoldersTest, MoveImageFolderCopiesOnceWhenInstalling) {
    struct Case {
        const char* name;
        bool install;
        bool onlyWhenInstalling;
        bool dataElsewhere;
        bool copied;
    };
    // Files are copied when the install flag is set or the call is not limited to installing, and
    // only if the data folder differs from the application folder. The flag is cleared in every
    // case.
    const Case cases[] = {
        {"installing, data elsewhere", true, true, true, true},
        {"not installing", false, true, true, false},
        {"asked after the settings dialog", false, false, true, true},
        {"data folder is the application folder", true, true, false, false},
    };
    for (const auto& c : cases) {
        TempTree tree(TempTree::Profile::kXdg);
        SetAppFolder(GetSpecialFolder(26) + "Velqo/");
        tree.Write("home/.local/share/Velqo/Image/a.png", "new");
        tree.Write("home/.local/share/Velqo/Image/sub/b.png", "sub");
        tree.Write("home/.local/share/Velqo/set.ini",
                   std::string("[General]\nInstall=") + (c.install ? "1" : "0") + "\n");
        // The data folder's Image folder does not exist yet at start.
        const std::string data = tree.Path("data/books/", true);
        SetDataFolder(c.dataElsewhere ? data : AppFolder());

        MoveImageFolder(c.onlyWhenInstalling);
        EXPECT_EQ(fs::exists(data + "Image/a.png"), c.copied) << c.name;
        EXPECT_FALSE(fs::exists(data + "Image/sub")) << c.name;  // files only
        EXPECT_FALSE(ReadInstallFlag()) << c.name;
    }
}

TEST_F(FoldersTest, CopyFolderFilesOverwrites) {
    tree_.Write("from/a.png", "new");
    tree_.Write("to/a.png", "old");
    tree_.Write("to/keep.png", "keep");
    // A file of the same name is overwritten, other files in the target stay, and a missing source
    // gives false.
    EXPECT_TRUE(CopyFolderFiles(tree_.Path("from"), tree_.Path("to")));
    EXPECT_EQ(TempTree::Read(tree_.Path("to/a.png")), "new");
    EXPECT_EQ(TempTree::Read(tree_.Path("to/keep.png")), "keep");
    EXPECT_FALSE(CopyFolderFiles(tree_.Path("missing"), tree_.Path("to")));
}

TEST_F(FoldersTest, CheckInstallation) {
    struct Case {
        const char* name;
        bool bundle;
        bool reader;
        bool shipped;
        bool existing;
        bool expected;
    };
    // The bundle and the reader must both lie beside the programs, or nothing is made at all. With
    // both present, a user's database is kept, or else the shipped one is copied; with no database
    // anywhere, the check fails.
    const Case cases[] = {
        {"reader missing", true, false, true, false, false},
        {"bundle missing", false, true, true, false, false},
        {"database copied", true, true, true, false, true},
        {"existing database kept", true, true, true, true, true},
        {"no database anywhere", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        TempTree tree(TempTree::Profile::kXdg);
        SetAppFolder(GetSpecialFolder(26) + "Velqo/");
        SetProgramFolder(tree.Make("programs"));
        if (c.bundle) tree.Write("programs/Quira2.gresource", "bundle");
        if (c.reader) tree.Write("programs/QuiraReader", "reader");
        if (c.shipped) tree.Write("programs/idata.dll", "shipped");
        if (c.existing) tree.Write("home/.local/share/Velqo/idata.dll", "user data");

        EXPECT_EQ(CheckInstallation(), c.expected) << c.name;
        const std::string database = AppFolder() + "idata.dll";
        if (!c.bundle || !c.reader) {
            EXPECT_FALSE(fs::exists(AppFolder())) << c.name << ": nothing made";
        } else if (c.existing) {
            EXPECT_EQ(TempTree::Read(database), "user data") << c.name;
        } else if (c.shipped) {
            EXPECT_EQ(TempTree::Read(database), "shipped") << c.name;
        }
    }
}

TEST(RandomFolderName, ThirtyCharactersThatDoNotRepeat) {
    // 36 characters: the digit 0, the letters A to Z and the digits 1 to 9.
    const std::string alphabet = "0ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
    std::set<std::string> names;
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = RandomFolderName();
        ASSERT_EQ(name.size(), 30u);
        std::set<char> distinct;
        for (const char c : name) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << name;
            distinct.insert(c);
            seen.insert(c);
        }
        // A generator reseeded from the clock gives runs of one character.
        EXPECT_GT(distinct.size(), 10u) << name;
        names.insert(name);
    }
    // All 2000 names differ, and together they use every character of the alphabet.
    EXPECT_EQ(names.size(), 2000u);
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST_F(FoldersTest, TemplatesComeFromTheBundleBesideThePrograms) {
    // The stale entry shows that the list is emptied even when nothing is found.
    std::vector<std::string> list = {"stale"};
    LoadTemplateResource("ListError", list);
    EXPECT_TRUE(list.empty()) << "no bundle yet";

    // Copying the test bundle beside the programs makes its templates available.
    fs::copy_file(QUIRA_TEST_BUNDLE, tree_.Path("programs/Quira2.gresource"));
    LoadTemplateResource("ListError", list);
    const std::vector<std::string> expected = {"<html>", "<body>{#Message#}</body>",
                                               "\xE7\x9B\xAE\xE5\xBD\x95\xE8\xAF\xBB\xE5\x8F\x96"
                                               "\xE5\xA4\xB1\xE8\xB4\xA5",
                                               "</html>"};
    EXPECT_EQ(list, expected);
    LoadTemplateResource("content", list);  // names without letter case
    EXPECT_EQ(list, (std::vector<std::string>{"<div>{#Content#}</div>"}));
    LoadTemplateResource("Missing", list);
    EXPECT_TRUE(list.empty());
}

TEST_F(FoldersTest, LoadTextFileJoinsLinesWithCrLf) {
    // Line ends \n, \r\n and \r all become CRLF, and the final line end is dropped.
    EXPECT_EQ(LoadTextFile(tree_.Write("a.txt", "one\ntwo\r\nthree\rfour\n")),
              "one\r\ntwo\r\nthree\r\nfour");
    // Leading empty lines stay.
    EXPECT_EQ(LoadTextFile(tree_.Write("b.txt", "\n\nx")), "\r\n\r\nx");
    EXPECT_EQ(LoadTextFile(tree_.Path("missing.txt")), "");
    // A folder, like a missing file, reads as empty.
    EXPECT_EQ(LoadTextFile(tree_.Make("folder.txt")), "");
}

TEST_F(FoldersTest, DeletePathRemovesFilesAndTrees) {
    const std::string file = tree_.Write("f.txt", "x");
    const std::string empty = tree_.Make("empty");
    tree_.Write("tree/a/b/c.txt", "x");
    const std::string outside = tree_.Write("outside/keep.txt", "x");
    // A link inside the tree points to a folder outside it.
    fs::create_directory_symlink(tree_.Path("outside"), tree_.Path("tree/link"));

    EXPECT_TRUE(DeletePath(file));
    EXPECT_TRUE(DeletePath(empty));
    EXPECT_TRUE(DeletePath(tree_.Path("tree")));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(tree_.Path("tree")));
    EXPECT_TRUE(fs::exists(outside)) << "a link inside is removed, never followed";
    // A missing path gives false.
    EXPECT_FALSE(DeletePath(tree_.Path("missing")));
}

// The cache clean-up's deletion: what a scan saw goes; what changed since
// stays, with the folders that hold it.
TEST_F(FoldersTest, DeletePathUnchangedSinceLeavesWhatChangedAfterTheScan) {
    using testing_support::TempTree;
    const std::string story = tree_.Make("story");
    tree_.Write("story/old.txt", "x");
    tree_.Write("story/pics/old.jpg", "x");
    const std::string outside = tree_.Write("outside/keep.txt", "x");
    fs::create_directory_symlink(tree_.Path("outside"), tree_.Path("story/link"));
    // The story folder with its contents, the outside folder, whole and old.txt are made old, so
    // that they predate the scan time taken next.
    TempTree::MakeOld(story);
    TempTree::MakeOld(tree_.Path("outside"));
    const std::string whole = tree_.Make("whole");
    tree_.Write("whole/a.txt", "x");
    tree_.Write("whole/sub/b.txt", "x");
    TempTree::MakeOld(whole);
    const std::string oldFile = tree_.Write("old.txt", "x");
    TempTree::MakeOld(oldFile);

    const auto scanned = std::chrono::system_clock::now();
    // Written after the scan; one of them stamped a second before it, as a
    // file system with coarse stamps does.
    const std::string newer = tree_.Write("story/new.txt", "x");
    const std::string newPicture = tree_.Write("story/pics2/new.jpg", "x");
    const std::string justAfter = tree_.Write("story/just-after.txt", "x");
    // This file is stamped one second before its write, so it may read as older than the scan. It
    // is still kept, so the comparison must allow for that second.
    fs::last_write_time(justAfter, fs::last_write_time(justAfter) - std::chrono::seconds(1));

    EXPECT_TRUE(DeletePathUnchangedSince(oldFile, scanned));
    EXPECT_FALSE(fs::exists(oldFile));
    EXPECT_FALSE(DeletePathUnchangedSince(newer, scanned));
    EXPECT_TRUE(fs::exists(newer));
    // A trailing slash is accepted, and a whole old tree goes.
    EXPECT_TRUE(DeletePathUnchangedSince(whole + "/", scanned));
    EXPECT_FALSE(fs::exists(whole));

    // The call gives false because the folder still holds newer files. Everything old in it goes,
    // while the folder and the newer files stay.
    EXPECT_FALSE(DeletePathUnchangedSince(story, scanned));
    EXPECT_FALSE(fs::exists(tree_.Path("story/old.txt")));
    EXPECT_FALSE(fs::exists(tree_.Path("story/pics")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_.Path("story/link"))));
    EXPECT_TRUE(fs::exists(outside)) << "a link inside is removed, never followed";
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(newPicture));
    EXPECT_TRUE(fs::exists(justAfter));
    EXPECT_FALSE(DeletePathUnchangedSince(tree_.Path("missing"), scanned));
}

TEST_F(FoldersTest, VersionTextsForOurPrograms) {
    // Only the program's own files, Quira and QuiraReader, report the platform's version text. Any
    // other file, a missing one, or another field gives an empty text.
    const std::string quira = tree_.Write("programs/Quira", "program");
    EXPECT_EQ(GetFileVersionText(quira), platform::VersionText());
    EXPECT_EQ(GetFileVersionString(quira, "FileVersion"), platform::VersionText());
    EXPECT_EQ(GetFileVersionText(tree_.Write("programs/QuiraReader", "reader")),
              platform::VersionText());
    EXPECT_EQ(GetFileVersionText(tree_.Write("programs/other", "x")), "");
    EXPECT_EQ(GetFileVersionText(tree_.Path("programs/missing/Quira")), "");
    EXPECT_EQ(GetFileVersionString(quira, "CompanyName"), "");
}

TEST_F(FoldersTest, EditionValueIsLowerCased) {
    EXPECT_EQ(GetOEMVersion(), "");
    // The stored value is read back lower-cased; with nothing stored, the text is empty.
    platform::WriteRegistryString(platform::RegistryRoot::kCurrentUser, "Software\\Velqo", "OEMVer",
                                  "PartnerX");
    EXPECT_EQ(GetOEMVersion(), "partnerx");
}

TEST_F(FoldersTest, ProgramsStartWithTheirParametersAsArguments) {
    const std::string marker = tree_.Path("args.txt");
    // The script writes each argument it received, each followed by '|', to the marker file.
    const std::string script = tree_.Write("programs/QuiraUpdater",
                                           "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + marker + "\"\n");
    chmod(script.c_str(), 0755);
    // The parameters are split by shell-style quoting: "two words" stays one argument, and ";rm"
    // arrives as a plain argument, never as a command.
    ShellOpen(script, "-read \"two words\" ;rm");
    ASSERT_TRUE(AppearsSoon(marker));
    // The file is written once the program ends; wait for its content.
    for (int i = 0; i < 500 && TempTree::Read(marker).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(TempTree::Read(marker), "-read|two words|;rm|");

    fs::remove(marker);
    // RunElevated starts the same script; it gives true when the script runs and false for a
    // program that does not exist.
    EXPECT_TRUE(RunElevated(script, ""));
    ASSERT_TRUE(AppearsSoon(marker));
    EXPECT_FALSE(RunElevated(tree_.Path("programs/missing"), ""));
}

// In a fresh helper process (the desktop's application list is read once per
// process): a handler for every scheme records what it was asked to open.
int OpenUrlsInHelper(const std::vector<std::string>& f) {
    const std::string marker = f[1];
    // Writes one line per URL, in the order given, telling the parent whether OpenURL accepted it.
    for (size_t i = 2; i < f.size(); ++i) TellParent(OpenURL(f[i]) ? "opened" : "refused");
    return 0;
}

int RunChild(const std::vector<std::string>& f) {
    if (f[0] == "open-urls") return OpenUrlsInHelper(f);
    // Opens a channel under the class TMainForm with the given caption. It then reports the first
    // message's three numbers to the parent and quits.
    if (f[0] == "channel-serve") {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        auto channel = platform::ProgramChannel::Open(
            "TMainForm", f[1], [loop](const platform::ChannelMessage& m) {
                TellParent(std::to_string(m.message) + " " + std::to_string(m.wparam) + " " +
                           std::to_string(m.lparam));
                g_main_loop_quit(loop);
            });
        // 2 tells the parent the channel could not be opened; the -1 below marks an unknown mode.
        if (!channel) return 2;
        TellParent("ready");
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return 0;
    }
    return -1;
}

// This is evaluated during static initialisation, so the check for a child run happens before any
// test.
[[maybe_unused]] const bool kChild = testing_support::RunAsChildIfAsked(RunChild);

TEST(OpenURL, OnlyWebPagesAndFilesAreOpened) {
    TempTree tree(TempTree::Profile::kXdg);
    const std::string marker = tree.Path("opened.txt");
    testing_support::InstallRecordingUriHandler(tree, marker);
    // The XDG variables point the helper's application list at the tree, where the recording
    // handler is installed.
    tree.SetEnv("XDG_DATA_DIRS", tree.Path("home/.local/share"));
    tree.SetEnv("XDG_CONFIG_DIRS", tree.Path("home/.config"));
    ChildProcess helper({"open-urls", marker, "javascript:alert(1)", "ftp://x.example/f",
                         "mailto:a@b.example", "not a url", "https://novel.example/b?id=1"});
    // The four URLs that are not web pages are refused, and only the https one is opened.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(helper.ReadLine(), "refused") << i;
    EXPECT_EQ(helper.ReadLine(), "opened");
    EXPECT_EQ(helper.Wait(), 0);
    ASSERT_TRUE(AppearsSoon(marker));
    // The handler may still be writing, so the loop waits until its line is complete.
    for (int i = 0; i < 200 && TempTree::Read(marker).find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(TempTree::Read(marker), "https://novel.example/b?id=1\n");
}

TEST(PostToWindowsWithTitle, ReachesTheRunningProgramByItsCaption) {
    TempTree tree(TempTree::Profile::kXdg);
    // The caption holds Chinese text; the caller's text is GBK bytes.
    ChildProcess program({"channel-serve", "\xE4\xB9\xA6\xE6\x9E\xB6 VE@LQO"});
    // Waiting for ready makes sure the channel exists before anything is posted.
    ASSERT_EQ(program.ReadLine(), "ready");
    // A caption that matches no program gives false.
    EXPECT_FALSE(PostToWindowsWithTitle("nothing like it"));
    EXPECT_TRUE(PostToWindowsWithTitle("\xCA\xE9\xBC\xDC VE@LQO"));
    // The child reports the message it received, then ends.
    EXPECT_EQ(program.ReadLine(), "1026 0 0");
    EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
