#pragma once
// MATCH path patterns and START WITH ... CONNECT BY, read by the server's
// parser and the client's alike: one reading of the words, written through
// the parser's own record and condition calls.
//
// `Host` is the parser's side:
//   const Words& W() const;                           the words (query_clause_scan.h)
//   template <typename R> int32_t New(uint32_t& handle, uint32_t count = 1);
//   template <typename R> R Load(uint32_t handle) const;
//   template <typename R, typename F> void Edit(uint32_t handle, F change);
//   int32_t Condition(int32_t first, int32_t end, uint32_t& root);
//   bool Name(int32_t i, char* out) const;             a name of at most 64 bytes into kNameBufferSize
//   uint8_t FindTable(const char* name, uint8_t kind) const;
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/parse/statement_head.h"
#include "core/session/condition_codes.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun {

// MATCH graph (node) -[edge]-> (node) ...: node conditions and edges with
// their direction and LEVEL bounds, into the block's clauses. `name` is
// the graph's word.
template <typename Host>
class GraphMatchReader {
 public:
  GraphMatchReader(Host& host, int32_t name, int32_t end) : h_(host), name_(name), end_(end) {}

  int32_t Run(uint32_t clauses) {
    if (name_ + 1 >= end_) return Refuse(name_);
    for (int32_t i = name_ + 1; i < end_; ++i) {
      if (IsConnector(i)) connectors_.push_back(i);
    }
    if (connectors_.size() % 2 != 0) return Refuse(connectors_.back());
    const auto edges = static_cast<uint32_t>(connectors_.size() / 2);
    uint32_t nodeArray = 0, edgeArray = 0;
    if (int32_t code = h_.template New<GraphPathNode>(nodeArray, edges + 1); code != kOk) return code;
    if (edges > 0) {
      if (int32_t code = h_.template New<GraphPathEdge>(edgeArray, edges); code != kOk) return code;
    }
    int32_t start = name_ + 1;
    for (uint32_t e = 0; e <= edges; ++e) {
      const int32_t nodeEnd = e < edges ? connectors_[2 * e] : end_;
      if (int32_t code = Node(start, nodeEnd, nodeArray + e * sizeof(GraphPathNode)); code != kOk) return code;
      if (e == edges) break;
      const int32_t before = connectors_[2 * e];
      const int32_t after = connectors_[2 * e + 1];
      if (int32_t code = Edge(before, after, edgeArray + e * sizeof(GraphPathEdge)); code != kOk) return code;
      start = after + 1;
    }
    h_.template Edit<BlockClauses>(clauses, [&](BlockClauses& b) {
      b.match_node_count = edges + 1;
      b.match_edge_count = edges;
      b.match_nodes = nodeArray;
      b.match_edges = edgeArray;
    });
    return kOk;
  }

 private:
  int32_t Refuse(int32_t at) const { return h_.W().Fail(kSelectSyntaxError, at); }
  bool IsConnector(int32_t i) const {
    const KeywordID id = h_.W().Id(i);
    return id == token::kMinus || id == token::kArrow || id == token::kLeftArrow;
  }

  // "(" condition ")" or "(" NULL ")".
  int32_t Node(int32_t first, int32_t end, uint32_t node) {
    const auto& w = h_.W();
    if (end - first < 3 || w.Id(first) != token::kOpenParen || w.MatchingClose(first, end) != end - 1) {
      return Refuse(first);
    }
    if (end - first == 3 && w.Is(first + 1, "NULL")) return kOk;
    uint32_t root = 0;
    if (int32_t code = h_.Condition(first + 1, end - 1, root); code != kOk) return code;
    h_.template Edit<GraphPathNode>(node, [&](GraphPathNode& n) { n.condition = root; });
    return kOk;
  }

