/*
 * Pins down which text type wins when an owner offers several, and which type names count as text
 * at all. Best folds BetterRank over an offer, and the tests run it with the Wayland and the X11
 * order, which differ. IsTextTypeName is checked by itself, with near misses.
 */
#include "platform/text_types.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace clipdump::platform {
namespace {

// The best text type among `offered`, as both clipboards pick it.
std::string_view Best(std::span<const char* const> order, const std::vector<std::string_view>& offered) {
    // -1 means no text type so far; otherwise this is an index into `order`, carried from one
    // offer to the next.
    int best = -1;
    for (std::string_view type : offered) best = BetterRank(order, best, type);
    return best < 0 ? "" : order[best];
}

TEST(TextTypes, WaylandPrefersDeclaredUtf8ThenX11NamesThenPlain) {
    struct Case {
        std::vector<std::string_view> offered;
        std::string_view best;
    };
    // The first four rows name their winner last, so taking the first known type would fail; each
    // pits neighbours in the order against each other.
    for (const Case& c : std::vector<Case>{
             {{"TEXT", "STRING", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
             {{"text/plain", "UTF8_STRING"}, "UTF8_STRING"},
             {{"STRING", "text/plain"}, "text/plain"},
             {{"TEXT", "STRING"}, "STRING"},
             {{"image/png", "TEXT"}, "TEXT"},
             {{"image/png", "text/html", "text/plain;charset=iso-8859-1", "COMPOUND_TEXT"}, ""},
             {{"TEXT/PLAIN", "utf8_string", "text/plain "}, ""},
             {{}, ""},
         }) {
        EXPECT_EQ(Best(kWaylandTextTypes, c.offered), c.best);
    }
}

TEST(TextTypes, X11PrefersUtf8StringThenDeclaredUtf8ThenString) {
    EXPECT_EQ(Best(kX11TextTargets, {"text/plain", "TEXT", "STRING", "text/plain;charset=utf-8", "UTF8_STRING"}),
              "UTF8_STRING");
    // Plain text is offered first here but loses; unlike on Wayland, it also ranks below STRING
    // and TEXT.
    EXPECT_EQ(Best(kX11TextTargets, {"text/plain", "STRING", "text/plain;charset=utf-8"}), "text/plain;charset=utf-8");
    EXPECT_EQ(Best(kX11TextTargets, {"text/plain", "TEXT", "STRING"}), "STRING");
    EXPECT_EQ(Best(kX11TextTargets, {"text/plain", "TEXT"}), "TEXT");
    EXPECT_EQ(Best(kX11TextTargets, {"COMPOUND_TEXT", "TARGETS", "text/plain"}), "text/plain");
}

TEST(TextTypes, TextLabelsAreTheTextTypesAndPlainTextInAnyCharset) {
    for (std::string_view name : {"UTF8_STRING", "STRING", "TEXT", "C_STRING", "text/plain", "text/plain;charset=utf-8",
                                  "text/plain;charset=iso-8859-1"}) {
        EXPECT_TRUE(IsTextTypeName(name)) << name;
    }
    // "text/plainx" shows that a matching beginning is not enough, "text/plain;format=flowed" that
    // a parameter other than charset is refused, and the trailing LF that the whole name must
    // match.
    for (std::string_view name : {"", "ATOM", "INTEGER", "image/png", "text/html", "COMPOUND_TEXT", "text/plainx",
                                  "text/plain;format=flowed", "UTF8_STRING\n"}) {
        EXPECT_FALSE(IsTextTypeName(name)) << name;
    }
}

}  // namespace
}  // namespace clipdump::platform
