// Letter weights: every letter with a case folds to one upper-case form and
// accents come off, so the collation calls 'é', 'É' and 'e' equal and sorts
// 'Éclair' among the E's; ideographs, digits and signs keep their own place.
#include <gtest/gtest.h>

#include <string>

#include "core/collation/collation.h"
#include "core/text/letter_weight.h"

namespace trelun {
namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

TEST(LetterWeight, FoldsCaseAndMarksOfLatinGreekAndCyrillic) {
  struct Case {
    char32_t letter;
    char32_t weight;
  } cases[] = {
      {U'a', U'a'},  // ASCII is the collation's own fast path, not the table's
      {U'é', U'E'}, {U'É', U'E'}, {U'è', U'E'}, {U'ê', U'E'}, {U'ë', U'E'},
      {U'à', U'A'}, {U'Å', U'A'}, {U'ç', U'C'}, {U'Ñ', U'N'}, {U'ö', U'O'},
      {U'ÿ', U'Y'}, {U'Ÿ', U'Y'}, {U'ß', U'S'}, {U'ẞ', U'S'}, {U'ı', U'I'},
      {U'ſ', U'S'}, {U'Ǆ', U'Ǆ'}, {U'ǅ', U'Ǆ'}, {U'ǆ', U'Ǆ'},   // Latin Extended-A/B
      {U'ŉ', U'ŉ'},                                              // no simple upper case
      {U'ø', U'Ø'}, {U'æ', U'Æ'}, {U'đ', U'Đ'}, {U'ł', U'Ł'},    // letters of their own
      {U'Ǻ', U'A'}, {U'ǻ', U'A'},                                // two marks deep
      {U'α', U'Α'}, {U'ά', U'Α'}, {U'ΐ', U'Ι'}, {U'ς', U'Σ'}, {U'σ', U'Σ'},
      {U'µ', U'Μ'},                                              // micro sign as Greek mu
      {U'я', U'Я'}, {U'ё', U'Е'}, {U'й', U'И'}, {U'ї', U'І'},
      {U'K', U'K'}, {U'\u212A', U'K'}, {U'\u2126', U'Ω'},        // Kelvin and Ohm signs
      {U'ａ', U'Ａ'},                                            // full width keeps its width
      {U'\U00010428', U'\U00010400'},                            // Deseret, past the first plane
      {U'中', U'中'}, {U'\uF900', U'\uF900'},                    // ideographs keep their place
      {U'5', U'5'}, {U'!', U'!'}, {U'\u0301', U'\u0301'}, {U'\u037E', U'\u037E'},
      {U'\u00A0', U'\u00A0'}, {U'\U0010FFFF', U'\U0010FFFF'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LetterWeight(c.letter), c.weight) << std::hex << static_cast<uint32_t>(c.letter);
  }
}

// What the collation relies on, over every code point: a weight weighs as
// itself, the only weights below 0x80 are the ASCII capitals, a letter of
// the first plane weighs as one, and the lead bytes that say where to look
// weights up name every character that folds.
TEST(LetterWeight, WeightsAreFixedPointsAndAsciiWeightsAreCapitals) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    const char32_t w = LetterWeight(c);
    ASSERT_EQ(LetterWeight(w), w) << std::hex << static_cast<uint32_t>(c);
    if (w < 0x80) ASSERT_TRUE(w >= U'A' && w <= U'Z') << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(c < 0x10000, w < 0x10000) << std::hex << static_cast<uint32_t>(c);
    const uint8_t lead = static_cast<uint8_t>(c < 0x800 ? 0xC0 | (c >> 6) : c < 0x10000 ? 0xE0 | (c >> 12) : 0xF0 | (c >> 18));
    if (w != c) ASSERT_TRUE(kLeadMayFold[lead]) << std::hex << static_cast<uint32_t>(c);
    if (w < 0x80) ASSERT_TRUE(kLeadMayWeighAsAscii[lead]) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(LetterWeight, TheCollationComparesByWeight) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"é", "É", 0}, {"é", "e", 0}, {"É", "E", 0}, {"josé", "JOSE", 0}, {"josé", "JOSÉ ", 0},
      {"Éclair", "zebra", -1}, {"éclair", "Eclairs", -1}, {"Ölf", "of", 1}, {"straße", "STRASE", 0},
      {"Ærø", "AERO", 1},        // Æ is a letter of its own, after the ASCII ones
      {"ΣΟΦΙΑ", "σοφία", 0}, {"ΌΧΙ", "όχι", 0}, {"ЁЖИК", "ежик", 0}, {"Яблоко", "яблоко", 0},
      {"_", "É", 1},             // '_' after the capitals, as in ASCII
      {"e\xCC\x81", "é", 1},     // a combining accent is a character of its own
      {"é", "ø", -1}, {"é中", "e中", 0}, {"中é", "中f", -1},
      {"éa", "eb", -1}, {"éb", "ea", 1},    // the texts go on past letters of unequal byte counts
      {"é\xC3", "e\xC3", 0}, {"é\xC3", "e\xC3\xA9", 1},  // a cut-off lead byte after every character
  };
  for (const Case& c : cases) {
    const int order = Sign(CharCompare(c.a, 0, c.b, 0, false, 0));
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CharCompare(c.b, 0, c.a, 0, false, 0)), -c.order) << c.b << " vs " << c.a;
    // _bin collations and binary strings keep every letter apart.
    if (std::string(c.a) != c.b) EXPECT_NE(CharCompare(c.a, 0, c.b, 0, false, kPaddedBinaryColumnKind), 0);
  }
}

}  // namespace
}  // namespace trelun
