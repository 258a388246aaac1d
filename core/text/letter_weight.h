#pragma once
// The weight of a character in the text collation: the letter it is taken
// for, its marks taken off and its case folded to upper ('é', 'É' and 'e'
// weigh as 'E'; 'ς' and 'σ' as 'Σ'). Texts whose characters weigh the same
// one by one are equal, and the collation orders characters by weight.
// From the Unicode Character Database (letter_weight_table.inc, made by
// tools/make_letter_weights.py). Every weight weighs as itself, and the
// only weights below 0x80 are the ASCII capitals, so an ASCII character
// other than a letter weighs as itself and only as itself.
#include <array>
#include <cstdint>

namespace trelun {

// The weight of a code point; a code point without a folded form (digits,
// punctuation, ideographs, letters without case or marks) weighs as itself.
char32_t LetterWeight(char32_t codePoint);

// By the first byte of a character's UTF-8 form: whether some character
// it leads weighs as another (kLeadMayFold), and as an ASCII letter
// (kLeadMayWeighAsAscii). A comparison looks weights up, and decodes a
// character against an ASCII byte, only where they say so: ideographs,
// for one, need neither.
extern const std::array<bool, 256> kLeadMayFold;
extern const std::array<bool, 256> kLeadMayWeighAsAscii;

}  // namespace trelun
