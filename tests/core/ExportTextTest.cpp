/*
 * Tests TExportText, which writes a story as a GBK plain-text file. The file holds a title and
 * author header, the introduction, and each chapter with its markup removed and its character
 * references decoded; a chapter without text gets a notice. Further tests cover the file name, the
 * start index, cancelling, failures thrown as TExportError or passed to OnDone, and a missing
 * template bundle. ExportTextTest exports five chapters held in memory, while
 * ExportTextDatabaseTest loads a story and its cached chapter pages from a new database.
 */
#include "core/ExportText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "StoryTestSupport.h"
#include "core/StoryDB.h"
#include "core/StoryExportHTML.h"
#include "core/TextHelpers.h"

using storytest::A;
using storytest::ReadFile;
using storytest::TempDir;
using storytest::WriteFile;

namespace {

TChapterItemData Chapter(std::string_view name, std::string_view id, std::string_view text) {
    TChapterItemData chapter;
    chapter.ChapterName = A(name);
    chapter.ChapterID = std::string(id);
    chapter.ChapterContent = A(text);
    // Mark is set to 1 only when the chapter has text.
    chapter.Mark = text.empty() ? 0 : 1;
    return chapter;
}

class ExportTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Templates are taken from the shipped bundle before each test, because one test below
        // points the program folder elsewhere.
        storytest::UseShippedTemplates();
        exporter_ = std::make_unique<TExportText>();
        // The header keeps the colon and question mark. Only the file name turns them into spaces,
        // which gives two spaces after the colon.
        exporter_->Title = A("渡川: 第一部?");
        exporter_->Author = A("鹤鸣");
        exporter_->Intro = A("<p>简介&nbsp;一</p><p>简介二</p>");
        // The chapter with id 2 has no name, and its text is left out of the file, yet it still
        // counts in the five progress calls. Ids 3 and 4 have no text and get the notice instead.
        exporter_->Chapters = {
            Chapter("第一章", "1",
                    "<p>第一段&#20013;&#x4e2d;&#2001;&#200130;&hellip;&mdash;&copy;&#8230;"
                    "&amp;lt;&bogus;</p><p>第二段</p>"),
            Chapter("", "2", "nameless"),
            Chapter("第二章", "3", ""),
            Chapter("第三章", "4", ""),
            Chapter("第四章", "5", "末段<br/>\r\n  \r\n结束"),
        };
    }

    TempDir dir_;
    std::unique_ptr<TExportText> exporter_;
};

