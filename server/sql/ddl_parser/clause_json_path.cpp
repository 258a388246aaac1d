#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr uint32_t kPathHeadSize = sizeof(IndexPathHead);
constexpr uint32_t kMinPathSize = 12;

class PathReader {
 public:
  PathReader(CParseSql& parser, TokenList& tokens, int32_t end, bool quotes)
      : p_(parser), t_(tokens), end_(end), quotes_(quotes) {}

  int32_t Fail(int32_t code, int32_t at) {
    p_.errorWord = at;
    return code;
  }
  char First(int32_t i) const { return t_.lengths[i] > 0 ? t_.words[i][0] : '\0'; }

  // One step from token i; i moves past it.
  int32_t Step(int32_t& i, IndexPathStep& step) {
    step = IndexPathStep{};
    if (First(i) == '.') {
      if (t_.lengths[i] > 1) return Fail(kExpectedExpression, i);
      if (++i >= end_) return Fail(kExpectedExpression, i);
      if (int32_t code = Key(i, step); code != kOk) return code;
      ++i;
      if (i < end_ && First(i) == '[') return Subscript(i, step);
      return kOk;
    }
    if (First(i) == '[') return Subscript(i, step);
    return Fail(kExpectedExpression, i);
  }

 private:
  int32_t Key(int32_t i, IndexPathStep& step) {
    const char* word = t_.words[i];
    int32_t n = t_.lengths[i];
    const char q = word[0];
    const bool quoted = (q == '"' || q == '\'') && n >= 2 && word[n - 1] == q;
    if (quotes_ && (q != '"' || !quoted || n < 3)) return Fail(kJsonKeyFormatInvalid, i);
    if (quoted) {
      if (n == 2) return Fail(kJsonKeyFormatInvalid, i);
      ++word;
      n -= 2;
    }
    // A well-formed key that its length byte cannot hold.
    if (n > 255) return Fail(kExpectedExpression, i);
    uint8_t* place = nullptr;
    if (AllocRecord(*p_.arena, static_cast<uint32_t>(n) + 1, place, step.key_text) != kOk) return kOutOfMemory;
    std::memcpy(place, word, static_cast<size_t>(n));
    step.key_length = static_cast<uint8_t>(n);
    return kOk;
  }

  int32_t Subscript(int32_t& i, IndexPathStep& step) {
    step.has_subscript = 1;
    if (++i >= end_) return Fail(kExpectedExpression, i);
    if (StrCompareNoCase(t_.words[i], "ANY") == 0) {
      if (anySeen_) return Fail(kExpectedExpression, i);
      anySeen_ = true;
      step.subscript = kAnySubscript;
    } else {
      int32_t value = 0;
      if (t_.lengths[i] == 0 || t_.lengths[i] > 5) return Fail(kExpectedExpression, i);
      for (int32_t k = 0; k < t_.lengths[i]; ++k) {
        const char c = t_.words[i][k];
        if (c < '0' || c > '9') return Fail(kExpectedExpression, i);
        value = value * 10 + (c - '0');
      }
      if (value >= kAnySubscript) return Fail(kExpectedExpression, i);
      step.subscript = static_cast<int16_t>(value);
    }
    if (++i >= end_ || First(i) != ']') return Fail(kExpectedExpression, i);
    ++i;
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  int32_t end_;
  bool quotes_;
  bool anySeen_ = false;
};

}  // namespace

int32_t ParseJsonPath(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& path,
                      bool quotesRequired) {
  path = 0;
  if (first < 0 || end > tokens.count) return kExpectedExpression;
  uint32_t steps = 0;
  for (int32_t i = first; i < end; ++i) {
    if (tokens.lengths[i] > 0 && (tokens.words[i][0] == '.' || tokens.words[i][0] == '[')) ++steps;
  }
  if (steps > 255) return kExpectedExpression;
  const uint32_t size = std::max<uint32_t>(kMinPathSize, kPathHeadSize + sizeof(IndexPathStep) * steps);
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocRecord(*parser.arena, size, place, offset) != kOk) return kOutOfMemory;
  path = offset;
  PathReader reader(parser, tokens, end, quotesRequired);
  uint8_t count = 0;
  for (int32_t i = first; i < end;) {
    IndexPathStep step{};
    if (int32_t code = reader.Step(i, step); code != kOk) return code;
    place = RecordAddress(*parser.arena, offset);
    StoreRecord(place + kPathHeadSize + sizeof(IndexPathStep) * count, step);
    place[0] = ++count;
  }
  return kOk;
}

}  // namespace trelun
