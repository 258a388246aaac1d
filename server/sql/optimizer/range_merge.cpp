// AND and OR groups of candidates. Under AND, ranges on one index are
// intersected key part by key part and the cheapest chain stays; under OR
// every branch must give a chain, and ranges of one index that could meet
// become the smallest range holding both, so that no row is read twice
// through one index (rows met through two indexes are read once by the
// row source: the chain says so).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/optimizer/key_range_bounds.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

bool SameAccess(const IndexCandidate& a, const IndexCandidate& b) {
  return a.key_type == b.key_type && a.index == b.index && a.index_id == b.index_id;
}

bool ChainOnOneAccess(const IndexCandidate* chain, const IndexCandidate& like) {
  for (const IndexCandidate* c = chain; c != nullptr; c = c->next) {
    if (!SameAccess(*c, like)) return false;
  }
  return true;
}

TextOrder KeyBinary(const IndexCandidate& c, int32_t part) {
  return c.index != nullptr ? static_cast<TextOrder>(c.index->m_bKeyBinary[part]) : TextOrder::kCollation;
}

KeyRange* CopyRange(AccessPlanState& plan, const KeyRange& range) {
  auto* copy = static_cast<KeyRange*>(plan.pool.Alloc(sizeof(KeyRange)));
  if (copy != nullptr) std::memcpy(static_cast<void*>(copy), &range, sizeof range);
  return copy;
}

void ResetEstimates(IndexCandidate* chain) {
  for (IndexCandidate* c = chain; c != nullptr; c = c->next) c->own_rows = c->chain_rows = c->cost = 0;
}

// The predicate behind the high end of a candidate's part.
uint32_t HighEndPredicate(const IndexCandidate& c, int32_t part) {
  return c.high_predicates[part] != 0 ? c.high_predicates[part] : c.low_predicates[part];
}

// p's part becomes p AND q; a part that cannot be compared keeps p's
// bound alone, which still holds every row of the intersection.
void IntersectPart(IndexCandidate& p, const IndexCandidate& q, int32_t part) {
  KeyRange& a = *p.parts[part];
  const KeyRange& b = *q.parts[part];
  if (a.empty != 0) return;
  if (b.empty != 0) {
    a.empty = 1;
    return;
  }
  if (!HasComparableEnds(a) || !HasComparableEnds(b)) return;
  const TextOrder binary = KeyBinary(p, part);
  bool from_second[2] = {};
  const RangeEnds both = IntersectEnds(EndsOf(a), EndsOf(b), binary, from_second);
  const uint32_t low = from_second[0] ? q.low_predicates[part] : p.low_predicates[part];
  const uint32_t high = from_second[1] ? HighEndPredicate(q, part) : HighEndPredicate(p, part);
  p.low_predicates[part] = both.low.present ? low : high;
  p.high_predicates[part] = both.low.present && both.high.present && high != low ? high : 0;
  (void)WriteEnds(both, binary, a);
}

int32_t IntersectCandidates(AccessPlanState& plan, IndexCandidate& p, const IndexCandidate& q) {
  for (int32_t part = 0; part < kCandidateKeyParts; ++part) {
    if (q.parts[part] == nullptr) continue;
    if (p.parts[part] != nullptr) {
      IntersectPart(p, q, part);
      continue;
    }
    p.parts[part] = CopyRange(plan, *q.parts[part]);
    if (p.parts[part] == nullptr) return kOutOfMemory;
    p.low_predicates[part] = q.low_predicates[part];
    p.high_predicates[part] = q.high_predicates[part];
  }
  p.outer_values = p.outer_values || q.outer_values;
  return kOk;
}

// The chain without its candidates that hold no key (one stays when all
// are empty).
IndexCandidate* DropEmpty(IndexCandidate* chain) {
  IndexCandidate* head = chain;
  while (head->next != nullptr && CandidateEmpty(*head)) head = head->next;
  for (IndexCandidate* c = head; c->next != nullptr;) {
    if (CandidateEmpty(*c->next)) c->next = c->next->next;
    else c = c->next;
  }
  return head;
}

