#pragma once
// The first pass over one query block, shared by the server's parser and
// the client's: where every clause keyword stands at the block's own
// parenthesis level, the FOR UPDATE / FOR SHARE lock mode and wait, and
// where AS OF TIMESTAMP ends the block; and the set operators that join
// blocks. Both parsers read a text the same way, so both documents agree.
//
// `Words` is the parser's view of the statement's words:
//   bool Is(int32_t i, const char* upper) const;   the word, case ignored
//   KeywordID Id(int32_t i) const;                  its id
//   bool Opens(int32_t i) const; bool Closes(int32_t i) const;
//   int32_t Fail(int32_t code, int32_t at) const;   the code, `at` the error word
//   int64_t Digits(int32_t i, int64_t most) const;  its leading digits, held at most
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun {

inline constexpr int32_t kClauseAbsent = -1;
inline constexpr uint16_t kLongestLockWait = 65535;

// Clauses in the order a block writes them; WHERE and START WITH share a
// rank and come in either order.
enum QueryClause : int32_t {
  kClauseSelectList,
  kClauseIntoBeforeFrom,
  kClauseFrom,
  kClauseMatch,
  kClauseWhere,
  kClauseStart,
  kClauseGroup,
  kClauseHaving,
  kClauseOrder,
  kClauseLimit,
  kClauseIntoAfterLimit,
  kClauseFor,
  kClauseIntoAfterFor,
  kClauseCount,
};

// ORDER or GROUP at i names the scope of an index hint (`USE INDEX FOR
// ORDER BY (k)`), not a clause.
template <typename Words>
bool HintScopeAt(const Words& w, int32_t i) {
  return w.Is(i - 1, "FOR") && (w.Is(i - 2, "INDEX") || w.Is(i - 2, "KEY"));
}

// ORDER BY or GROUP BY (as `word`) at i begins a clause.
template <typename Words>
bool ClauseWordsAt(const Words& w, int32_t i, const char* word) {
  return w.Is(i, word) && w.Is(i + 1, "BY") && !HintScopeAt(w, i);
}

// Where each clause starts (its keyword), kClauseAbsent when the block has
// none.
struct ClausePositions {
  int32_t at[kClauseCount];
  bool paging = false;
  uint8_t lock_mode = 0;
  uint16_t wait_seconds = 0;
  int32_t as_of_literal = kClauseAbsent;
  int32_t end = 0;  // the block's end: its range end, or AS of AS OF TIMESTAMP

  ClausePositions() { std::fill(std::begin(at), std::end(at), kClauseAbsent); }

  bool Has(int32_t clause) const { return at[clause] != kClauseAbsent; }
  // Where the clause that starts at `clause` ends: at the next clause found.
  int32_t EndOf(int32_t clause) const {
    int32_t end_at = end;
    for (int32_t c = 0; c < kClauseCount; ++c) {
      if (at[c] > at[clause] && at[c] < end_at) end_at = at[c];
    }
    return end_at;
  }
  // Where the block's own clauses end before LIMIT, INTO and FOR.
  int32_t Tail() const {
    int32_t tail = end;
    for (int32_t c : {kClauseLimit, kClauseIntoAfterLimit, kClauseFor, kClauseIntoAfterFor}) {
      if (at[c] != kClauseAbsent) tail = std::min(tail, at[c]);
    }
    return tail;
  }
};

// Where a query whose words first to end - 1 leave a "(" open is at
// fault, as MySQL's grammar finds it: the first word that only begins a
// clause (FROM, WHERE ...) met inside parentheses outside any sub-query
// (`SELECT (a + 1 FROM t`), else the end.
template <typename Words>
int32_t UnclosedParenthesisFault(const Words& w, int32_t first, int32_t end) {
  int32_t depth = 0;
  uint64_t subqueries = 0;  // per open level (the first 64), whether it opens a sub-query
  for (int32_t i = first; i < end; ++i) {
    if (w.Opens(i)) {
      if (depth >= 0 && depth < 64 && (w.Is(i + 1, "SELECT") || w.Is(i + 1, "WITH"))) {
        subqueries |= uint64_t{1} << depth;
      }
      ++depth;
    } else if (w.Closes(i)) {
      --depth;
      if (depth >= 0 && depth < 64) subqueries &= ~(uint64_t{1} << depth);
    } else if (depth > 0 && subqueries == 0) {
      for (const char* word : {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION"}) {
        if (w.Is(i, word)) return i;
      }
    }
  }
  return end;
}

template <typename Words>
class BlockClauseScan {
 public:
  BlockClauseScan(const Words& w, int32_t first, int32_t end, ClausePositions& positions)
      : w_(w), first_(first), end_(end), c_(positions) {}

  int32_t Run() {
    c_.end = end_;
    for (i_ = first_; i_ < end_; ++i_) {
      if (w_.Opens(i_)) ++depth_;
      if (w_.Closes(i_)) --depth_;
      if (depth_ < 0) return w_.Fail(kSelectSyntaxError, i_);
      if (depth_ != 0) continue;
      if (int32_t code = Word(); code != kOk) return code;
    }
    if (depth_ != 0) return w_.Fail(kSelectSyntaxError, UnclosedParenthesisFault(w_, first_, end_));
    return CheckOrder();
  }

 private:
  static int32_t Rank(int32_t clause) { return clause >= kClauseStart ? clause - 1 : clause; }

  int32_t Word() {
    if (w_.Is(i_, "SELECT")) return w_.Fail(kSelectSyntaxError, i_);
    if (w_.Is(i_, "INTO")) return Into();
    if (w_.Is(i_, "FROM")) return Remember(kClauseFrom, i_);
    if (ClauseWordsAt(w_, i_, "ORDER")) return Remember(kClauseOrder, i_++);
    if (w_.Is(i_, "LIMIT") || w_.Is(i_, "PAGING")) return Limit();
    if (!c_.Has(kClauseFrom)) return kOk;
    if (w_.Is(i_, "WHERE")) return Remember(kClauseWhere, i_);
    if (w_.Is(i_, "START")) return Remember(kClauseStart, i_);
    if (w_.Is(i_, "MATCH")) return Remember(kClauseMatch, i_);
    if (w_.Is(i_, "HAVING")) return Remember(kClauseHaving, i_);
    if (ClauseWordsAt(w_, i_, "GROUP")) return Remember(kClauseGroup, i_++);
    if (w_.Is(i_, "FOR") && (w_.Is(i_ + 1, "UPDATE") || w_.Is(i_ + 1, "SHARE"))) return For();
    if (w_.Is(i_, "LOCK") && w_.Is(i_ + 1, "IN") && w_.Is(i_ + 2, "SHARE") && w_.Is(i_ + 3, "MODE")) {
      // The older spelling of FOR SHARE.
      i_ += 3;
      c_.lock_mode = kRowLockShared | kRowLockWaits;
      return Remember(kClauseFor, i_ - 3);
    }
    if (w_.Is(i_, "AS") && w_.Is(i_ + 1, "OF") && w_.Is(i_ + 2, "TIMESTAMP")) return AsOf();
    return kOk;
  }

  int32_t Remember(int32_t clause, int32_t at) {
    if (c_.Has(clause)) return w_.Fail(kSelectSyntaxError, at + (clause == kClauseOrder || clause == kClauseGroup));
    c_.at[clause] = at;
    return kOk;
  }

  int32_t Into() {
    if (c_.Has(kClauseFor)) return Remember(kClauseIntoAfterFor, i_);
    if (c_.Has(kClauseFrom) || c_.Has(kClauseLimit)) return Remember(kClauseIntoAfterLimit, i_);
    return Remember(kClauseIntoBeforeFrom, i_);
  }

  int32_t Limit() {
    c_.paging = w_.Is(i_, "PAGING");
    return Remember(kClauseLimit, i_);
  }

  // FOR UPDATE | FOR SHARE [OF names] [NOWAIT | SKIP LOCKED | WAIT n].
  int32_t For() {
    if (int32_t code = Remember(kClauseFor, i_); code != kOk) return code;
    const bool update = w_.Is(++i_, "UPDATE");
    if (w_.Is(i_ + 1, "OF")) {
      i_ += 2;
      if (i_ >= end_) return w_.Fail(kSelectSyntaxError, end_ - 1);
      while (i_ + 1 < end_ && w_.Id(i_ + 1) == token::kComma) {
        i_ += 2;
        if (i_ >= end_) return w_.Fail(kSelectSyntaxError, end_ - 1);
      }
    }
    const uint8_t shared = update ? 0 : kRowLockShared;
    c_.lock_mode = shared | kRowLockWaits;
    if (w_.Is(i_ + 1, "NOWAIT")) {
      c_.lock_mode = shared | kRowLockNoWait;
      ++i_;
    } else if (w_.Is(i_ + 1, "SKIP")) {
      if (!w_.Is(i_ + 2, "LOCKED")) return w_.Fail(kSelectSyntaxError, i_ + 2);
      c_.lock_mode = shared | kRowLockSkipLocked;
      i_ += 2;
    } else if (w_.Is(i_ + 1, "WAIT")) {
      return Wait(shared);
    }
    return kOk;
  }

  int32_t Wait(uint8_t shared) {
    const int32_t n = i_ + 2;
    if (n >= end_ || w_.Id(n) != token::kInteger) return w_.Fail(kSelectSyntaxError, n);
    const int64_t seconds = w_.Digits(n, kLongestLockWait);
    c_.lock_mode = shared | kRowLockWaitSeconds;
    c_.wait_seconds = static_cast<uint16_t>(seconds);
    i_ = n;
    return kOk;
  }

  // AS OF TIMESTAMP 'literal' ends the block; nothing may follow it.
  int32_t AsOf() {
    const int32_t literal = i_ + 3;
    if (literal >= end_) return w_.Fail(kSelectSyntaxError, i_ + 2);
    if (literal + 1 < end_) return w_.Fail(kSelectSyntaxError, literal + 1);
    c_.end = i_;
    c_.as_of_literal = literal;
    i_ = end_;
    return kOk;
  }

  // Clauses come in their order; a FOR clause holds only its own words.
  int32_t CheckOrder() const {
    int32_t lastRank = -1;
    for (int32_t at = first_; at < c_.end; ++at) {
      for (int32_t c = kClauseIntoBeforeFrom; c < kClauseCount; ++c) {
        if (c_.at[c] != at) continue;
        if (Rank(c) < lastRank) return w_.Fail(kSelectSyntaxError, at);
        lastRank = Rank(c);
      }
    }
    return kOk;
  }

  const Words& w_;
  int32_t first_;
  int32_t end_;
  ClausePositions& c_;
  int32_t i_ = 0;
  int32_t depth_ = 0;
};

// The clause positions of words first to end - 1 of one block (after its
// SELECT word). 0 or 505 with the error word set.
template <typename Words>
[[nodiscard]] int32_t ScanBlockClauses(const Words& w, int32_t first, int32_t end, ClausePositions& positions) {
  return BlockClauseScan<Words>(w, first, end, positions).Run();
}

// ---- Set operations ----

// One operand of a query expression: words first to end - 1, with the set
// operator written before it (0 for the first).
struct SetOperand {
  int32_t first;
  int32_t end;
  uint8_t op;
};

// The set operator at word i and the words it takes, 0 for none.
template <typename Words>
uint8_t SetOperatorAt(const Words& w, int32_t i, int32_t& words) {
  words = 1;
  if (w.Is(i, "UNION")) {
    if (w.Is(i + 1, "ALL")) {
      words = 2;
      return kSetOpUnionAll;
    }
    if (w.Is(i + 1, "DISTINCT")) words = 2;
    return kSetOpUnion;
  }
  const bool intersect = w.Is(i, "INTERSECT");
  if (!intersect && !w.Is(i, "MINUS") && !w.Is(i, "EXCEPT")) return 0;
  if (w.Is(i + 1, "ALL")) {
    words = 2;
    return intersect ? kSetOpIntersectAll : kSetOpExceptAll;
  }
  if (w.Is(i + 1, "DISTINCT")) words = 2;
  return intersect ? kSetOpIntersect : kSetOpExcept;
}

// Words first to end - 1 cut at the set operators of their level. An
// operator at the end fails at the end, one at an operand's start at
// itself.
template <typename Words>
[[nodiscard]] int32_t SplitSetOperands(const Words& w, int32_t first, int32_t end, std::vector<SetOperand>& out) {
  int32_t depth = 0;
  int32_t start = first;
  uint8_t before = 0;
  for (int32_t i = first; i < end; ++i) {
    if (w.Opens(i)) ++depth;
    if (w.Closes(i) && --depth < 0) return w.Fail(kSelectSyntaxError, i);
    int32_t words = 0;
    const uint8_t op = depth == 0 ? SetOperatorAt(w, i, words) : 0;
    if (op == 0) continue;
    if (i + words >= end) return w.Fail(kSelectSyntaxError, end);  // no query after the operator
    if (i == start) return w.Fail(kSelectSyntaxError, i);
    out.push_back({start, i, before});
    before = op;
    start = i + words;
    i = start - 1;
  }
  if (depth != 0) return w.Fail(kSelectSyntaxError, UnclosedParenthesisFault(w, first, end));
  out.push_back({start, end, before});
  return kOk;
}

// The first set operator of words first to end - 1 at their level, else
// kClauseAbsent.
template <typename Words>
int32_t SetOperatorIn(const Words& w, int32_t first, int32_t end) {
  int32_t depth = 0, words = 0;
  for (int32_t i = first; i < end; ++i) {
    if (w.Opens(i)) ++depth;
    if (w.Closes(i)) --depth;
    if (depth == 0 && SetOperatorAt(w, i, words) != 0) return i;
  }
  return kClauseAbsent;
}

// The first ORDER BY or LIMIT of words first to end - 1 at their level.
template <typename Words>
int32_t OrderOrLimitIn(const Words& w, int32_t first, int32_t end) {
  int32_t depth = 0;
  for (int32_t i = first; i < end; ++i) {
    if (w.Opens(i)) ++depth;
    if (w.Closes(i)) --depth;
    if (depth == 0 && (ClauseWordsAt(w, i, "ORDER") || w.Is(i, "LIMIT"))) return i;
  }
  return kClauseAbsent;
}

// The ")" that closes the "(" at `open`, before `end`; -1 when none.
template <typename Words>
int32_t MatchingCloseOf(const Words& w, int32_t open, int32_t end) {
  int32_t depth = 0;
  for (int32_t i = open; i < end; ++i) {
    if (w.Opens(i)) ++depth;
    if (w.Closes(i) && --depth == 0) return i;
  }
  return -1;
}

// The leading digits of a word as a number, held at `most`.
inline int64_t LeadingDigits(const char* word, int64_t length, int64_t most) {
  int64_t value = 0;
  for (int64_t k = 0; k < length && value <= most; ++k) {
    const char c = word[k];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value < most ? value : most;
}

}  // namespace trelun
