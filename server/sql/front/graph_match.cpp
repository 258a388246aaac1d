// MATCH graph (node) -[edge]-> (node) ...: a path pattern of node
// conditions and edges with their direction and LEVEL bounds.
#include <vector>

#include "core/session/query_records.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

class MatchParser {
 public:
  MatchParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end)
      : p_(parser), t_(tokens), w_(parser, tokens), name_(first), end_(end) {}

  int32_t Run(uint32_t clauses) {
    if (name_ + 1 >= end_) return Refuse(name_);
    for (int32_t i = name_ + 1; i < end_; ++i) {
      if (IsConnector(i)) connectors_.push_back(i);
    }
    if (connectors_.size() % 2 != 0) return Refuse(connectors_.back());
    const uint32_t edges = static_cast<uint32_t>(connectors_.size() / 2);
    uint32_t nodeArray = 0, edgeArray = 0;
    if (int32_t code = NewQueryRecord<GraphPathNode>(p_, nodeArray, edges + 1); code != kOk) return code;
    if (edges > 0) {
      if (int32_t code = NewQueryRecord<GraphPathEdge>(p_, edgeArray, edges); code != kOk) return code;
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
    EditQueryRecord<BlockClauses>(p_, clauses, [&](BlockClauses& b) {
      b.match_node_count = edges + 1;
      b.match_edge_count = edges;
      b.match_nodes = nodeArray;
      b.match_edges = edgeArray;
    });
    return kOk;
  }

 private:
  int32_t Refuse(int32_t at) const { return w_.Fail(kSelectSyntaxError, at); }
  bool IsConnector(int32_t i) const {
    const KeywordID id = w_.Id(i);
    return id == token::kMinus || id == token::kArrow || id == token::kLeftArrow;
  }

  // "(" condition ")" or "(" NULL ")".
  int32_t Node(int32_t first, int32_t end, uint32_t node) {
    if (end - first < 3 || w_.Id(first) != token::kOpenParen || w_.MatchingClose(first, end) != end - 1) {
      return Refuse(first);
    }
    if (end - first == 3 && w_.Is(first + 1, "NULL")) return kOk;
    uint32_t root = 0;
    if (int32_t code = Condition(first + 1, end - 1, root); code != kOk) return code;
    EditQueryRecord<GraphPathNode>(p_, node, [&](GraphPathNode& n) { n.condition = root; });
    return kOk;
  }

  int32_t Edge(int32_t before, int32_t after, uint32_t edge) {
    const KeywordID in = w_.Id(before);
    const KeywordID out = w_.Id(after);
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
    if (after - before < 3 || w_.Id(before + 1) != token::kOpenBracket || w_.Id(after - 1) != token::kCloseBracket) {
      return Refuse(before + 1);
    }
    e.lowest_level = 1;
    e.highest_level = 1;
    int32_t conditionEnd = after - 1;
    if (int32_t code = Level(before + 2, after - 1, e, conditionEnd); code != kOk) return code;
    const int32_t first = before + 2;
    if (conditionEnd > first && !(conditionEnd - first == 1 && w_.Is(first, "NULL"))) {
      uint32_t root = 0;
      if (int32_t code = Condition(first, conditionEnd, root); code != kOk) return code;
      e.condition = root;
    }
    EditQueryRecord<GraphPathEdge>(p_, edge, [&](GraphPathEdge& g) { g = e; });
    return kOk;
  }

  // [condition AND] LEVEL = n [, m] up to the "]".
  int32_t Level(int32_t first, int32_t close, GraphPathEdge& e, int32_t& conditionEnd) {
    int32_t at = first;
    while (at < close && !w_.Is(at, "LEVEL")) ++at;
    if (at == close) return kOk;
    if (at != first && !w_.Is(at - 1, "AND")) return Refuse(at);
    if (w_.Id(at + 1) != token::kEquals || w_.Id(at + 2) != token::kInteger) return Refuse(at);
    e.lowest_level = e.highest_level = Integer(at + 2);
    if (at + 3 < close) {
      if (w_.Id(at + 3) != token::kComma || at + 5 != close || w_.Id(at + 4) != token::kInteger) return Refuse(at + 3);
      e.highest_level = Integer(at + 4);
    } else if (at + 3 != close) {
      return Refuse(at + 3);
    }
    conditionEnd = at == first ? first : at - 1;
    return kOk;
  }

  int32_t Integer(int32_t i) const { return static_cast<int32_t>(TokenDigits(t_, i, INT32_MAX)); }

  int32_t Condition(int32_t first, int32_t end, uint32_t& root) {
    int32_t operands = 0;
    return ParseQueryCondition(p_, t_, first, end, false, root, operands);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t name_;
  int32_t end_;
  std::vector<int32_t> connectors_;
};

}  // namespace

int32_t ParseGraphMatch(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t clauses) {
  return MatchParser(parser, tokens, first, end).Run(clauses);
}

}  // namespace trelun
