/*
 * Decides whether a word is a character-set introducer by trying, in order, the `_binary`
 * exception, the sets FindCharsetId knows and the list of foreign sets; a word that none of them
 * settles stays a plain name.
 */
#include "core/parse/introducer_words.h"

#include <array>

#include "core/text/collation_ids.h"

namespace trelun {
namespace {

// The character sets of MySQL 5.7 that this server has no storage for.
constexpr std::array<std::string_view, 33> kForeignSets = {
    "armscii8", "big5",   "cp1250",  "cp1251", "cp1256",  "cp1257", "cp850",  "cp852",    "cp866",
    "cp932",    "dec8",   "eucjpms", "euckr",  "geostd8", "greek",  "hebrew", "hp8",      "keybcs2",
    "koi8r",    "koi8u",  "latin2",  "latin5", "latin7",  "macce",  "macroman", "sjis",   "swe7",
    "tis620",   "ucs2",   "ujis",    "utf16",  "utf16le", "utf32",
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `name` is folded, so `lower` must already be in small letters: LATIN2 matches latin2, but a
// list entry with a capital would never match.
bool SameLetters(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (Lower(name[k]) != lower[k]) return false;
  }
  return true;
}

}  // namespace

IntroducerSet IntroducerWordSet(std::string_view word, uint8_t& charset) {
  // The size test comes first because an empty word has no word[0].
  if (word.size() < 2 || word[0] != '_') return IntroducerSet::kNone;
  const std::string_view name = word.substr(1);
  // _binary has a keyword of its own.
  if (SameLetters(name, "binary")) return IntroducerSet::kNone;
  // `name` is a view into the word and need not end in a zero, so its length is passed along.
  if (FindCharsetId(name.data(), static_cast<int32_t>(name.size()), charset)) return IntroducerSet::kKnown;
  for (const std::string_view set : kForeignSets) {
    if (SameLetters(name, set)) return IntroducerSet::kForeign;
  }
  return IntroducerSet::kNone;
}

}  // namespace trelun
