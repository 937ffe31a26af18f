#include "platform/linux/text_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace clipdump::platform {
namespace {

// The best text type among `offered`, as the Wayland clipboard picks it.
std::string_view Best(std::span<const char* const> order, const std::vector<std::string_view>& offered) {
    int best = -1;
    for (std::string_view type : offered) best = BetterRank(order, best, type);
    return best < 0 ? "" : order[best];
}

TEST(TextTypes, WaylandPrefersDeclaredUtf8ThenX11NamesThenPlain) {
    struct Case {
        std::vector<std::string_view> offered;
        std::string_view best;
    };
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

// Atoms as a server might number them: UTF8_STRING, the UTF-8 MIME type,
// STRING, TEXT, plain text, as kX11TextTargets lists them; and two others.
constexpr std::uint32_t kTextAtoms[] = {301, 302, 31, 303, 304};
constexpr std::uint32_t kTargets = 300, kImage = 400;

// Of the targets an X11 owner lists, the text targets to ask for, best first;
// UTF8_STRING then STRING where it lists none, or its list is no list of atoms.
TEST(TextTypes, X11AsksForTheListedTextTargetsBestFirst) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> listed;
        std::vector<std::size_t> chosen;  // places in kX11TextTargets
    };
    for (const Case& c : std::vector<Case>{
             {"AllInAnyOrder", {304, kTargets, 31, 303, 302, 301}, {0, 1, 2, 3, 4}},
             {"OnlyString", {kTargets, 31}, {2}},
             {"TextAndPlain", {kImage, 304, 303}, {3, 4}},
             {"Repeated", {31, 31, 302, 31}, {1, 2}},
             {"NoTextTarget", {kTargets, kImage}, {0, 2}},
             {"Empty", {}, {0, 2}},
         }) {
        std::size_t chosen[std::size(kX11TextTargets)] = {};
        const std::size_t count = X11TargetsToAsk(
            std::span(reinterpret_cast<const char*>(c.listed.data()), c.listed.size() * sizeof(std::uint32_t)),
            kTextAtoms, chosen);
        EXPECT_EQ(std::vector<std::size_t>(chosen, chosen + count), c.chosen) << c.name;
    }
    // Atoms cut short at the end are no atoms.
    const std::uint32_t listed[] = {303, 31};
    std::size_t chosen[std::size(kX11TextTargets)] = {};
    const std::size_t count =
        X11TargetsToAsk(std::span(reinterpret_cast<const char*>(listed), sizeof listed - 1), kTextAtoms, chosen);
    EXPECT_EQ(std::vector<std::size_t>(chosen, chosen + count), std::vector<std::size_t>{3});
}

TEST(TextTypes, TextLabelsAreTheTextTypesAndPlainTextInAnyCharset) {
    for (std::string_view name : {"UTF8_STRING", "STRING", "TEXT", "C_STRING", "text/plain", "text/plain;charset=utf-8",
                                  "text/plain;charset=iso-8859-1"}) {
        EXPECT_TRUE(IsTextTypeName(name)) << name;
    }
    for (std::string_view name : {"", "ATOM", "INTEGER", "image/png", "text/html", "COMPOUND_TEXT", "text/plainx",
                                  "text/plain;format=flowed", "UTF8_STRING\n"}) {
        EXPECT_FALSE(IsTextTypeName(name)) << name;
    }
}

}  // namespace
}  // namespace clipdump::platform
