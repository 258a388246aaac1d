#pragma once
// Index hints written after a table reference, read by the server's parser
// and the client's alike, one after another without commas, as MySQL 5.7
// reads them:
//   {USE | IGNORE | FORCE} {INDEX | KEY} [FOR {JOIN | ORDER BY | GROUP BY}] (name, ...)
// where USE alone may name no index at all: `USE INDEX ()` leaves its scope
// without any index.
//
// `Host` is the parser's side (as in hierarchy_clauses.h): W() with Is,
// First and Fail, New, Edit, and `bool Name(int32_t i, char* out)` (64 bytes).
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/session/from_records.h"

namespace trelun {

template <typename Host>
class IndexHintReader {
 public:
  // `table`: the 1-based table number of the reference the hints follow,
  // 0 when unknown.
  IndexHintReader(Host& host, int32_t end, uint8_t table = 0) : h_(host), end_(end), table_(table) {}

  // Whether a hint starts at word i.
  bool At(int32_t i) const { return KindAt(i) != 0 && (First(i + 2) == '(' || Is(i + 2, "FOR")); }

  // The hints from word `first` into a new IndexHintList whose handle
  // replaces `hints`; `next` receives the word after the last. 569 for a
  // hint that is not well formed, 1892 for USE and FORCE on one table
  // (MySQL's 1221), the word at fault named.
  int32_t Read(int32_t first, uint32_t& hints, int32_t& next) {
    uint32_t listHandle = 0;
    if (int32_t code = h_.template New<IndexHintList>(listHandle); code != kOk) return code;
    IndexHintList list{};
    list.one = 1;
    list.previous = hints;
    int32_t i = first;
    bool used = false;
    bool forced = false;
    int32_t mixedAt = -1;
    while (At(i)) {
      const int32_t start = i;
      const uint8_t kind = KindAt(i);
      if (int32_t code = One(i, list); code != kOk) return code;
      used = used || kind == kHintUse;
      forced = forced || kind == kHintForce;
      if (used && forced && mixedAt < 0) mixedAt = start;
    }
    if (i == first) return Fail(kInvalidForceIndex, first);
    // USE names the indexes a choice may take, FORCE the same with a scan
    // as the last resort: the two on one table contradict each other.
    if (mixedAt >= 0) return Fail(kIndexHintUseWithForce, mixedAt);
    h_.template Edit<IndexHintList>(listHandle, [&](IndexHintList& l) { l = list; });
    hints = listHandle;
    next = i;
    return kOk;
  }

 private:
  bool Is(int32_t i, const char* word) const { return i < end_ && h_.W().Is(i, word); }
  char First(int32_t i) const { return i < end_ ? h_.W().First(i) : '\0'; }
  int32_t Fail(int32_t code, int32_t at) const { return h_.W().Fail(code, at); }
  // A host that reads key names of 64 bytes fills the entry's field whole
  // (no NUL then); another reads them as any name.
  bool KeyName(int32_t i, char (&out)[sizeof IndexHintEntry::name]) const {
    if constexpr (requires { h_.KeyName(i, out); }) {
      return h_.KeyName(i, out);
    } else {
      return h_.Name(i, out);
    }
  }
  // Word i when it is no key name of 64 bytes: a host that knows longer
  // names for what they are answers for them (such a name names no key of
  // any table); for another, or a word that is no name, the hint is not
  // well formed.
  int32_t LongKeyName(int32_t i, char (&out)[sizeof IndexHintEntry::name]) const {
    if constexpr (requires { h_.LongKeyName(i, table_, out); }) {
      if (int32_t code = h_.LongKeyName(i, table_, out); code != kInvalidForceIndex) return code;
    }
    return Fail(kInvalidForceIndex, i);
  }

  // The hint's kind at word i, 0 when no hint starts there.
  uint8_t KindAt(int32_t i) const {
    if (!Is(i + 1, "INDEX") && !Is(i + 1, "KEY")) return 0;
    if (Is(i, "USE")) return kHintUse;
    if (Is(i, "FORCE")) return kHintForce;
    if (Is(i, "IGNORE")) return kHintIgnore;
    return 0;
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
    uint32_t handle = 0;
    if (int32_t code = h_.template New<IndexHintEntry>(handle); code != kOk) return code;
    h_.template Edit<IndexHintEntry>(handle, [&](IndexHintEntry& e) { e = entry; });
    list.first = handle;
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
      if (first == '\0' || first == '(' || first == ')' || first == ',') return Fail(kInvalidForceIndex, i);
      if (!KeyName(i, entry.name)) {
        if (int32_t code = LongKeyName(i, entry.name); code != kOk) return code;
      }
      if (int32_t code = Add(list, entry); code != kOk) return code;
      if (First(i + 1) == ')') break;
      if (First(i + 1) != ',') return Fail(kInvalidForceIndex, i + 1);
    }
    i += 2;
    return kOk;
  }

  Host& h_;
  int32_t end_;
  uint8_t table_;
};

}  // namespace trelun
