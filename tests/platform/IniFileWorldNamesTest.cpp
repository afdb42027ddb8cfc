#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "tests/support/TempTree.h"

namespace {

using platform::IniFile;
using testing_support::TempTree;

// The reader keeps the scroll place of a local text in Scroll.ini under a
// section named after the file: names people give their downloads carry
// brackets, and the place must come back for them as for any other.
TEST(IniFileWorldNames, ASectionNamedLikeADownloadedFileIsReadBack) {
    const char* const names[] = {
        "[精校版]青灯问剑.txt",
        "青灯问剑[全本].txt",
        "a]b.txt",
        "plain.txt",
    };
    for (const char* name : names) {
        TempTree tree;
        const IniFile scroll(tree.Path("Scroll.ini"));
        ASSERT_TRUE(scroll.WriteInteger(name, "VScroll", 1234)) << name;
        EXPECT_EQ(scroll.ReadInteger(name, "VScroll", 0), 1234) << name;
        // A second save changes the one entry; it adds no second section.
        ASSERT_TRUE(scroll.WriteInteger(name, "VScroll", 99)) << name;
        EXPECT_EQ(scroll.ReadInteger(name, "VScroll", 0), 99) << name;
        EXPECT_EQ(scroll.ReadSections(), std::vector<std::string>{name});
        // The places of other texts saved after it stay apart from it.
        ASSERT_TRUE(scroll.WriteInteger("other.txt", "VScroll", 7)) << name;
        EXPECT_EQ(scroll.ReadInteger(name, "VScroll", 0), 99) << name;
        EXPECT_EQ(scroll.ReadInteger("other.txt", "VScroll", 0), 7) << name;
    }
}

// Settings files edited by hand, and lists the vendor writes on Windows, often
// begin with the UTF-8 byte-order mark that Notepad puts in front. The mark is
// no part of the first line: the section it stands before must still count.
TEST(IniFileWorldNames, AByteOrderMarkDoesNotHideTheFirstSection) {
    const std::string bom = "\xEF\xBB\xBF";
    const platform::IniText list(bom + "[General]\r\nVersion=2.1\r\n[Story]\r\na=1\r\n");
    EXPECT_EQ(list.ReadString("General", "Version", "none"), "2.1");
    EXPECT_EQ(list.ReadSections(), (std::vector<std::string>{"General", "Story"}));

    TempTree tree;
    const IniFile settings(tree.Write("set.ini", bom + "[General]\r\nVelqoData=/data/books\r\n"));
    EXPECT_EQ(settings.ReadString("General", "VelqoData", ""), "/data/books");
    // A write changes the one key; it adds no second [General].
    ASSERT_TRUE(settings.WriteInteger("General", "MaxCacheSize", 300));
    EXPECT_EQ(settings.ReadString("General", "VelqoData", ""), "/data/books");
    EXPECT_EQ(settings.ReadInteger("General", "MaxCacheSize", 0), 300);
    const std::string text = TempTree::Read(tree.Path("set.ini"));
    EXPECT_EQ(text.find("[General]"), text.rfind("[General]")) << text;
    // The file stays as the editor that made it expects it: mark first.
    EXPECT_EQ(text, bom + "[General]\r\nVelqoData=/data/books\r\nMaxCacheSize=300\r\n");
    ASSERT_TRUE(settings.DeleteKey("General", "VelqoData"));
    EXPECT_EQ(TempTree::Read(tree.Path("set.ini")), bom + "[General]\r\nMaxCacheSize=300\r\n");
}

}  // namespace