  int32_t Edge(int32_t before, int32_t after, uint32_t edge) {
    const auto& w = h_.W();
    const KeywordID in = w.Id(before);
    const KeywordID out = w.Id(after);
    GraphPathEdge e{};
    if (in == token::kLeftArrow && out == token::kMinus) {
      e.direction = kEdgeBackward;
    } else if (in == token::kMinus && out == token::kArrow) {
      e.direction = kEdgeForward;
    } else if (in == token::kMinus && out == token::kMinus) {
      e.direction = kEdgeBothWays;
    } else {
      return Refuse(after);
    }
    if (after - before < 3 || w.Id(before + 1) != token::kOpenBracket || w.Id(after - 1) != token::kCloseBracket) {
      return Refuse(before + 1);
    }
    e.lowest_level = 1;
    e.highest_level = 1;
    int32_t conditionEnd = after - 1;
    if (int32_t code = Level(before + 2, after - 1, e, conditionEnd); code != kOk) return code;
    const int32_t first = before + 2;
    if (conditionEnd > first && !(conditionEnd - first == 1 && w.Is(first, "NULL"))) {
      uint32_t root = 0;
      if (int32_t code = h_.Condition(first, conditionEnd, root); code != kOk) return code;
      e.condition = root;
    }
    h_.template Edit<GraphPathEdge>(edge, [&](GraphPathEdge& g) { g = e; });
    return kOk;
  }

  // [condition AND] LEVEL = n [, m] up to the "]".
  int32_t Level(int32_t first, int32_t close, GraphPathEdge& e, int32_t& conditionEnd) const {
    const auto& w = h_.W();
    int32_t at = first;
    while (at < close && !w.Is(at, "LEVEL")) ++at;
    if (at == close) return kOk;
    if (at != first && !w.Is(at - 1, "AND")) return Refuse(at);
    if (w.Id(at + 1) != token::kEquals || w.Id(at + 2) != token::kInteger) return Refuse(at);
    e.lowest_level = e.highest_level = Integer(at + 2);
    if (at + 3 < close) {
      if (w.Id(at + 3) != token::kComma || at + 5 != close || w.Id(at + 4) != token::kInteger) return Refuse(at + 3);
      e.highest_level = Integer(at + 4);
    } else if (at + 3 != close) {
      return Refuse(at + 3);
    }
    conditionEnd = at == first ? first : at - 1;
    return kOk;
  }

  int32_t Integer(int32_t i) const { return static_cast<int32_t>(h_.W().Digits(i, INT32_MAX)); }

  Host& h_;
  int32_t name_;
  int32_t end_;
  std::vector<int32_t> connectors_;
};

// START WITH ... [LEVELS = n] CONNECT BY [PRIOR] a = [PRIOR] b [AND ...]
// from the word after START; `handle` receives the ConnectByRecord.
template <typename Host>
class ConnectByReader {
 public:
  ConnectByReader(Host& host, int32_t first, int32_t end) : h_(host), first_(first), end_(end) {}

  int32_t Run(uint32_t& handle) {
    const auto& w = h_.W();
    if (int32_t code = h_.template New<ConnectByRecord>(handle); code != kOk) return code;
    uint32_t startWith = 0;
    if (int32_t code = h_.template New<StartWithRecord>(startWith); code != kOk) return code;
    r_.start_with = startWith;
    if (!w.Is(first_, "WITH")) return Refuse(first_);
    int32_t connect = first_ + 1;
    while (connect < end_ && !w.Is(connect, "CONNECT")) ++connect;
    if (connect >= end_) return Refuse(end_ - 1);
    int32_t conditionEnd = connect;
    if (int32_t code = Levels(connect, conditionEnd); code != kOk) return code;
    for (int32_t i = first_ + 1; i < conditionEnd; ++i) {
      if (w.Is(i, "LEVELS")) return Refuse(i);
    }
    if (conditionEnd <= first_ + 1) return Refuse(first_);
    uint32_t root = 0;
    if (int32_t code = h_.Condition(first_ + 1, conditionEnd, root); code != kOk) return code;
    h_.template Edit<StartWithRecord>(startWith, [&](StartWithRecord& s) { s.condition = root; });
    if (!w.Is(connect + 1, "BY") || connect + 2 >= end_) return Refuse(connect + 1);
    int32_t next = connect + 2;
    if (int32_t code = Columns(next); code != kOk) return code;
    if (next < end_) {
      if (!w.Is(next, "AND") || next + 1 >= end_) return Refuse(next);
      uint32_t extra = 0;
      if (int32_t code = h_.Condition(next + 1, end_, extra); code != kOk) return code;
      r_.extra = extra;
      if (!PriorOnlyUnderAnd(r_.extra)) return Refuse(next + 1);
    }
    if (r_.levels == 0) r_.levels = kLevelsUnbounded;
    h_.template Edit<ConnectByRecord>(handle, [&](ConnectByRecord& c) { c = r_; });
    return kOk;
  }

