/*
 * Turns the words of a JSON path into an arena record of steps, in two passes. The first counts
 * every "." and "[" to size the record; the second reads one step per round and stores it at once.
 * A key and the subscript right after it share a step, so the count is an upper bound: ."a"[1]."b"
 * reserves three steps and fills two. The number of steps really used goes into the first byte at
 * the very end.
 */
#include "server/sql/ddl_parser/index_path.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/ddl_arena.h"
#include "server/sql/ddl_parser/ddl_records.h"

namespace trelun {
namespace {

// Key length and step count are each stored in a single byte, hence 255 for both.
constexpr int32_t kMaxStepKey = 255;
// The value above it is reserved to mean ANY, so a written 32767 is refused.
constexpr int64_t kLastSubscript = kAnySubscript - 1;
constexpr uint32_t kMaxSteps = 255;

// Three bytes is the least that holds a character between the quotes; an empty key "" fails.
bool IsDoubleQuoted(std::string_view word) {
  return word.size() >= 3 && word.front() == '"' && word.back() == '"';
}

}  // namespace

int32_t ParseIndexPath(const DdlTokens& t, int32_t first, int32_t end, uint32_t& path) {
  if (end > t.Count()) end = t.Count();
  uint32_t steps = 0;
  for (int32_t i = first; i < end; ++i) {
    if (t.IsChar(i, '.') || t.BeginsWith(i, '[')) ++steps;
  }
  if (steps > kMaxSteps) return kExpectedExpression;
  const uint32_t size = steps == 0 ? kIndexPathStepStride : kIndexPathStepStride * steps;
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(*t.Parser().arena, size, place, path); rc != kOk) return rc;
  if (first >= end) return kOk;
  CBaseBson& arena = *t.Parser().arena;
  bool anySeen = false;
  uint32_t k = 0;
  for (int32_t i = first;; ++k) {
    // Keeps each store inside the reserved steps, and refuses words that contain no step.
    if (k >= steps) return kExpectedExpression;
    IndexPathStep step{};
    if (t.IsChar(i, '.')) {
      if (i + 1 >= end) return kExpectedExpression;
      const std::string_view key = t.Word(i + 1);
      if (!IsDoubleQuoted(key)) return kJsonKeyFormatInvalid;
      const int32_t length = static_cast<int32_t>(key.size()) - 2;
      if (length > kMaxStepKey) return kExpectedExpression;
      uint32_t text = 0;
      if (int32_t rc = AppendText(arena, key.data() + 1, length, text); rc != kOk) return rc;
      step.key_text = text;
      step.key_length = static_cast<uint8_t>(length);
      ++i;
    } else if (t.BeginsWith(i, '[')) {
      // Steps back so that "[" sits at i + 1, where it also sits after a key; the subscript code
      // below then serves both cases.
      --i;
    } else {
      return kExpectedExpression;
    }
    if (i + 1 < end && t.IsChar(i + 1, '[')) {
      step.has_subscript = 1;
      if (i + 3 >= end || !t.IsChar(i + 3, ']')) return kExpectedExpression;
      if (t.Is(i + 2, "ANY")) {
        if (anySeen) return kExpectedExpression;
        anySeen = true;
        step.subscript = kAnySubscript;
      } else if (t.IsInteger(i + 2) && t.Integer(i + 2) >= 0 && t.Integer(i + 2) <= kLastSubscript &&
                 t.Word(i + 2).size() <= 5) {
        step.subscript = static_cast<int16_t>(t.Integer(i + 2));
      } else {
        return kExpectedExpression;
      }
      i += 3;
    } else if (step.key_length == 0 && step.key_text == 0) {
      return kExpectedExpression;  // "[" that opens no subscript
    }
    // The address is looked up from the handle in every round, after AppendText has added to the
    // arena, instead of being kept from AllocRecord.
    uint8_t* base = arena.ConvertOffset2Addr(path);
    if (base == nullptr) return kOutOfMemory;
    StoreRecord(base + sizeof(IndexPathHead) + sizeof(IndexPathStep) * k, step);
    ++i;
    if (i >= end) {
      base[0] = static_cast<uint8_t>(k + 1);
      return kOk;
    }
  }
}

}  // namespace trelun
