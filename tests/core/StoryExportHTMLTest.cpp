/*
 * Tests TStoryExportHTML, which writes a story's list pages, chapter cache files, pictures and
 * cover, along with the ChapterCacheFile lookup backed by the story database. Each fixture points
 * the data folder at a fresh temporary directory, so every test reads back only what it wrote
 * under BooK/<FolderName>. List pages are parsed with libxml2's HTML parser through HtmlDoc, so
 * the checks see the element tree a browser would build rather than raw bytes. That tree is how
 * the tests confirm that hostile site text stays text, and that volume headings and chapter items
 * come out in order.
 */
#include "core/StoryExportHTML.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <filesystem>
#include <functional>

#include "StoryTestSupport.h"
#include "core/Folders.h"
#include "core/Regex.h"
#include "core/StoryDB.h"
#include "core/TextHelpers.h"

using storytest::A;
using storytest::ReadFile;
using storytest::TempDir;
using storytest::U;

namespace {

// The parsed page, for looking at what a browser would see.
struct HtmlDoc {
    // Parses the bytes as UTF-8 with error and warning output and network access turned off, so a
    // malformed or hostile page is still read quietly into a tree.
    explicit HtmlDoc(const std::string& utf8)
        : doc(htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "page.html", "UTF-8",
                             HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
    // HtmlDoc owns the parsed document, and copying is deleted so that exactly one destructor
    // frees it.
    ~HtmlDoc() { xmlFreeDoc(doc); }
    HtmlDoc(const HtmlDoc&) = delete;
    HtmlDoc& operator=(const HtmlDoc&) = delete;

    // Starts at the root element, so the visitor sees every element and text node in document
    // order.
    void Walk(const std::function<void(xmlNode*)>& visit) const {
        Walk(xmlDocGetRootElement(doc), visit);
    }
    // Pre-order: a node is visited before its children, and its whole subtree before its next
    // sibling, so recursion depth equals nesting depth.
    static void Walk(xmlNode* node, const std::function<void(xmlNode*)>& visit) {
        for (; node; node = node->next) {
            visit(node);
            Walk(node->children, visit);
        }
    }
    // xmlNodeGetContent concatenates the text of all descendants, so an element's text excludes
    // markup; the libxml buffer is copied and then freed, and null becomes empty.
    static std::string Text(xmlNode* node) {
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    }
    static std::string Name(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }
    // A missing attribute yields an empty string, the same as an empty one; callers cannot tell
    // them apart.
    static std::string Attribute(xmlNode* node, const char* name) {
        xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    // Elements with the given class, in document order.
    std::vector<xmlNode*> ByClass(const std::string& cls) const {
        std::vector<xmlNode*> found;
        // Compares the whole class attribute exactly, so an element whose class lists several
        // names would not match.
        Walk([&](xmlNode* n) {
            if (n->type == XML_ELEMENT_NODE && Attribute(n, "class") == cls) found.push_back(n);
        });
        return found;
    }

    xmlDoc* doc;
};

// Each test gets a fresh data folder, the shipped templates and a writer whose 30-character
// FolderName decides where output lands; folder_ mirrors that location.
class StoryExportHTMLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetDataFolder(dir_.Folder());
        storytest::UseShippedTemplates();
        writer_ = std::make_unique<TStoryExportHTML>();
        writer_->FolderName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
        folder_ = dir_.Path() / "BooK" / "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    }

    // Both list page names use the writer's casing, such as "List.HTML" and "List2.HTML".
    std::string ListHtml(const char* name = "List.HTML") const { return ReadFile(folder_ / name); }

    TempDir dir_;
    std::unique_ptr<TStoryExportHTML> writer_;
    std::filesystem::path folder_;
};

// Four chapters in three volumes with the last-read id "3"; State is left empty so the writer's
// default can be checked after writing.
TEST_F(StoryExportHTMLTest, ListPagesCarryVolumesTheLastReadChapterAndDefaults) {
    writer_->Title = A("渡川");
    writer_->Author = A("鹤鸣");
    writer_->LastReadChapterID = "3";
    writer_->SetChapters({
        {A("第一卷"), A("第一章"), "1", ""},
        {A("第一卷"), A("第二章"), "2", ""},
        {A("第二卷"), A("第三章"), "3", ""},
        {A("第三卷"), A("第四章"), "4", ""},
    });
    writer_->WriteListPages("site1", "story1");

    // Both list pages get identical checks, so neither page may lag behind the other in escaping
    // or layout.
    for (const char* name : {"List.HTML", "List2.HTML"}) {
        const std::string html = ListHtml(name);
        ASSERT_FALSE(html.empty()) << name;
        // UTF-8 without byte-order mark, ending in CR LF.
        EXPECT_TRUE(platform::IsValidUtf8(html));
        // The first three bytes must not be the UTF-8 byte-order mark.
        EXPECT_NE(html.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(html.substr(html.size() - 2), "\r\n");
        EXPECT_NE(html.find("渡川"), std::string::npos);
        EXPECT_NE(html.find("连载中"), std::string::npos);
        EXPECT_NE(html.find("src=\"../../Image/cover.jpg\""), std::string::npos);
        EXPECT_NE(html.find("data-site=\"site1\" data-story=\"story1\""), std::string::npos);

        const HtmlDoc doc(html);
        std::vector<std::string> order;
        // Collects headings and chapters in document order, so a heading misplaced relative to its
        // chapters changes the sequence.
        doc.Walk([&](xmlNode* n) {
            if (n->type != XML_ELEMENT_NODE) return;
            const std::string cls = HtmlDoc::Attribute(n, "class");
            if (cls == "vol" || cls == "ch") order.push_back(cls + ":" + HtmlDoc::Text(n));
        });
        const std::vector<std::string> expected{"vol:第一卷", "ch:第一章", "ch:第二章",
                                                "vol:第二卷", "ch:第三章", "vol:第三卷",
                                                "ch:第四章"};
        EXPECT_EQ(order, expected) << name;
        // The fourth chapter's link passes its id as a quoted string to Browser.
        EXPECT_NE(html.find("javascript:Browser('4')"), std::string::npos);
        // The red bold last-read name, and its plain name for LastReadChapter.
        EXPECT_NE(html.find("<B><Font Color=\"#FF0000\">第三章</B></Font>"), std::string::npos);
        // The lastread element holds the plain chapter name, with none of the red bold markup.
        const auto lastRead = Regex::Get("id=\"lastread\">([^<]*)<");
        RegexMatchResult m;
        ASSERT_TRUE(lastRead->Search(html, m));
        EXPECT_EQ(m.Group(html, 1), "第三章");
    }
    // Writing the pages fills the empty State with the default text, so the default persists on
    // the writer.
    EXPECT_EQ(writer_->State, A("连载中"));
}

// "nosuch" matches no chapter, so the lastread mark stays empty; a remote cover address is used as
// given.
TEST_F(StoryExportHTMLTest, ListWithoutVolumesOrLastReadChapterHasNoHeadingsAndEmptyMarks) {
    writer_->State = A("完本");
    writer_->Cover = "http://127.0.0.1/c.jpg";
    writer_->LastReadChapterID = "nosuch";
    writer_->SetChapters({{"", A("第一章"), "1", ""}, {"", A("第二章"), "2", ""}});
    const HtmlDoc doc(U(writer_->ListPage(false, "s", "a")));
    EXPECT_TRUE(doc.ByClass("vol").empty());
    EXPECT_EQ(doc.ByClass("ch").size(), 2u);
    const std::string html = U(writer_->ListPage(false, "s", "a"));
    EXPECT_NE(html.find("完本"), std::string::npos);
    EXPECT_NE(html.find("src=\"http://127.0.0.1/c.jpg\""), std::string::npos);
    EXPECT_NE(html.find("id=\"lastread\"></b>"), std::string::npos);
    EXPECT_NE(html.find("id=\"firstname\">第一章<"), std::string::npos);
}

// Mended: without a last-read chapter, a chapter whose id is empty (a list
// rule that finds no id) was marked as the last one read.
TEST_F(StoryExportHTMLTest, NoLastReadChapterMarksNothing) {
    // With LastReadChapterID unset, a chapter with an empty id must not count as matching it.
    writer_->SetChapters({{A("第一卷"), A("序"), "", ""}, {A("第一卷"), A("第一章"), "1", ""}});
    const std::string html = U(writer_->ListPage(false, "s", "a"));
    EXPECT_EQ(html.find("#FF0000"), std::string::npos) << html;
    EXPECT_NE(html.find("id=\"lastread\"></b>"), std::string::npos) << html;
}

// Headings come from named volumes only: 第一卷, then unnamed 番外, then 第一卷 again gives two headings
// and three chapter items.
TEST_F(StoryExportHTMLTest, ItemsAreJoinedAsTheyAreAndOnlyNamedVolumesStartHeadings) {
    writer_->SetChapters({
        {A("第一卷"), A("第一章"), "1", ""},
        {"", A("番外"), "2", ""},
        {A("第一卷"), A("第二章"), "3", ""},
    });
    const std::string html = U(writer_->ListPage(false, "s", "a"));
    const HtmlDoc doc(html);
    const auto volumes = doc.ByClass("vol");
    ASSERT_EQ(volumes.size(), 2u);
    for (xmlNode* volume : volumes) EXPECT_EQ(HtmlDoc::Text(volume), "第一卷");
    EXPECT_EQ(doc.ByClass("ch").size(), 3u);
    // The item bodies follow one another with nothing in between.
    EXPECT_NE(html.find("第一卷</li><li class=\"ch\""), std::string::npos) << html;
    EXPECT_NE(html.find("第一章</a></li><li class=\"ch\""), std::string::npos) << html;
    EXPECT_NE(html.find("番外</a></li><li class=\"vol\">"), std::string::npos) << html;
}

// With no chapters the pages still render, with no items and an empty first-chapter name.
TEST_F(StoryExportHTMLTest, EmptyListGivesEmptyArticleListAndFirstChapter) {
    writer_->WriteListPages("s", "a");
    const std::string html = ListHtml();
    const HtmlDoc doc(html);
    EXPECT_TRUE(doc.ByClass("ch").empty());
    EXPECT_TRUE(doc.ByClass("vol").empty());
    EXPECT_NE(html.find("id=\"firstname\"></span>"), std::string::npos);
    // The block definitions stay hidden inside their comment.
    EXPECT_EQ(html.find("{#ArticleList#}"), std::string::npos);
}

// Every site-supplied field holds markup or script, including {#Intro#} template syntax in the
// title, which must not be expanded.
TEST_F(StoryExportHTMLTest, HostileSiteTextsComeOutInert) {
    const std::string hostile = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>{#Intro#}";
    writer_->Title = hostile;
    writer_->Author = "</b><script>alert(5)</script>";
    writer_->Keywords = "\" onmouseover=\"alert(6)";
    writer_->LastInfo2 = "<iframe src=javascript:alert(7)>";
    writer_->Cover = "javascript:alert(8)";
    writer_->Intro =
        "<p onclick=\"evil()\">intro</p><script>evil()</script>"
        "<a href=\"javascript:evil()\">link</a>";
    writer_->LastReadChapterID = "1');alert(3);//";
    writer_->SetChapters(
        {{"<script>alert(9)</script>", "</a><script>alert(4)</script>", "1');alert(3);//", ""}});
    // Site and story ids carrying quotes and angle brackets must not break out of their data
    // attributes.
    writer_->WriteListPages("s'\"", "a<>");

    for (const char* name : {"List.HTML", "List2.HTML"}) {
        const HtmlDoc doc(ListHtml(name));
        // A page-owned script URL is a bare function name with at most one single-quoted argument
        // that contains no quotes.
        const auto pageCall = Regex::Get("^javascript:[A-Za-z]+\\(('[^'\"]*')?\\)$");
        int scripts = 0;
        doc.Walk([&](xmlNode* n) {
            if (n->type != XML_ELEMENT_NODE) return;
            const std::string element = HtmlDoc::Name(n);
            if (element == "script") {
                ++scripts;
                EXPECT_EQ(HtmlDoc::Text(n).find("alert"), std::string::npos) << name;
                EXPECT_EQ(HtmlDoc::Text(n).find("evil"), std::string::npos) << name;
            }
            EXPECT_NE(element, "iframe") << name;
            // Attribute values are inert text unless they are event handlers or
            // script URLs; those may only be the page's own.
            for (xmlAttr* a = n->properties; a; a = a->next) {
                const std::string attribute = reinterpret_cast<const char*>(a->name);
                const std::string value = HtmlDoc::Attribute(n, attribute.c_str());
                // Attribute names beginning with "on" are event handlers.
                if (attribute.rfind("on", 0) == 0) {
                    EXPECT_EQ(value.find("alert"), std::string::npos) << name << " " << attribute;
                    EXPECT_EQ(value.find("evil"), std::string::npos) << name << " " << attribute;
                }
                if (value.rfind("javascript:", 0) == 0) {
                    EXPECT_TRUE(pageCall->Matches(value)) << name << " " << value;
                }
            }
            if (element == "h1") {
                // The title comes back as exactly the hostile text, which shows it was escaped,
                // not stripped.
                EXPECT_EQ(HtmlDoc::Text(n), hostile) << name;
            }
        });
        // Exactly one script element means no injected script survived on either page.
        EXPECT_EQ(scripts, 1) << name << ": only the page's own script";

        // The chapter link calls Browser with one string that holds the id.
        const auto links = doc.ByClass("ch");
        ASSERT_EQ(links.size(), 1u);
        // Skips whitespace text nodes to reach the link element inside the chapter item.
        xmlNode* a = links[0]->children;
        while (a && a->type != XML_ELEMENT_NODE) a = a->next;
        ASSERT_NE(a, nullptr);
        // Each unsafe character in the id becomes a \xNN escape inside the JavaScript string; for
        // example ' becomes \x27 and ; becomes \x3B, so the quote cannot end the argument.
        EXPECT_EQ(HtmlDoc::Attribute(a, "href"),
                  "javascript:Browser('1\\x27\\x29\\x3Balert\\x283\\x29\\x3B\\x2F\\x2F')");
        EXPECT_EQ(HtmlDoc::Text(a), "</a><script>alert(4)</script>");
    }
    // A bad cover location falls back to the default cover.
    EXPECT_NE(ListHtml().find("src=\"../../Image/cover.jpg\""), std::string::npos);
}

TEST_F(StoryExportHTMLTest, ChapterPageIsAGbkCacheFileWithItsMarkers) {
    const std::string content =
        A("　　正文&hellip;<br><script>evil()</script><!--published:x-->第二行");
    const std::string file =
        writer_->WriteChapterPage("10086", A("作者<乙>"), A("第一章 ]>-->"), content);
    // The cache file is SaltedMD5 of the chapter id plus ".txt", inside the book folder.
    EXPECT_EQ(file, (folder_ / (SaltedMD5("10086") + ".txt")).string());
    // The same id always names the same file.
    EXPECT_EQ(writer_->WriteChapterPage("10086", "", "", "x"), file);
    // Rewrites the full content, because the call above overwrote the file with "x".
    writer_->WriteChapterPage("10086", A("作者<乙>"), A("第一章 ]>-->"), content);
    // 36 characters: a 32-character hash name plus ".txt".
    EXPECT_EQ(std::filesystem::path(file).filename().string().size(), 36u);

    const std::string text = ReadFile(file);
    // The file is stored in GBK, so Chinese text is not valid UTF-8.
    EXPECT_FALSE(platform::IsValidUtf8(text));  // GBK bytes
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_TRUE(IsPublishedPage(file));
    const auto marker = [&](const std::string& name) {
        RegexMatchResult m;
        // Markers take the form Name=<[value]>, matched case-insensitively; the lazy match stops
        // at the first "]>", so a value's own "]>" must be escaped or it would cut the marker
        // short.
        const auto regex = Regex::Get("(?i)" + name + "=<\\[(.*?)\\]>");
        return regex->Search(text, m) ? std::string(m.Group(text, 1)) : std::string("-");
    };
    // Both "]>" and "-->" in the name become "&gt;", so neither the marker nor the enclosing
    // comment closes early.
    EXPECT_EQ(marker("ChapterName"), A("第一章 ]&gt;--&gt;"));
    EXPECT_EQ(marker("Author"), A("作者&lt;乙&gt;"));
    EXPECT_TRUE(
        Regex::Get("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")->Matches(marker("UpdateTime")));
    // Without the comments only the (sanitised) chapter text is left.
    const std::string rest = RegexReplaceAll("(?i)<!\\-\\-(.*?)\\-\\->", text, "");
    EXPECT_EQ(TrimAndIndent(rest), "  " + A("　　正文&hellip;<br>第二行"));
}

TEST_F(StoryExportHTMLTest, PicturesAndCover) {
    // Empty picture bytes store nothing, and the remote address is returned unchanged.
    EXPECT_EQ(writer_->SavePicture("", "http://x/p.png"), "http://x/p.png");
    const std::string name = writer_->SavePicture("PNGBYTES", "http://x/p.png");
    // The stored name is the salted hash of the address, with no extension.
    EXPECT_EQ(name, SaltedMD5("http://x/p.png"));
    EXPECT_EQ(ReadFile(folder_ / name), "PNGBYTES");
    // Where the picture cannot be stored (a folder holds its name), the page
    // keeps the remote address.
    std::filesystem::create_directories(folder_ / SaltedMD5("http://x/q.png"));
    // A directory occupying the target name makes the write fail, and the remote address comes
    // back instead.
    EXPECT_EQ(writer_->SavePicture("PNGBYTES", "http://x/q.png"), "http://x/q.png");

    // An undecodable cover writes nothing.
    writer_->CoverStream = "not a picture";
    // Bytes that cannot be decoded make SaveCover return false without creating cover.jpg.
    EXPECT_FALSE(writer_->SaveCover());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "cover.jpg"));

    // A transparent PNG becomes an opaque JPEG.
    GdkPixbuf* png = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 12, 16);
    gdk_pixbuf_fill(png, 0x3366CC80);
    gchar* buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(png, &buffer, &size, "png", nullptr, nullptr));
    writer_->CoverStream.assign(buffer, size);
    g_free(buffer);
    g_object_unref(png);
    ASSERT_TRUE(writer_->SaveCover());
    const std::string jpeg = ReadFile(folder_ / "cover.jpg");
    ASSERT_GT(jpeg.size(), 3u);
    // FF D8 FF is the start of every JPEG file.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    GdkPixbuf* back = gdk_pixbuf_new_from_file((folder_ / "cover.jpg").c_str(), nullptr);
    ASSERT_NE(back, nullptr);
    // Converting to JPEG keeps the original 12x16 size.
    EXPECT_EQ(gdk_pixbuf_get_width(back), 12);
    EXPECT_EQ(gdk_pixbuf_get_height(back), 16);
    g_object_unref(back);
}

