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

static_assert(std::is_sorted(std::begin(kLetterWeights), std::end(kLetterWeights),
                             [](const LetterWeightPair& a, const LetterWeightPair& b) { return a.from < b.from; }));

}  // namespace

char32_t LetterWeight(char32_t codePoint) {
  if (codePoint < kPlaneSize) return kPlaneWeights[codePoint];
  const LetterWeightPair* end = std::end(kLetterWeights);
  const LetterWeightPair* found = std::lower_bound(
      std::begin(kLetterWeights), end, codePoint, [](const LetterWeightPair& p, char32_t c) { return p.from < c; });
  return found != end && found->from == codePoint ? found->weight : codePoint;
}

}  // namespace trelun