// `chain` AND `single` on the same index: every candidate of the chain
// takes the single one's ranges.
int32_t IntersectChain(AccessPlanState& plan, IndexCandidate*& chain, const IndexCandidate& single) {
  for (IndexCandidate* c = chain; c != nullptr; c = c->next) {
    if (int32_t code = IntersectCandidates(plan, *c, single); code != kOk) return code;
  }
  chain = DropEmpty(chain);
  ResetEstimates(chain);
  return kOk;
}

// Intersects the chains of one index pairwise; the merged ones leave.
int32_t IntersectGroup(AccessPlanState& plan, ChainList& list) {
  for (int32_t j = 0; j < list.count; ++j) {
    for (int32_t k = j + 1; k < list.count;) {
      IndexCandidate* a = list.chains[j];
      IndexCandidate* b = list.chains[k];
      bool merged = false;
      if (b->next == nullptr && ChainOnOneAccess(a, *b)) {
        if (int32_t code = IntersectChain(plan, a, *b); code != kOk) return code;
        list.chains[j] = a;
        merged = true;
      } else if (a->next == nullptr && ChainOnOneAccess(b, *a)) {
        if (int32_t code = IntersectChain(plan, b, *a); code != kOk) return code;
        list.chains[j] = b;
        merged = true;
      }
      if (!merged) {
        ++k;
        continue;
      }
      for (int32_t m = k; m + 1 < list.count; ++m) list.chains[m] = list.chains[m + 1];
      --list.count;
    }
  }
  return kOk;
}

// Whether `a` is a better chain than `best`.
bool Better(const IndexCandidate* a, const IndexCandidate* best) {
  if (best == nullptr) return true;
  if (a->chain_rows != best->chain_rows) return a->chain_rows < best->chain_rows;
  return UsableParts(*a) > UsableParts(*best);
}

// ---- OR ----

// Whether two candidates of one index could read a common key.
bool MayMeet(const IndexCandidate& a, const IndexCandidate& b) {
  const int32_t n = std::min(UsableParts(a), UsableParts(b));
  for (int32_t part = 0; part < n; ++part) {
    const KeyRange& x = *a.parts[part];
    const KeyRange& y = *b.parts[part];
    if (!HasComparableEnds(x) || !HasComparableEnds(y)) continue;  // assume they meet
    if (!EndsMeet(EndsOf(x), EndsOf(y), KeyBinary(a, part))) return false;
  }
  return true;
}

void DropPartsFrom(IndexCandidate& c, int32_t first) {
  for (int32_t part = first; part < kCandidateKeyParts; ++part) {
    c.parts[part] = nullptr;
    c.low_predicates[part] = c.high_predicates[part] = 0;
  }
}

// `a` becomes a candidate reading every key of a and of b: the parts both
// share, then the smallest range holding both at the first part where they
// differ. False when no usable range is left (the pair needs the whole
// index).
bool Unite(IndexCandidate& a, const IndexCandidate& b) {
  const int32_t n = std::min(UsableParts(a), UsableParts(b));
  int32_t part = 0;
  while (part < n && HasComparableEnds(*a.parts[part]) && HasComparableEnds(*b.parts[part]) &&
         SameEnds(EndsOf(*a.parts[part]), EndsOf(*b.parts[part]), KeyBinary(a, part))) {
    ++part;
  }
  if (part == n) {
    DropPartsFrom(a, n);  // the shorter one holds the longer one
    return n > 0;
  }
  KeyRange& x = *a.parts[part];
  const KeyRange& y = *b.parts[part];
  const bool comparable = HasComparableEnds(x) && HasComparableEnds(y);
  if (comparable && WriteEnds(HullEnds(EndsOf(x), EndsOf(y), KeyBinary(a, part)), KeyBinary(a, part), x)) {
    // The united range follows from neither predicate alone.
    a.low_predicates[part] = a.high_predicates[part] = 0;
    DropPartsFrom(a, part + 1);
    a.outer_values = a.outer_values || b.outer_values;
    return true;
  }
  DropPartsFrom(a, part);
  return part > 0;
}

struct CandidateList {
  IndexCandidate* items[kMaxGroupCandidates] = {};
  int32_t count = 0;

