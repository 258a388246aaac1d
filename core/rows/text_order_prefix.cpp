#include "core/rows/text_order_prefix.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"

namespace trelun {

namespace {

constexpr uint32_t kAsciiCount = 128;

int32_t Sign(int32_t order) { return (order > 0) - (order < 0); }

int32_t Collate(const std::string& a, const std::string& b, int32_t columnKind) {
  return Sign(CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                          false, columnKind));
}

std::string Char(uint32_t c) { return std::string(1, static_cast<char>(c)); }

// A character followed by a letter: the follower keeps it from being the
// text's last, which trailing spaces and NULs would make special.
std::string Led(uint32_t c) { return Char(c) + "x"; }

// Texts of characters other than ASCII: two-, three- and four-byte ones, a
// continuation byte, a byte that starts nothing, and a cut-off lead byte.
const char* const kOtherTexts[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3"};
// What follows the first character in the two-character texts checked.
const char* const kFollowers[] = {"\x01", "\t", " ", "!", "0", "A", "_", "a", "\x7F", "\xC3\xA9"};

}  // namespace

// Ranks the characters, each led into a longer text, as the collation
// orders them (equal ones share a rank; the comparisons must form such an
// order), then places the end of a text among them: above the characters
// that the empty text sorts after, level with a class that a one-character
// text of it equals (a space, where trailing spaces do not count). NUL is
// not tried alone, as trailing NULs are not part of a text.
bool TextOrderPrefix::RanksFromCollation(int32_t columnKind) {
  std::vector<uint32_t> below(kAsciiCount, 0);
  for (uint32_t x = 0; x < kAsciiCount; ++x) {
    for (uint32_t y = 0; y < kAsciiCount; ++y) below[x] += Collate(Led(y), Led(x), columnKind) < 0 ? 1u : 0u;
  }
  for (uint32_t x = 0; x < kAsciiCount; ++x) {
    for (uint32_t y = 0; y < kAsciiCount; ++y) {
      const int32_t by_rank = below[x] < below[y] ? -1 : (below[x] > below[y] ? 1 : 0);
      if (Collate(Led(x), Led(y), columnKind) != by_rank) return false;
    }
  }
  std::vector<uint32_t> levels(below);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  auto level_of = [&](uint32_t c) {
    return static_cast<uint32_t>(std::lower_bound(levels.begin(), levels.end(), below[c]) - levels.begin());
  };
  // The levels below the end, which must be the lowest ones.
  uint32_t end_level = 0;
  for (uint32_t c = 0; c < kAsciiCount; ++c) {
    if (Collate(std::string(), Led(c), columnKind) > 0) end_level = std::max(end_level, level_of(c) + 1);
  }
  bool end_ties = false;
  for (uint32_t c = 0; c < kAsciiCount; ++c) {
    const bool under_end = level_of(c) < end_level;
    if (under_end != (Collate(std::string(), Led(c), columnKind) > 0)) return false;
    if (c != 0 && level_of(c) == end_level && Collate(std::string(), Char(c), columnKind) == 0) end_ties = true;
  }
  // Ranks from 1: the levels, with a rank of its own for the end unless it
  // ties with the level above it.
  for (uint32_t c = 0; c < kAsciiCount; ++c) {
    const uint32_t level = level_of(c);
    ranks_[c] = static_cast<uint8_t>(1 + level + (!end_ties && level >= end_level ? 1 : 0));
  }
  end_rank_ = static_cast<uint8_t>(1 + end_level);
  other_rank_ = static_cast<uint8_t>(levels.size() + (end_ties ? 1 : 2));
  return true;
}

// Wherever two keys differ, the collation orders their texts the same way:
// checked for every pair of a text of at most one character (or one other
// character) with any text of the set, and for the two-character texts that
// share their first byte.
bool TextOrderPrefix::KeysAgreeWithCollation(int32_t columnKind) const {
  std::vector<std::string> short_texts = {std::string()};
  for (uint32_t c = 0; c < kAsciiCount; ++c) short_texts.push_back(Char(c));
  for (const char* other : kOtherTexts) short_texts.emplace_back(other);
  std::vector<std::string> pairs;
  for (uint32_t c = 0; c < kAsciiCount; ++c) {
    for (const char* follower : kFollowers) pairs.push_back(Char(c) + follower);
    pairs.push_back(Char(c) + '\0');
    pairs.push_back(std::string(1, '\0') + Char(c));
  }
  auto agree = [&](const std::string& a, const std::string& b) {
    const uint64_t x = Key(a.data(), static_cast<int32_t>(a.size()));
    const uint64_t y = Key(b.data(), static_cast<int32_t>(b.size()));
    return x == y || Collate(a, b, columnKind) == (x < y ? -1 : 1);
  };
  for (const std::string& a : short_texts) {
    for (const std::string& b : short_texts) {
      if (!agree(a, b)) return false;
    }
    for (const std::string& b : pairs) {
      if (!agree(a, b)) return false;
    }
  }
  const size_t per_byte = pairs.size() / kAsciiCount;
  for (size_t first = 0; first < pairs.size(); first += per_byte) {
    for (size_t i = first; i < first + per_byte; ++i) {
      for (size_t j = first; j < first + per_byte; ++j) {
        if (!agree(pairs[i], pairs[j])) return false;
      }
    }
  }
  return true;
}

TextOrderPrefix TextOrderPrefix::Build(int32_t columnKind, bool* usable) {
  TextOrderPrefix code;
  *usable = code.RanksFromCollation(columnKind) && code.KeysAgreeWithCollation(columnKind);
  return code;
}

const TextOrderPrefix* TextOrderPrefix::For(int32_t columnKind) {
  // One code per column kind and case setting, each built once.
  struct Slot {
    TextOrderPrefix code;
    bool usable = false;
  };
  auto build = [](int32_t kind) {
    Slot slot;
    slot.code = Build(kind, &slot.usable);
    return slot;
  };
  const bool case_sensitive = TextCaseSensitive() != 0;
  const Slot* slot = nullptr;
  if (columnKind == kBinaryColumnKind) {
    static const Slot binary_slot = build(kBinaryColumnKind);
    slot = &binary_slot;
  } else if (columnKind == kPaddedBinaryColumnKind) {
    static const Slot padded_slot = build(kPaddedBinaryColumnKind);
    slot = &padded_slot;
  } else if (case_sensitive) {
    static const Slot sensitive_slot = build(0);
    slot = &sensitive_slot;
  } else {
    static const Slot folding_slot = build(0);
    slot = &folding_slot;
  }
  return slot->usable ? &slot->code : nullptr;
}

uint64_t TextOrderPrefix::Key(const char* text, int32_t length) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t size = length > 0 ? static_cast<size_t>(length) : strnlen(text, kKeyBytes);
  while (size > 0 && bytes[size - 1] == 0) --size;  // trailing NULs are not part of a text
  uint64_t key = 0;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    if (i < size && bytes[i] >= kAsciiCount) return ((key << 8) | other_rank_) << (8 * (kKeyBytes - 1 - i));
    key = (key << 8) | (i < size ? ranks_[bytes[i]] : end_rank_);
  }
  return key;
}

}  // namespace trelun