TEST_F(ExportTextTest, WritesGbkHeaderAndChaptersWithNoticesForMissingText) {
    std::vector<std::pair<int, AnsiString>> progress;
    exporter_->OnProgress = [&](TStoryExport*, int index, const AnsiString& name, int count) {
        EXPECT_EQ(count, 5);
        progress.emplace_back(index, name);
    };
    const std::string file = exporter_->Export(dir_.Folder(), 0);
    // Colon and question mark become spaces in the file name.
    EXPECT_EQ(file, dir_.Folder() + "渡川  第一部 .txt");
    const std::string bytes = ReadFile(file);
    ASSERT_FALSE(bytes.empty());
    // The bytes are not valid UTF-8, so they were converted; U turns them back for the checks.
    EXPECT_FALSE(platform::IsValidUtf8(bytes));
    // In the first chapter &#20013; and &#x4e2d; give the same character, &#2001; becomes U+07D1,
    // and even the six-digit &#200130; becomes U+30DC2, which lies beyond 16 bits.
    const std::string text = storytest::U(bytes);

    EXPECT_EQ(text.rfind("《渡川: 第一部?》\r\n作者：鹤鸣\r\n", 0), 0u) << text;
    // &nbsp; becomes a space, and each paragraph becomes its own CRLF line.
    EXPECT_NE(text.find("简介 一\r\n简介二"), std::string::npos);
    // A plain-text file holds no markup: every named and numeric reference
    // is its character, an escaped one shows as it did, an unknown one stays.
    EXPECT_NE(text.find("第一章\r\n\r\n  \r\n第一段中中\u07D1\U00030DC2…—©…&lt;&bogus;\r\n第二段"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("nameless"), std::string::npos);
    const std::string notice = storytest::U(TExportText::NoticeText());
    EXPECT_NE(text.find("第二章\r\n\r\n" + notice), std::string::npos);
    EXPECT_NE(text.find("第三章\r\n\r\n" + notice), std::string::npos);
    // A line of white space alone between line breaks goes.
    EXPECT_NE(text.find("末段\r\n结束"), std::string::npos) << text;

    ASSERT_EQ(progress.size(), 5u);
    // Indexes in the progress calls start at 1, and each call carries the chapter's name.
    EXPECT_EQ(progress.front(), std::make_pair(1, A("第一章")));
    EXPECT_EQ(progress.back(), std::make_pair(5, A("第四章")));
}

// Titles and names come stored with only a few references decoded; the
// plain-text file shows each as its character, the file name too.
TEST_F(ExportTextTest, TitlesAndNamesHoldNoReferences) {
    exporter_->Title = A("渡川&hellip;续");
    exporter_->Author = A("鹤&#40483;");
    exporter_->Chapters = {Chapter("第一章 &mdash; <b>起</b>&#8230;", "1", "<p>正文</p>")};
    const std::string file = exporter_->Export(dir_.Folder(), 0);
    // The file name is built from the decoded title, so &hellip; shows as its character there too.
    EXPECT_EQ(file, dir_.Folder() + "渡川…续.txt");
    const std::string text = storytest::U(ReadFile(file));
    EXPECT_EQ(text.rfind("《渡川…续》\r\n作者：鹤鸣\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("第一章 — 起…\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('&'), std::string::npos) << text;
}

// Mended: an empty title named the file ".txt", hidden and nameless; such a
// title gives "未命名".
TEST(ExportFileName, AnEmptyTitleGivesAName) {
    // A folder with or without a trailing slash gives one slash, and ".." counts as no name at
    // all.
    EXPECT_EQ(ExportFileName("/x", "", ".txt"), "/x/未命名.txt");
    EXPECT_EQ(ExportFileName("/x/", "..", ".epub"), "/x/未命名.epub");
    EXPECT_EQ(ExportFileName("/x", A("渡川"), ".txt"), "/x/渡川.txt");
}

// Mended: a five-digit reference above 65535 is no UTF-16 code unit; read as
// one it became another character. It stays as written.
TEST(DecodeFiveDigitReferences, OnlyCodeUnitsBecomeCharacters) {
    // 65535 is the last value decoded; 65536 and 99999 stay as written.
    EXPECT_EQ(DecodeFiveDigitReferences("&#20013;&#65535;&#65536;&#99999;"),
              A("中") + platform::Utf16UnitToAnsi(65535) + "&#65536;&#99999;");
}

TEST_F(ExportTextTest, StartIndexChoosesTheFirstChapter) {
    // The start index counts from 0 over all five chapters, the nameless one included. Index 3 is
    // 第三章, so 第二章 at index 2 is left out.
    const std::string fromThird = storytest::U(ReadFile(exporter_->Export(dir_.Folder(), 3)));
    EXPECT_EQ(fromThird.find("第二章"), std::string::npos);
    EXPECT_NE(fromThird.find("第三章"), std::string::npos);
    // Beyond the last chapter: the header alone.
    const std::string header = storytest::U(ReadFile(exporter_->Export(dir_.Folder(), 99)));
    // An index past the last chapter still writes a file that holds the header alone.
    EXPECT_NE(header.find("作者：鹤鸣"), std::string::npos);
    EXPECT_EQ(header.find("第一章"), std::string::npos);
}

TEST_F(ExportTextTest, CancelledExportLeavesTheEarlierFile) {
    const std::string file = exporter_->Export(dir_.Folder(), 0);
    const std::string before = ReadFile(file);
    exporter_->Chapters.push_back(Chapter("新章", "6", "new"));

    // Cancelling from the progress call for index 2 stops the export. Export still returns the
    // file name, and the file written before keeps its bytes.
    exporter_->OnProgress = [](TStoryExport* sender, int index, const AnsiString&, int) {
        if (index == 2) sender->Cancel();
    };
    EXPECT_EQ(exporter_->Export(dir_.Folder(), 0), file);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(exporter_->Cancelled());
}

TEST_F(ExportTextTest, ASaveFailureReachesTheCaller) {
    // A file stands where the output folder should be, so saving fails. Export throws, while Start
    // reports the failure through OnDone with ok false, a failure kind and a message.
    WriteFile(dir_.Path() / "blocker", "a file where the folder should be");
    const std::string folder = (dir_.Path() / "blocker").string();
    EXPECT_THROW(exporter_->Export(folder, 0), TExportError);

    std::atomic<bool> done = false;
    std::string error;
    TExportFailure failure = TExportFailure::None;
    exporter_->OnDone = [&](TStoryExport*, const std::string&, bool ok, TExportFailure f,
                            const std::string& e) {
        EXPECT_FALSE(ok);
        failure = f;
        error = e;
        done = true;
    };
    ASSERT_TRUE(exporter_->Start("s", "a", folder, 0));
    // Wait returns once the worker has ended, so done is checked after OnDone has run.
    exporter_->Wait();
    EXPECT_TRUE(done);
    EXPECT_NE(failure, TExportFailure::None);
    EXPECT_FALSE(error.empty());
}

// Mended: without the template bundle every chapter came out empty, in a
// file reported written. The export fails, saying that a template is missing.
TEST_F(ExportTextTest, WithoutItsTemplateTheExportFailsAndWritesNothing) {
    const TempDir programs;
    // An empty program folder holds no template bundle.
    SetProgramFolder(programs.Folder());
    TExportText exporter;
    exporter.Title = exporter_->Title;
    exporter.Chapters = exporter_->Chapters;
    TExportFailure failure = TExportFailure::None;
    // The checks use EXPECT rather than ASSERT, so the test always reaches its last line, which
    // restores the shipped templates for the tests after it.
    try {
        exporter.Export(dir_.Folder() + "out", 0);
    } catch (const TExportError& e) {
        failure = e.Failure();
    }
    EXPECT_EQ(failure, TExportFailure::Templates);
    EXPECT_FALSE(std::filesystem::exists(dir_.Folder() + "out"));
    storytest::UseShippedTemplates();
}

class ExportTextDatabaseTest : public ::testing::Test {
  protected:
    // A new database in the data folder holds story s/a with three chapters. Cached pages are
    // written for c1, which has text, and for c2, which has only a picture; c3 has no page.
    void SetUp() override {
        storytest::UseShippedTemplates();
        SetDataFolder(dir_.Folder());
        storytest::UseNewStoryDatabase(dir_);
        ASSERT_TRUE(
            StoryDB()->AddArticle("s", "a", A("书名"), A("作者"), A("简介"), "", "", -1, ""));
        {
            // The batch lives in its own block, so it ends before the pages are written.
            TStoryDB::ChapterBatch batch(*StoryDB());
            StoryDB()->AddChapter("s", "a", "c1", "", A("第一章"), "", 0);
            StoryDB()->AddChapter("s", "a", "c2", "", A("第二章"), "", 1);
            StoryDB()->AddChapter("s", "a", "c3", "", A("第三章"), "", 2);
        }
        TStoryExportHTML writer;
        writer.FolderName = TStory().GetFolderName("s", "a");
        writer.WriteChapterPage("c1", A("作者"), A("第一章"), A("正文一"));
        writer.WriteChapterPage("c2", A("作者"), A("第二章"), "<img src=\"pic\">");
    }
    void TearDown() override { FreeStoryDB(); }
    TempDir dir_;
};

TEST_F(ExportTextDatabaseTest, LoadsCachedTextsAndDropsPictureChapters) {
    TExportText exporter;
    exporter.LoadArticleInfo("s", "a");
    EXPECT_EQ(exporter.Title, A("书名"));
    exporter.LoadChapters("s", "a");
    // c1 keeps its text, and c2 is marked but its text is empty once the picture is dropped. c3
    // has no page and gets Mark 0. Both c2 and c3 then get the notice in the file.
    ASSERT_EQ(exporter.Chapters.size(), 3u);
    EXPECT_EQ(exporter.Chapters[0].Mark, 1);
    EXPECT_EQ(TrimAndIndent(exporter.Chapters[0].ChapterContent), "  " + A("正文一"));
    EXPECT_EQ(exporter.Chapters[1].Mark, 1);
    EXPECT_EQ(exporter.Chapters[1].ChapterContent, "");
    EXPECT_EQ(exporter.Chapters[2].Mark, 0);

    const std::string text = storytest::U(ReadFile(exporter.Export(dir_.Folder() + "out", 0)));
    EXPECT_NE(text.find("正文一"), std::string::npos);
    // Only the chapter text is taken from a page, so these strings must not reach the file.
    EXPECT_EQ(text.find("published"), std::string::npos);
    EXPECT_EQ(text.find("ChapterName="), std::string::npos);
    const std::string notice = storytest::U(TExportText::NoticeText());
    EXPECT_NE(text.find("第二章\r\n\r\n" + notice), std::string::npos);
    EXPECT_NE(text.find("第三章\r\n\r\n" + notice), std::string::npos);
}

TEST_F(ExportTextDatabaseTest, StartExportsOnAWorkerAndCancelSavesNothing) {
    TExportText exporter;
    exporter.LoadArticleInfo("s", "a");
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
    bool written = false;
    std::string fileName;
    std::thread::id progressThread;
    // The first run cancels at index 2; the second run goes to the end.
    bool cancelAt2 = true;
    exporter.OnProgress = [&](TStoryExport* sender, int index, const AnsiString&, int) {
        progressThread = std::this_thread::get_id();
        if (cancelAt2 && index == 2) sender->Cancel();
    };
    exporter.OnDone = [&](TStoryExport*, const std::string& name, bool ok, TExportFailure,
                          const std::string&) {
        std::lock_guard lock(mutex);
        ++done;
        written = ok;
        fileName = name;
        cv.notify_all();
    };
    // Waits at most 10 seconds for OnDone to have run n times in all.
    const auto waitDone = [&](int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == n; });
    };

    ASSERT_TRUE(exporter.Start("s", "a", dir_.Folder() + "out", 0));
    ASSERT_TRUE(waitDone(1));
    // Wait follows OnDone, so progressThread, which is written on the worker, is read only after
    // the worker has finished.
    exporter.Wait();
    EXPECT_NE(progressThread, std::this_thread::get_id());
    EXPECT_FALSE(written);
    // A cancelled export reports no success and leaves no file under the name it gives.
    EXPECT_FALSE(std::filesystem::exists(fileName)) << fileName;

    cancelAt2 = false;
    ASSERT_TRUE(exporter.Start("s", "a", dir_.Folder() + "out", 0));
    ASSERT_TRUE(waitDone(2));
    exporter.Wait();
    EXPECT_TRUE(written);
    EXPECT_TRUE(std::filesystem::exists(fileName)) << fileName;
}