  void Remove(int32_t at) {
    for (int32_t k = at; k + 1 < count; ++k) items[k] = items[k + 1];
    --count;
  }
};

// Unites candidates of one index that could meet, until none are left.
// Candidates whose bounds are known only when the rows are read (a
// parameter's, an outer row's) stay apart: their ranges may or may not
// meet, and the row source gives a row that two of them read once.
bool UniteOverlaps(CandidateList& list) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t j = 0; j < list.count && !changed; ++j) {
      for (int32_t k = j + 1; k < list.count && !changed; ++k) {
        IndexCandidate& a = *list.items[j];
        const IndexCandidate& b = *list.items[k];
        if (!SameAccess(a, b) || a.outer_values || b.outer_values || !MayMeet(a, b)) continue;
        if (!Unite(a, b)) return false;
        a.own_rows = a.chain_rows = a.cost = 0;
        list.Remove(k);
        changed = true;
      }
    }
  }
  return true;
}

}  // namespace

int32_t UsableParts(const IndexCandidate& c) {
  int32_t n = 0;
  while (n < kCandidateKeyParts && c.parts[n] != nullptr && (n == 0 || c.parts[n - 1]->code == kKindEqual)) ++n;
  if (c.key_type != kKeyTypeRowId && c.key_type <= 6 && n > 0) {
    // Hash and fixed keys find whole keys only.
    int32_t columns = 0;
    while (columns < kCandidateKeyParts && c.key_columns[columns] != 0) ++columns;
    for (int32_t part = 0; part < columns; ++part) {
      if (part >= n || c.parts[part]->code != kKindEqual) return 0;
    }
  }
  return n;
}

bool CandidateEmpty(const IndexCandidate& c) {
  for (const KeyRange* part : c.parts) {
    if (part != nullptr && part->empty != 0) return true;
  }
  return false;
}

bool ChainUsable(const IndexCandidate* chain) {
  if (chain == nullptr) return false;
  for (const IndexCandidate* c = chain; c != nullptr; c = c->next) {
    if (UsableParts(*c) == 0) return false;
  }
  return true;
}

int32_t MergeAnd(AccessPlanState& plan, ChainList& list, IndexCandidate*& best) {
  best = nullptr;
  for (int32_t k = 0; k < list.count; ++k) {
    // A row-id lookup reads one row: nothing does better.
    if (list.chains[k]->key_type == kKeyTypeRowId && ChainUsable(list.chains[k])) {
      best = list.chains[k];
      return EstimateChain(plan, best);
    }
  }
  if (int32_t code = IntersectGroup(plan, list); code != kOk) return code;
  for (int32_t k = 0; k < list.count; ++k) {
    IndexCandidate* chain = list.chains[k];
    if (!ChainUsable(chain)) continue;
    if (int32_t code = EstimateChain(plan, chain); code != kOk) return code;
    if (Better(chain, best)) best = chain;
  }
  return kOk;
}

int32_t MergeOr(AccessPlanState& plan, ChainList& list, IndexCandidate*& chain) {
  chain = nullptr;
  if (list.overflow) return kOk;
  CandidateList all;
  for (int32_t k = 0; k < list.count; ++k) {
    for (IndexCandidate* c = list.chains[k]; c != nullptr; c = c->next) {
      if (all.count == kMaxGroupCandidates) return kOk;
      all.items[all.count++] = c;
    }
  }
  // A range that holds no key adds no row.
  for (int32_t k = all.count - 1; k >= 0 && all.count > 1; --k) {
    if (CandidateEmpty(*all.items[k])) all.Remove(k);
  }
  if (all.count == 0 || !UniteOverlaps(all)) return kOk;
  bool several_accesses = false;
  for (int32_t k = 0; k < all.count; ++k) {
    several_accesses = several_accesses || !SameAccess(*all.items[k], *all.items[0]);
    all.items[k]->next = k + 1 < all.count ? all.items[k + 1] : nullptr;
  }
  if (several_accesses) {
    for (int32_t k = 0; k < all.count; ++k) all.items[k]->scan_flags |= kAccessScanRowsOnce;
  }
  chain = all.items[0];
  ResetEstimates(chain);
  return EstimateChain(plan, chain);
}

}  // namespace trelun