 private:
  static constexpr uint32_t kColumnRoom = 32;
  static constexpr int32_t kMostLevels = 255;
  static constexpr int32_t kLevelsWords = 3;
  static constexpr size_t kMostVisits = 100000;

  int32_t Refuse(int32_t at) const { return h_.W().Fail(kConnectByConditionError, at); }

  // LEVELS = n right before CONNECT.
  int32_t Levels(int32_t connect, int32_t& conditionEnd) {
    const auto& w = h_.W();
    const int32_t at = connect - kLevelsWords;
    if (at <= first_ || !w.Is(at, "LEVELS")) return kOk;
    if (w.Id(at + 1) != token::kEquals || w.Id(at + 2) != token::kInteger) return Refuse(at);
    const int64_t levels = w.Digits(at + 2, kMostLevels + 1);
    if (levels > kMostLevels) return Refuse(at + 2);
    r_.levels = static_cast<uint8_t>(levels);
    conditionEnd = at;
    return kOk;
  }

  // PRIOR parent = child, or child = PRIOR parent.
  int32_t Columns(int32_t& i) {
    const auto& w = h_.W();
    const bool priorFirst = w.Is(i, "PRIOR");
    if (priorFirst) ++i;
    if (int32_t code = Column(i, priorFirst); code != kOk) return code;
    if (w.Id(i) != token::kEquals) return Refuse(i);
    ++i;
    if (!priorFirst) {
      if (!w.Is(i, "PRIOR")) return Refuse(i);
      ++i;
    }
    return Column(i, !priorFirst);
  }

  // [table.]column into the parent or the child fields; a name longer
  // than its field is refused, never cut.
  int32_t Column(int32_t& i, bool parent) {
    char name[kNameBufferSize] = {};
    if (i >= end_ || !h_.Name(i, name)) return Refuse(i);
    uint8_t table = 0;
    if (i + 1 < end_ && h_.W().Id(i + 1) == token::kDot) {
      table = h_.FindTable(name, kTableRefTable);
      if (table == 0 || i + 2 >= end_ || !h_.Name(i + 2, name)) return Refuse(i);
      i += 2;
    }
    const size_t length = std::strlen(name);
    if (length >= kColumnRoom) return Refuse(i);
    std::memcpy(parent ? r_.parent : r_.child, name, length);
    (parent ? r_.parent_table : r_.child_table) = table;
    ++i;
    return kOk;
  }

  // A PRIOR equality may stand in the extra condition only where every
  // node above it joins with AND.
  bool PriorOnlyUnderAnd(uint32_t root) const {
    struct Visit {
      uint32_t handle;
      uint8_t kind;  // 0 predicate, 1 node
      bool under_or;
    };
    std::vector<Visit> pending{{root, 1, false}};
    size_t visits = 0;
    while (!pending.empty() && ++visits < kMostVisits) {
      const Visit v = pending.back();
      pending.pop_back();
      if (v.handle == 0) continue;
      if (v.kind == 0) {
        if (h_.template Load<ConditionPredicate>(v.handle).code == kPredicatePrior && v.under_or) return false;
        continue;
      }
      const auto n = h_.template Load<CondNodeRecord>(v.handle);
      const bool under = v.under_or || n.connective == kConnectiveOr || n.connective == kConnectiveXor;
      if (n.left_kind <= 1) pending.push_back({n.left, n.left_kind, under});
      if (n.right_kind <= 1) pending.push_back({n.right, n.right_kind, under});
    }
    return true;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  ConnectByRecord r_{};
};

}  // namespace trelun
