#include "server/sql/front/index_hint_parser.h"

#include "core/common/result_codes.h"
#include "core/session/from_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/sql/front/expression_steps.h"

namespace trelun {
namespace {

// The words of a hint list, read up to `end`.
class HintWords {
 public:
  HintWords(const TokenList& tokens, int32_t end) : t_(tokens), end_(end) {}

  bool Is(int32_t i, const char* word) const {
    return i >= 0 && i < end_ && i < t_.count && StrCompareNoCase(t_.words[i], word) == 0;
  }
  char First(int32_t i) const {
    return i >= 0 && i < end_ && i < t_.count && t_.lengths[i] > 0 ? t_.words[i][0] : '\0';
  }
  // The hint's kind at token i, 0 when no hint starts there.
  uint8_t KindAt(int32_t i) const {
    if (!Is(i + 1, "INDEX") && !Is(i + 1, "KEY")) return 0;
    if (Is(i, "USE")) return kHintUse;
    if (Is(i, "FORCE")) return kHintForce;
    if (Is(i, "IGNORE")) return kHintIgnore;
    return 0;
  }
  bool At(int32_t i) const { return KindAt(i) != 0 && (First(i + 2) == '(' || Is(i + 2, "FOR")); }

 private:
  const TokenList& t_;
  int32_t end_;
};

class HintReader : public HintWords {
 public:
  HintReader(CParseSql& parser, const TokenList& tokens, int32_t end)
      : HintWords(tokens, end), p_(parser), t_(tokens) {}

  int32_t Fail(int32_t code, int32_t at) {
    p_.errorWord = at;
    return code;
  }

  // FOR JOIN | FOR ORDER BY | FOR GROUP BY at i (which moves past it), or
  // every scope when no FOR is written; 0 for a FOR of anything else.
  uint8_t Scopes(int32_t& i) const {
    if (!Is(i, "FOR")) return kHintForAll;
    if (Is(i + 1, "JOIN")) {
      i += 2;
      return kHintForRows;
    }
    const uint8_t scope = Is(i + 1, "ORDER") ? kHintForOrder : Is(i + 1, "GROUP") ? kHintForGroup : 0;
    if (scope == 0 || !Is(i + 2, "BY")) return 0;
    i += 3;
    return scope;
  }

  int32_t Add(IndexHintList& list, IndexHintEntry entry) {
    entry.previous = list.first;
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (AllocRecord(*p_.arena, sizeof entry, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, entry);
    list.first = offset;
    return kOk;
  }

  // One hint at i: its entries join `list`, i moves past its ")".
  int32_t One(int32_t& i, IndexHintList& list) {
    IndexHintEntry entry{};
    entry.kind = KindAt(i);
    i += 2;
    entry.scopes = Scopes(i);
    if (entry.scopes == 0 || First(i) != '(') return Fail(kInvalidForceIndex, i);
    ++i;
    if (First(i) == ')') {
      // Only USE may name nothing: its scopes then take no index.
      if (entry.kind != kHintUse) return Fail(kInvalidForceIndex, i);
      ++i;
      return Add(list, entry);
    }
    for (;; i += 2) {
      const char first = First(i);
      if (first == '\0' || first == '(' || first == ')' || first == ',' ||
          p_.GetNameToken(t_.words[i], t_.lengths[i], entry.name) == 0) {
        return Fail(kInvalidForceIndex, i);
      }
      if (int32_t code = Add(list, entry); code != kOk) return code;
      if (First(i + 1) == ')') break;
      if (First(i + 1) != ',') return Fail(kInvalidForceIndex, i + 1);
    }
    i += 2;
    return kOk;
  }

 private:
  CParseSql& p_;
  const TokenList& t_;
};

}  // namespace

bool IndexHintAt(const TokenList& tokens, int32_t k, int32_t end) {
  return HintWords(tokens, end).At(k);
}

int32_t ParseIndexHints(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& hints,
                        int32_t& next) {
  HintReader reader(parser, tokens, end);
  uint8_t* place = nullptr;
  uint32_t list_offset = 0;
  if (AllocRecord(*parser.arena, sizeof(IndexHintList), place, list_offset) != kOk) return kOutOfMemory;
  IndexHintList list{};
  list.one = 1;
  list.previous = hints;
  int32_t i = first;
  bool used = false;
  bool forced = false;
  int32_t mixed_at = -1;
  while (reader.At(i)) {
    const int32_t start = i;
    const uint8_t kind = reader.KindAt(i);
    if (int32_t code = reader.One(i, list); code != kOk) return code;
    used = used || kind == kHintUse;
    forced = forced || kind == kHintForce;
    if (used && forced && mixed_at < 0) mixed_at = start;
  }
  if (i == first) return reader.Fail(kInvalidForceIndex, first);
  // USE names the indexes a choice may take, FORCE the same with a scan
  // as the last resort: the two on one table contradict each other.
  if (mixed_at >= 0) return reader.Fail(kIndexHintUseWithForce, mixed_at);
  StoreRecord(RecordAddress(*parser.arena, list_offset), list);
  hints = list_offset;
  next = i;
  return kOk;
}

}  // namespace trelun