// The other program keeps the database locked past the busy time-out: the
// export fails and says why, rather than writing the header alone as a story
// without chapters.
TEST_F(ExportTextDatabaseTest, ChapterListThatCannotBeReadFailsTheExport) {
    const std::string path = (dir_.Path() / "idata.dll").string();
    // A second TStoryDB on the fixture's file replaces the shared one. Another raw connection then
    // takes an exclusive lock before the chapter list is read.
    SetStoryDB(std::make_unique<TStoryDB>(path, 50));
    TExportText exporter;
    exporter.LoadArticleInfo("s", "a");
    auto other = dbtest::Raw(path);
    ASSERT_TRUE(other->Execute("BEGIN EXCLUSIVE"));
    exporter.LoadChapters("s", "a");
    ASSERT_TRUE(other->Execute("COMMIT"));
    // The failed read leaves no chapters, and Export then throws ChapterList without making the
    // out folder.
    EXPECT_TRUE(exporter.Chapters.empty());
    TExportFailure failure = TExportFailure::None;
    try {
        exporter.Export(dir_.Folder() + "out", 0);
    } catch (const TExportError& e) {
        failure = e.Failure();
    }
    EXPECT_EQ(failure, TExportFailure::ChapterList);
    EXPECT_FALSE(std::filesystem::exists(dir_.Folder() + "out"));
    // Read again, the list is there and the export goes through.
    exporter.LoadChapters("s", "a");
    EXPECT_EQ(exporter.Chapters.size(), 3u);
    EXPECT_NO_THROW(exporter.Export(dir_.Folder() + "out", 0));
}

}  // namespace
