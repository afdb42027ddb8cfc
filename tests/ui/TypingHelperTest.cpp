// The window tests' typing helper in this process: a text reaches a real
// entry exactly as written, also when it holds more different characters than
// the helper has spare key codes to type them with.

#include "tests/support/window/WindowTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

class TypingHelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::RequireUi();
        ASSERT_TRUE(uitest::InputAvailable());
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(window), 40, 40);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
        entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window), entry);
        gtk_widget_show_all(window);
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(entry); }));
        uitest::Settle();
        uitest::ClickWidget(entry, 10, gtk_widget_get_allocated_height(entry) / 2);
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_has_focus(entry); }));
    }
    void TearDown() override { gtk_widget_destroy(window); }

    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
};

TEST_F(TypingHelperTest, TextsLongerThanTheSpareKeyCodesArriveExactly) {
    // Four codes for texts of up to three times as many characters.
    const uitest::SpareKeyCodeLimit limit(4);
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"different characters, three times the codes", "云台夜话山中岁月长河落日"},
        {"characters typed again after their codes were lent anew", "甲乙丙丁戊甲乙丙丁戊己"},
        {"characters the text before mapped still", "日落河长月岁中山"},
        {"Latin letters, capitals and accents among them", "Café Noël 茶馆"},
    };
    for (const auto& c : cases) {
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        uitest::TypeUnicode(c.text);
        EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry)), c.text) << c.why;
    }
}

}  // namespace
