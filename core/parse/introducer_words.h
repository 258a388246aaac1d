#pragma once
// Character-set introducers written as a name before a literal:
// `_latin1'abc'`, `_ascii X'41'`. A select list reads `_latin1 'x'` as one
// value (not a column `_latin1` and its alias) and the expression parser
// gives the literal the set; a set MySQL knows that this server does not
// store is still an introducer, which the parser refuses with 1115.
#include <cstdint>
#include <string_view>

namespace trelun {

enum class IntroducerSet : uint8_t {
  kNone,     // not an introducer: the word is a name
  kKnown,    // a set of this server: `charset` holds its default collation's number
  kForeign,  // a set of MySQL's that this server does not have
};

// The set the word `_name` introduces.
IntroducerSet IntroducerWordSet(std::string_view word, uint8_t& charset);

}  // namespace trelun
