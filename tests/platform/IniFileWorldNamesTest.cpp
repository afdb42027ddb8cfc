#include <gtest/gtest.h>

#include <string>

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
        "[精校版]斗破苍穹.txt",
        "斗破苍穹[全本].txt",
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
        EXPECT_EQ(scroll.ReadSections().size(), 1u) << name;
    }
}

}  // namespace
