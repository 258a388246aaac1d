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
constexpr uint32_t kEndItem = kAsciiCount;  // the empty text among the one-character ones

int32_t Sign(int32_t order) { return (order > 0) - (order < 0); }

int32_t Collate(const std::string& a, const std::string& b, int32_t columnKind) {
  return Sign(CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                          false, columnKind));
}

std::string ItemText(uint32_t item) { return item == kEndItem ? std::string() : std::string(1, char(item)); }

// Texts of characters other than ASCII: two-, three- and four-byte ones, a
// continuation byte, a byte that starts nothing, and a cut-off lead byte.
const char* const kOtherTexts[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3"};
// What follows the first character in the two-character texts checked.
const char* const kFollowers[] = {"\x01", " ", "0", "A", "_", "a", "\x7F", "\xC3\xA9"};

}  // namespace

// Ranks the one-character texts and the empty one as the collation orders
// them: equal texts share a rank, and a rank below another means the
// collation orders every such pair that way. False when the comparisons do
// not form such an order.
bool TextOrderPrefix::RanksFromCollation(int32_t columnKind) {
  constexpr uint32_t kItems = kAsciiCount + 1;
  std::vector<std::string> items(kItems);
  for (uint32_t item = 0; item < kItems; ++item) items[item] = ItemText(item);
  std::vector<uint32_t> below(kItems, 0);
  for (uint32_t x = 0; x < kItems; ++x) {
    for (uint32_t y = 0; y < kItems; ++y) below[x] += Collate(items[y], items[x], columnKind) < 0 ? 1u : 0u;
  }
  for (uint32_t x = 0; x < kItems; ++x) {
    for (uint32_t y = 0; y < kItems; ++y) {
      const int32_t by_rank = below[x] < below[y] ? -1 : (below[x] > below[y] ? 1 : 0);
      if (Collate(items[x], items[y], columnKind) != by_rank) return false;
    }
  }
  std::vector<uint32_t> levels(below);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  auto rank_of = [&](uint32_t item) {
    return static_cast<uint8_t>(1 + (std::lower_bound(levels.begin(), levels.end(), below[item]) - levels.begin()));
  };
  for (uint32_t b = 0; b < kAsciiCount; ++b) ranks_[b] = rank_of(b);
  end_rank_ = rank_of(kEndItem);
  other_rank_ = static_cast<uint8_t>(levels.size() + 1);
  return true;
}

// Wherever two keys differ, the collation orders their texts the same way:
// checked for every pair of a text of at most one character (or one other
// character) with any text of the set, and for the two-character texts that
// share their first byte.
bool TextOrderPrefix::KeysAgreeWithCollation(int32_t columnKind) const {
  std::vector<std::string> short_texts;
  for (uint32_t item = 0; item <= kEndItem; ++item) short_texts.push_back(ItemText(item));
  for (const char* other : kOtherTexts) short_texts.emplace_back(other);
  std::vector<std::string> pairs;
  for (uint32_t b = 0; b < kAsciiCount; ++b) {
    for (const char* follower : kFollowers) pairs.push_back(std::string(1, char(b)) + follower);
    pairs.push_back(std::string(1, char(b)) + '\0');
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
  const bool binary = columnKind == kBinaryColumnKind;
  const bool case_sensitive = TextCaseSensitive() != 0;
  const Slot* slot = nullptr;
  if (binary) {
    static const Slot binary_slot = build(kBinaryColumnKind);
    slot = &binary_slot;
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
  const size_t size = length > 0 ? static_cast<size_t>(length) : strnlen(text, kKeyBytes);
  uint64_t key = 0;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    if (i < size && bytes[i] >= kAsciiCount) return ((key << 8) | other_rank_) << (8 * (kKeyBytes - 1 - i));
    key = (key << 8) | (i < size ? ranks_[bytes[i]] : end_rank_);
  }
  return key;
}

}  // namespace trelun
