#include "core/text/letter_weight.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace trelun {
namespace {

struct LetterWeightPair {
  char32_t from;
  char32_t weight;
};

#include "core/text/letter_weight_table.inc"

// The Basic Multilingual Plane, where nearly every letter with a case
// lives, by direct lookup: a comparison weighs every character it decodes.
constexpr size_t kPlaneSize = 0x10000;
constexpr std::array<uint16_t, kPlaneSize> kPlaneWeights = [] {
  std::array<uint16_t, kPlaneSize> table{};
  for (size_t c = 0; c < kPlaneSize; ++c) table[c] = static_cast<uint16_t>(c);
  for (const LetterWeightPair& pair : kLetterWeights) {
    if (pair.from < kPlaneSize) table[pair.from] = static_cast<uint16_t>(pair.weight);
  }
  return table;
}();

// The first byte of a code point's UTF-8 form (from 0x80 up).
constexpr uint8_t LeadByteOf(char32_t c) {
  return static_cast<uint8_t>(c < 0x800 ? 0xC0 | (c >> 6) : c < 0x10000 ? 0xE0 | (c >> 12) : 0xF0 | (c >> 18));
}

template <bool kAsciiOnly>
constexpr std::array<bool, 256> LeadsOfFolds() {
  std::array<bool, 256> leads{};
  for (const LetterWeightPair& pair : kLetterWeights) {
    if (!kAsciiOnly || pair.weight < 0x80) leads[LeadByteOf(pair.from)] = true;
  }
  return leads;
}

static_assert(std::is_sorted(std::begin(kLetterWeights), std::end(kLetterWeights),
                             [](const LetterWeightPair& a, const LetterWeightPair& b) { return a.from < b.from; }));

}  // namespace

constexpr std::array<bool, 256> kLeadMayFold = LeadsOfFolds<false>();
constexpr std::array<bool, 256> kLeadMayWeighAsAscii = LeadsOfFolds<true>();

char32_t LetterWeight(char32_t codePoint) {
  if (codePoint < kPlaneSize) return kPlaneWeights[codePoint];
  const LetterWeightPair* end = std::end(kLetterWeights);
  const LetterWeightPair* found = std::lower_bound(
      std::begin(kLetterWeights), end, codePoint, [](const LetterWeightPair& p, char32_t c) { return p.from < c; });
  return found != end && found->from == codePoint ? found->weight : codePoint;
}

}  // namespace trelun