TEST_F(StoryExportHTMLTest, NoFolderNameWritesNothingIntoTheBookFolder) {
    // An empty name, a parent reference and a nested path are each refused, for both chapter pages
    // and list pages.
    for (const char* bad : {"", "..", "a/b"}) {
        writer_->FolderName = bad;
        EXPECT_EQ(writer_->WriteChapterPage("1", "", "", "x"), "") << bad;
        writer_->WriteListPages("s", "a");
    }
    // No list page may land in BooK itself or in the data folder root.
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "BooK" / "List.HTML"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "List.HTML"));
}

// Each test gets a new story database, which TearDown frees.
class ChapterCacheFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetDataFolder(dir_.Folder());
        storytest::UseNewStoryDatabase(dir_);
    }
    void TearDown() override { FreeStoryDB(); }
    TempDir dir_;
};

TEST_F(ChapterCacheFileTest, NamesTheFileInTheStoryFolder) {
    // The article must exist first, so that the database can report its folder name.
    ASSERT_TRUE(StoryDB()->AddArticle("s", "a", "t", "", "", "", "", -1, ""));
    AnsiString folderName;
    ASSERT_TRUE(StoryDB()->GetFolderName("s", "a", folderName));
    EXPECT_EQ(ChapterCacheFile("s", "a", "123"),
              BookFolder() + folderName + "/" + SaltedMD5("123") + ".txt");
    // An unknown story has no folder, so no cache file name is returned.
    EXPECT_EQ(ChapterCacheFile("s", "unknown", "123"), "");
}

}  // namespace
