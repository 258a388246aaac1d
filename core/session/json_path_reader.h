#pragma once
// A JSON path of words (."key" and [n] steps) into a path record (an
// IndexPathHead and its IndexPathSteps), read by the server's parser and
// the client's alike: for "$" operands and for the paths of keys.
//
// `Host` is the parser's side:
//   const char* Word(int32_t i); int32_t Length(int32_t i);   word i of the statement
//   int32_t Alloc(uint32_t size, uint8_t*& place, uint32_t& offset);  a zeroed record: 0 or 3
//   uint8_t* At(uint32_t offset);                              a record by its offset
//   int32_t Fail(int32_t code, int32_t at);                    names the word at fault
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"

namespace trelun {

template <typename Host>
class JsonPathReader {
 public:
  JsonPathReader(Host& host, int32_t end, bool quotesRequired) : h_(host), end_(end), quotes_(quotesRequired) {}

  // Words first to end - 1; `path` receives the record's offset (0 first).
  // 0, 8502 for a malformed key, 515 for anything else out of place, or 3.
  int32_t Run(int32_t first, uint32_t& path) {
    path = 0;
    uint32_t steps = 0;
    for (int32_t i = first; i < end_; ++i) {
      if (h_.Length(i) > 0 && (h_.Word(i)[0] == '.' || h_.Word(i)[0] == '[')) ++steps;
    }
    if (steps > kMostSteps) return kExpectedExpression;
    const uint32_t size = std::max<uint32_t>(kMinPathSize, kPathHeadSize + sizeof(IndexPathStep) * steps);
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (h_.Alloc(size, place, offset) != kOk) return kOutOfMemory;
    path = offset;
    uint8_t count = 0;
    for (int32_t i = first; i < end_;) {
      IndexPathStep step{};
      if (int32_t code = Step(i, step); code != kOk) return code;
      // A key's text may have moved the record.
      place = h_.At(offset);
      StoreRecord(place + kPathHeadSize + sizeof(IndexPathStep) * count, step);
      place[0] = ++count;
    }
    return kOk;
  }

 private:
  static constexpr uint32_t kPathHeadSize = sizeof(IndexPathHead);
  static constexpr uint32_t kMinPathSize = 12;
  static constexpr uint32_t kMostSteps = 255;
  static constexpr int32_t kLongestKey = 255;   // a step's length byte
  static constexpr int32_t kLongestIndex = 5;   // digits of 0 .. 32766

  char First(int32_t i) { return h_.Length(i) > 0 ? h_.Word(i)[0] : '\0'; }

  // One step from word i; i moves past it.
  int32_t Step(int32_t& i, IndexPathStep& step) {
    step = IndexPathStep{};
    if (First(i) == '.') {
      if (h_.Length(i) > 1) return h_.Fail(kExpectedExpression, i);
      if (++i >= end_) return h_.Fail(kExpectedExpression, i);
      if (int32_t code = Key(i, step); code != kOk) return code;
      ++i;
      if (i < end_ && First(i) == '[') return Subscript(i, step);
      return kOk;
    }
    if (First(i) == '[') return Subscript(i, step);
    return h_.Fail(kExpectedExpression, i);
  }

  int32_t Key(int32_t i, IndexPathStep& step) {
    const char* word = h_.Word(i);
    int32_t n = h_.Length(i);
    const char q = word[0];
    const bool quoted = (q == '"' || q == '\'') && n >= 2 && word[n - 1] == q;
    if (quotes_ && (q != '"' || !quoted || n < 3)) return h_.Fail(kJsonKeyFormatInvalid, i);
    if (quoted) {
      if (n == 2) return h_.Fail(kJsonKeyFormatInvalid, i);
      ++word;
      n -= 2;
    }
    // A well-formed key that its length byte cannot hold.
    if (n > kLongestKey) return h_.Fail(kExpectedExpression, i);
    uint8_t* place = nullptr;
    if (h_.Alloc(static_cast<uint32_t>(n) + 1, place, step.key_text) != kOk) return kOutOfMemory;
    std::memcpy(place, word, static_cast<size_t>(n));
    step.key_length = static_cast<uint8_t>(n);
    return kOk;
  }

  int32_t Subscript(int32_t& i, IndexPathStep& step) {
    step.has_subscript = 1;
    if (++i >= end_) return h_.Fail(kExpectedExpression, i);
    if (h_.Length(i) == 3 && strncasecmp(h_.Word(i), "ANY", 3) == 0) {
      if (anySeen_) return h_.Fail(kExpectedExpression, i);
      anySeen_ = true;
      step.subscript = kAnySubscript;
    } else {
      int32_t value = 0;
      if (h_.Length(i) == 0 || h_.Length(i) > kLongestIndex) return h_.Fail(kExpectedExpression, i);
      for (int32_t k = 0; k < h_.Length(i); ++k) {
        const char c = h_.Word(i)[k];
        if (c < '0' || c > '9') return h_.Fail(kExpectedExpression, i);
        value = value * 10 + (c - '0');
      }
      if (value >= kAnySubscript) return h_.Fail(kExpectedExpression, i);
      step.subscript = static_cast<int16_t>(value);
    }
    if (++i >= end_ || First(i) != ']') return h_.Fail(kExpectedExpression, i);
    ++i;
    return kOk;
  }

  Host& h_;
  int32_t end_;
  bool quotes_;
  bool anySeen_ = false;
};

}  // namespace trelun
