/*
 * Checks the rules that rank, match and order the names of text types, using tables of names and
 * made-up atoms in place of a clipboard or an X server. Best folds BetterRank over a list of
 * offers, while RankOfAtom is the callback that lets X11TargetsToAsk rank bare numbers. Both
 * halves rest on one convention: a rank is a place in a preference table, a lower one is better,
 * and a negative one means no text type.
 */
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
    // -1 stands for nothing found yet, and the loop carries it past offers that are no text: with
    // "image/png" then "TEXT", only the second sets a place.
    int best = -1;
    for (std::string_view type : offered) best = BetterRank(order, best, type);
    // The answer is the table's spelling, not the offer's, so "TEXT/PLAIN " comes back as
    // "text/plain".
    return best < 0 ? "" : order[best];
}

TEST(TextTypes, WaylandPrefersDeclaredUtf8ThenX11NamesThenPlain) {
    struct Case {
        std::vector<std::string_view> offered;
        std::string_view best;
    };
    // The first five rows fix the whole order, each winner beating the next row's. In the first
    // four the winner is listed last, so taking the first known type would fail.
    for (const Case& c : std::vector<Case>{
             {{"TEXT", "STRING", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
             {{"text/plain", "UTF8_STRING"}, "UTF8_STRING"},
             {{"STRING", "text/plain"}, "text/plain"},
             {{"TEXT", "STRING"}, "STRING"},
             {{"image/png", "TEXT"}, "TEXT"},
             {{"image/png", "text/html", "text/plain;charset=iso-8859-1", "COMPOUND_TEXT"}, ""},
             {{"utf8_string", "string", "Text"}, ""},
             // MIME types as MIME compares them.
             {{"UTF8_STRING", "text/plain; charset=UTF-8"}, "text/plain;charset=utf-8"},
             {{"STRING", "TEXT/PLAIN "}, "text/plain"},
             {{}, ""},
         }) {
        EXPECT_EQ(Best(kWaylandTextTypes, c.offered), c.best);
    }
}

TEST(TextTypes, MimeTypesAreComparedAsMimeComparesThem) {
    // Case and blanks around the separators do not count, and a quoted value is unquoted first, so
    // "UTF\-8" in quotes reads as UTF-8.
    for (std::string_view offered :
         {"text/plain;charset=utf-8", "TEXT/PLAIN;CHARSET=UTF-8", "text/plain; charset=utf-8",
          "text/plain ;charset=utf-8", " text/plain\t;\tcharset=utf-8 ", "text/plain;charset=\"utf-8\"",
          "text/plain;charset=\"UTF\\-8\"", "Text/Plain; Charset = Utf-8"}) {
        EXPECT_TRUE(NamesType("text/plain;charset=utf-8", offered)) << offered;
    }
    // Blanks inside a token, an unclosed quote, a further parameter or even a bare trailing
    // semicolon each break the match, and "utf8" is not taken for "utf-8".
    for (std::string_view offered :
         {"text/plain", "text/plain;charset=utf8", "text/plain;charset=utf-16", "text/plain;charset=\"utf-8",
          "text/plain;charset=utf-8;format=flowed", "text/plain;charset=utf-8;", "text/plain;charset=utf -8",
          "text/plainx;charset=utf-8", "text /plain;charset=utf-8", "text/html;charset=utf-8", "text/plain;charset"}) {
        EXPECT_FALSE(NamesType("text/plain;charset=utf-8", offered)) << offered;
    }
    EXPECT_TRUE(NamesType("text/plain", "TEXT/plain"));
    EXPECT_FALSE(NamesType("text/plain", "text/plain;charset=utf-8"));
    // X11's names are atoms' names: exact.
    EXPECT_TRUE(NamesType("UTF8_STRING", "UTF8_STRING"));
    EXPECT_FALSE(NamesType("UTF8_STRING", "utf8_string"));
    EXPECT_FALSE(NamesType("STRING", "STRING "));
}

// Atoms as a server might number them: UTF8_STRING, the UTF-8 MIME type,
// STRING, TEXT, plain text, as kX11TextTargets lists them; two others; and
// two that the owner names as MIME lets it.
constexpr std::uint32_t kTextAtoms[] = {301, 302, 31, 303, 304};
constexpr std::uint32_t kTargets = 300, kImage = 400, kSpacedUtf8 = 501, kUpperPlain = 502;

int RankOfAtom(std::uint32_t atom) {
    // The place found is the rank, so kTextAtoms must keep the order of kX11TextTargets.
    for (std::size_t place = 0; place < std::size(kTextAtoms); ++place) {
        if (atom == kTextAtoms[place]) return static_cast<int>(place);
    }
    // Another spelling shares the rank of the usual atom: 501 ranks with 302, and 502 with 304.
    if (atom == kSpacedUtf8) return RankOf(kX11TextTargets, "text/plain; charset=UTF-8");
    if (atom == kUpperPlain) return RankOf(kX11TextTargets, "TEXT/PLAIN");
    return -1;
}

// Of the targets an X11 owner lists, the text targets to ask for, best first,
// as the owner names them; UTF8_STRING then STRING where it lists none, or
// its list is no list of atoms.
TEST(TextTypes, X11AsksForTheListedTextTargetsBestFirst) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> listed;
        std::vector<std::uint32_t> chosen;
    };
    // In FirstOfEachType, 501 and 302 share a rank, so the one listed first stays and 302 is
    // dropped. The fallback pair, 301 and 31, comes from kTextAtoms.
    for (const Case& c : std::vector<Case>{
             {"AllInAnyOrder", {304, kTargets, 31, 303, 302, 301}, {301, 302, 31, 303, 304}},
             {"OnlyString", {kTargets, 31}, {31}},
             {"TextAndPlain", {kImage, 304, 303}, {303, 304}},
             {"Repeated", {31, 31, 302, 31}, {302, 31}},
             {"MimeSpelledOtherwise", {kImage, kUpperPlain, kSpacedUtf8}, {kSpacedUtf8, kUpperPlain}},
             {"FirstOfEachType", {kSpacedUtf8, 302, 31}, {kSpacedUtf8, 31}},
             {"NoTextTarget", {kTargets, kImage}, {301, 31}},
             {"Empty", {}, {301, 31}},
         }) {
        // One slot for each text type is enough, as repeats of a type collapse into one.
        std::uint32_t chosen[std::size(kX11TextTargets)] = {};
        const std::size_t count = X11TargetsToAsk(
            std::span(reinterpret_cast<const char*>(c.listed.data()), c.listed.size() * sizeof(std::uint32_t)),
            RankOfAtom, kTextAtoms, chosen);
        EXPECT_EQ(std::vector<std::uint32_t>(chosen, chosen + count), c.chosen) << c.name;
    }
    // Atoms cut short at the end are no atoms.
    const std::uint32_t listed[] = {303, 31};
    std::uint32_t chosen[std::size(kX11TextTargets)] = {};
    // Seven of the eight bytes are passed, so only 303 is whole. Were the cut atom counted, 31
    // would come first, being the better rank.
    const std::size_t count = X11TargetsToAsk(std::span(reinterpret_cast<const char*>(listed), sizeof listed - 1),
                                              RankOfAtom, kTextAtoms, chosen);
    EXPECT_EQ(std::vector<std::uint32_t>(chosen, chosen + count), std::vector<std::uint32_t>{303});
}

TEST(TextTypes, TextLabelsAreTheTextTypesAndPlainTextInAnyCharset) {
    // This test is wider than the Wayland choice: a charset of iso-8859-1 makes a text label here,
    // though Best passes it over.
    for (std::string_view name : {"UTF8_STRING", "STRING", "TEXT", "C_STRING", "text/plain", "text/plain;charset=utf-8",
                                  "text/plain;charset=iso-8859-1", "Text/Plain; Charset=\"ISO-8859-1\""}) {
        EXPECT_TRUE(IsTextTypeName(name)) << name;
    }
    for (std::string_view name : {"", "ATOM", "INTEGER", "image/png", "text/html", "COMPOUND_TEXT", "text/plainx",
                                  "text/plain;format=flowed", "UTF8_STRING\n"}) {
        EXPECT_FALSE(IsTextTypeName(name)) << name;
    }
}

}  // namespace
}  // namespace clipdump::platform
