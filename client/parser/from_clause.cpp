// The FROM list of a client query block: table references with their
// database and alias, NODE and RELATION tables, derived tables, and joins
// read with the server's shunting-yard over join words and grouping
// parentheses, so that the TableRef list, the join tree and the join
// conditions are the records the server's parser writes.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "client/parser/condition_parser.h"
#include "client/parser/name_tokens.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/session/condition_codes.h"
#include "core/session/from_records.h"
#include "core/session/join_tree.h"

namespace trelun::client {
namespace {

constexpr int32_t kMaxAliasLength = 63;
constexpr uint8_t kDerivedTableQuery = 1;  // a derived table's blocks: a plain sub-query
constexpr uint8_t kJoinOpen = 10;          // a grouping "(" on the operator stack

// A join word on the operator stack, or a grouping "(".
struct JoinRecord {
  uint8_t kind;
  uint32_t condition;
  JoinRecord* before_group;  // the join word before a grouping "(" (ON after ")" belongs to it)
  uint32_t node;             // the JoinNode folded from the record, 0 before
};

// An output item: an operator, or an operand's JoinNode.
struct OutputItem {
  JoinRecord* op;
  uint32_t node;
};

class FromParser {
 public:
  FromParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, FromClauseResult& result)
      : p_(parser), t_(tokens), w_(parser, tokens), first_(first), end_(end), r_(result) {}

  int32_t Run() {
    r_ = FromClauseResult{};
    if (first_ < 0 || end_ > t_.count || first_ >= end_) return Fail(kSelectTableNameIncorrect, first_);
    for (i_ = first_; i_ < end_;) {
      if (int32_t rc = Step(); rc != kOk) return rc;
    }
    if (groups_ != 0) return Fail(kSelectSyntaxError, end_ - 1);
    if (outer_ || straight_) {
      while (!ops_.empty()) {
        output_.push_back({ops_.back(), 0});
        ops_.pop_back();
      }
      if (int32_t rc = Fold(); rc != kOk) return rc;
    }
    return Finish();
  }

 private:
  int32_t Fail(int32_t code, int32_t at) { return p_.Fail(code, at); }
  bool In(int32_t i) const { return i >= first_ && i < end_; }
  KeywordID Id(int32_t i) const { return w_.Id(i); }
  bool Is(int32_t i, const char* word) const { return w_.Is(i, word); }

  bool IsJoinWord(int32_t i) const {
    return Is(i, "JOIN") || Is(i, "INNER") || Is(i, "LEFT") || Is(i, "RIGHT") || Is(i, "FULL") ||
           Is(i, "STRAIGHT_JOIN");
  }
  bool EndsReference(int32_t i) const {
    if (!In(i)) return true;
    return Id(i) == token::kComma || Id(i) == token::kCloseParen || Is(i, "ON") || Is(i, "USING") ||
           IsJoinWord(i) || Is(i, "OUTER") || Is(i, "NATURAL") || (Is(i, "CROSS") && Is(i + 1, "JOIN"));
  }

  int32_t Step() {
    const KeywordID id = Id(i_);
    if (id == token::kComma) {
      ++i_;
      return Comma();
    }
    if (Is(i_, "CROSS") && In(i_ + 1) && Is(i_ + 1, "JOIN")) {
      ++i_;
      return JoinWord();
    }
    if (id == token::kCloseParen) {
      ++i_;
      return CloseGroup();
    }
    // NATURAL and USING join by the tables' columns: the server reads them.
    if (Is(i_, "NATURAL") || Is(i_, "USING")) return Fail(kUnderDevelopment, i_);
    if (IsJoinWord(i_)) return JoinWord();
    if (Is(i_, "ON")) return On();
    if (id == token::kOpenParen) return OpenParen();
    return NamedReference();
  }

  // ---- Operators ----

  JoinRecord* NewJoinRecord(uint8_t kind) {
    records_.push_back(JoinRecord{kind, 0, nullptr, 0});
    return &records_.back();
  }

  // Moves the operators above the innermost "(" to the output.
  void Unwind() {
    while (!ops_.empty() && ops_.back()->kind != kJoinOpen) {
      output_.push_back({ops_.back(), 0});
      ops_.pop_back();
    }
  }

  // A comma joins the reference before it to one that must follow.
  int32_t Comma() {
    if (EndsReference(i_)) return Fail(kSelectTableNameIncorrect, In(i_) ? i_ : i_ - 1);
    Unwind();
    return kOk;
  }

  int32_t JoinWord() {
    uint8_t kind = kJoinInner;
    if (Is(i_, "INNER")) {
      if (!In(i_ + 1) || !Is(i_ + 1, "JOIN") || !In(i_ + 2)) return Fail(kSelectTableNameIncorrect, i_ + 1);
      ++i_;
    } else if (Is(i_, "LEFT") || Is(i_, "RIGHT") || Is(i_, "FULL")) {
      kind = Is(i_, "LEFT") ? kJoinLeft : Is(i_, "RIGHT") ? kJoinRight : kJoinFull;
      outer_ = true;
      if (!In(i_ + 2)) return Fail(kSelectTableNameIncorrect, i_ + 1);
      ++i_;
      if (Is(i_, "OUTER")) ++i_;
      if (!In(i_) || !Is(i_, "JOIN")) return Fail(kSelectTableNameIncorrect, i_);
    } else if (Is(i_, "STRAIGHT_JOIN")) {
      straight_ = true;
      kind = kJoinStraight;
    }
    ++i_;
    JoinRecord* record = NewJoinRecord(kind);
    Unwind();
    ops_.push_back(record);
    latest_ = record;
    return kOk;
  }

  int32_t CloseGroup() {
    Unwind();
    if (ops_.empty()) return Fail(kSelectSyntaxError, i_ - 1);
    const JoinRecord* open = ops_.back();
    ops_.pop_back();
    --groups_;
    latest_ = open->before_group;
    return kOk;
  }

  int32_t OpenParen() {
    int32_t k = i_;
    while (In(k) && Id(k) == token::kOpenParen) ++k;
    bool derived = In(k) && (Is(k, "SELECT") || Is(k, "WITH"));
    if (derived && k > i_ + 1) {
      // A group that begins with a parenthesised sub-query: JOIN at depth 1.
      int32_t depth = 1;
      for (int32_t j = i_ + 1; j < end_ && depth > 0; ++j) {
        if (Id(j) == token::kOpenParen) ++depth;
        if (Id(j) == token::kCloseParen) --depth;
        if (depth == 1 && IsJoinWord(j)) derived = false;
      }
    }
    if (derived) return DerivedTable();
    JoinRecord* record = NewJoinRecord(kJoinOpen);
    record->before_group = latest_;
    ops_.push_back(record);
    ++groups_;
    latest_ = nullptr;
    ++i_;
    return kOk;
  }

  // ---- References ----

  int32_t NewTableRef(uint32_t& offset) {
    if (int32_t rc = NewRecord<trelun::TableRef>(p_, offset); rc != kOk) return rc;
    if (lastRef_ != 0) {
      EditRecordAt<trelun::TableRef>(p_, lastRef_, [&](trelun::TableRef& previous) { previous.next = offset; });
    } else {
      r_.first_ref = offset;
    }
    lastRef_ = offset;
    ++r_.count;
    return kOk;
  }

  bool ReadName(int32_t at, char* out) const { return ReadClientName(t_, at, out); }

  int32_t NamedReference() {
    uint8_t kind = kTableRefTable;
    int32_t at = i_;
    if ((Is(i_, "NODE") || Is(i_, "RELATION")) && i_ + 1 < t_.count && Id(i_ + 1) != token::kComma &&
        !IsJoinWord(i_ + 1)) {
      kind = Is(i_, "NODE") ? kTableRefNode : kTableRefRelation;
      at = i_ + 1;
      if (!In(at)) return Fail(kSelectTableNameIncorrect, at);
    }
    char schema[kNameRoom] = {};
    char name[kNameRoom] = {};
    if (!ReadName(at, name)) return Fail(kSelectTableNameIncorrect, at);
    int32_t nameToken = at;
    if (In(at + 1) && w_.First(at + 1) == '.') {
      std::memcpy(schema, name, sizeof schema);
      nameToken = at + 2;
      if (!In(nameToken) || !ReadName(nameToken, name)) return Fail(kSelectTableNameIncorrect, nameToken);
    }
    uint32_t refOffset = 0;
    if (int32_t rc = NewTableRef(refOffset); rc != kOk) return rc;
    const uint32_t nameSize = t_.lengths[nameToken] + 1;
    uint32_t nameBlock = 0, schemaBlock = 0;
    if (int32_t rc = StoreText(p_, name, static_cast<uint32_t>(std::strlen(name)), nameSize, nameBlock); rc != kOk) {
      return rc;
    }
    if (schema[0] != '\0') {
      const uint32_t schemaSize = t_.lengths[at] + 1;
      if (int32_t rc = StoreText(p_, schema, static_cast<uint32_t>(std::strlen(schema)), schemaSize, schemaBlock);
          rc != kOk) {
        return rc;
      }
    }
    EditRecordAt<trelun::TableRef>(p_, refOffset, [&](trelun::TableRef& ref) {
      ref.kind = kind;
      ref.name_size = static_cast<uint8_t>(nameSize);
      ref.name = nameBlock;
      ref.schema = schemaBlock;
    });
    i_ = nameToken + 1;
    return AfterReference(refOffset, schema, name, kind);
  }

  int32_t DerivedTable() {
    const int32_t open = i_;
    const int32_t close = w_.MatchingClose(open, end_);
    if (close < 0) return Fail(kSelectTableNameIncorrect, open);
    uint32_t refOffset = 0;
    if (int32_t rc = NewTableRef(refOffset); rc != kOk) return rc;
    // WITH is the server dialect's.
    if (Is(open + 1, "WITH")) return Fail(kUnderDevelopment, open + 1);
    QueryRange sub;
    sub.first = open + 1;
    sub.end = close;
    sub.subqueryKind = kDerivedTableQuery;
    QueryOutputs out;
    if (int32_t rc = ParseSetOperations(p_, t_, sub, out); rc != kOk) return rc;
    if (out.lock_mode != 0) return kInvalidForUpdate;
    EditRecordAt<trelun::TableRef>(p_, refOffset, [&](trelun::TableRef& ref) {
      ref.kind = kTableRefDerived;
      ref.name = out.block;
    });
    const auto number = static_cast<int32_t>(p_.TableRefCount()) + 1;
    const char name[4] = {'$', static_cast<char>(number & 0xFF), static_cast<char>(number >> 8), '\0'};
    i_ = close + 1;
    return AfterReference(refOffset, "", name, kTableRefDerived);
  }

  // Whether word k can be an alias; `alias` receives its text.
  bool ReadAlias(int32_t k, char* alias) const {
    const char* word = t_.words[k];
    const auto n = static_cast<int32_t>(t_.lengths[k]);
    const char q = word[0];
    if (q == '"' || q == '\'' || q == '`') {
      if (n < 3 || word[n - 1] != q) return false;
      const int32_t length = std::min(n - 2, kMaxAliasLength);
      std::memcpy(alias, word + 1, static_cast<size_t>(length));
      alias[length] = '\0';
      return true;
    }
    const KeywordID id = p_.GetWordID(word, static_cast<size_t>(n));
    if (id >= token::kEnd && id <= token::kEmpty) return false;
    const int32_t length = std::min(n, kMaxAliasLength);
    std::memcpy(alias, word, static_cast<size_t>(length));
    alias[length] = '\0';
    return true;
  }

  bool HintsAt(int32_t k) const {
    return (Is(k, "FORCE") || Is(k, "IGNORE") || Is(k, "USE")) && In(k + 2) && (Is(k + 1, "INDEX") || Is(k + 1, "KEY")) &&
           w_.First(k + 2) == '(';
  }

  int32_t AfterReference(uint32_t refOffset, const char* schema, const char* name, uint8_t kind) {
    char alias[kMaxAliasLength + 1] = {};
    int32_t aliasToken = -1;
    if (!EndsReference(i_) && !HintsAt(i_)) {
      if (Is(i_, "AS")) {
        if (!In(i_ + 1) || !ReadAlias(i_ + 1, alias)) return Fail(kSelectTableNameIncorrect, i_ + 1);
        aliasToken = i_ + 1;
      } else if (ReadAlias(i_, alias)) {
        aliasToken = i_;
      }
    }
    if (aliasToken >= 0) {
      i_ = aliasToken + 1;
      uint32_t block = 0;
      const uint32_t size = t_.lengths[aliasToken] + 1;
      if (StoreText(p_, alias, static_cast<uint32_t>(std::strlen(alias)), size, block) != kOk) {
        return Fail(kOutOfMemory, aliasToken);
      }
      EditRecordAt<trelun::TableRef>(p_, refOffset, [&](trelun::TableRef& ref) {
        ref.alias = block;
        ref.alias_size = static_cast<uint8_t>(size);
      });
    }
    uint8_t number = 0;
    if (int32_t rc = p_.AddFromTableReference(schema, name, kind, alias, number); rc != kOk) {
      return Fail(rc, aliasToken >= 0 ? aliasToken : i_ - 1);
    }
    EditRecordAt<trelun::TableRef>(p_, refOffset, [&](trelun::TableRef& ref) { ref.table_number = number; });
    // Index hints are the server dialect's.
    if (HintsAt(i_)) return Fail(kUnderDevelopment, i_);
    if (In(i_) && !EndsReference(i_)) return Fail(kSelectTableNameIncorrect, i_);
    return Leaf(kind, number);
  }

  int32_t Leaf(uint8_t kind, uint8_t number) {
    if (number > kMaxJoinTables) return Fail(kPlanTooManyTables, i_ - 1);
    uint32_t offset = 0;
    if (int32_t rc = MakeJoinLeaf(p_.Document(), kind, number, offset); rc != kOk) return rc;
    output_.push_back({nullptr, offset});
    return kOk;
  }

  // ---- Conditions ----

  // An inner join's condition goes into the WHERE (PlaceInnerConditions
  // takes it out again when the tree puts the join on the NULL-supplying
  // side of an outer join); an outer join's stays on its record and goes
  // into the outer list.
  int32_t Place(JoinRecord* record, uint32_t condition) {
    if (condition == 0) return kOk;
    record->condition = condition;
    if (record->kind == kJoinInner || record->kind == kJoinStraight) {
      inner_.push_back(record);
      return AppendConditionNode(p_.Document(), kOperandIsNode, condition, kConnectiveAnd, r_.inner_conds) == kOk
                 ? kOk
                 : kOutOfMemory;
    }
    outer_conds_.push_back(condition);
    return kOk;
  }

  // An inner join on the NULL-supplying side of an outer join keeps its
  // condition on its node and stands with the outer joins' conditions;
  // the WHERE's chain is then made again of the other inner joins'
  // conditions, in the order written.
  int32_t PlaceInnerConditions() {
    std::vector<uint32_t> nested;
    if (r_.join_root != 0) {
      if (int32_t rc = NullSupplyingJoins(r_.join_root, false, 0, nested); rc != kOk) return rc;
    }
    auto isNested = [&](const JoinRecord* record) {
      return record->node != 0 && std::find(nested.begin(), nested.end(), record->node) != nested.end();
    };
    const bool any = std::any_of(inner_.begin(), inner_.end(), isNested);
    if (any) r_.inner_conds = 0;
    for (JoinRecord* record : inner_) {
      if (isNested(record)) {
        outer_conds_.push_back(record->condition);
        continue;
      }
      if (record->node != 0) {
        EditRecordAt<JoinNode>(p_, record->node, [](JoinNode& n) { n.condition = 0; });
      }
      if (any && AppendConditionNode(p_.Document(), kOperandIsNode, record->condition, kConnectiveAnd,
                                     r_.inner_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  // The join nodes under the NULL-supplying side of an outer join.
  int32_t NullSupplyingJoins(uint32_t handle, bool inside, uint32_t depth, std::vector<uint32_t>& out) {
    if (depth > 2 * kMaxJoinTables) return kSelectSyntaxError;
    const auto node = LoadRecordAt<JoinNode>(p_, handle);
    if (node.kind != kJoinNodeJoin) return kOk;
    if (inside) out.push_back(handle);
    const bool leftSide = inside || node.join_kind == kJoinFull;
    const bool rightSide = inside || node.join_kind == kJoinLeft || node.join_kind == kJoinFull;
    if (int32_t rc = NullSupplyingJoins(node.left, leftSide, depth + 1, out); rc != kOk) return rc;
    return NullSupplyingJoins(node.right, rightSide, depth + 1, out);
  }

  int32_t On() {
    const int32_t start = i_ + 1;
    int32_t stop = start;
    int32_t depth = 0;
    for (; stop < end_; ++stop) {
      const KeywordID id = Id(stop);
      if (id == token::kOpenParen) ++depth;
      if (id == token::kCloseParen && --depth < 0) break;
      if (depth != 0) continue;
      if (id == token::kComma || Is(stop, "JOIN") || Is(stop, "NATURAL")) break;
      if ((Is(stop, "INNER") || Is(stop, "LEFT") || Is(stop, "RIGHT") || Is(stop, "FULL") || Is(stop, "CROSS") ||
           Is(stop, "STRAIGHT_JOIN")) &&
          w_.First(stop + 1) != '(') {
        break;
      }
    }
    // ON before any join word.
    if (latest_ == nullptr) return Fail(kSelectTableNameIncorrect, i_);
    ConditionRange range;
    range.first = start;
    range.end = stop;
    uint32_t root = 0;
    if (int32_t rc = ParseClientCondition(p_, t_, range, root); rc != kOk) return rc;
    i_ = stop;
    return Place(latest_, root);
  }

  // ---- The tree ----

  int32_t Fold() {
    std::vector<uint32_t> operands;
    for (const OutputItem& item : output_) {
      if (item.op == nullptr) {
        operands.push_back(item.node);
        continue;
      }
      if (operands.size() < 2) return Fail(kSelectSyntaxError, end_ - 1);
      const uint32_t right = operands.back();
      operands.pop_back();
      const uint32_t left = operands.back();
      operands.pop_back();
      uint32_t node = 0;
      if (int32_t rc = MakeJoinNode(p_.Document(), item.op->kind, item.op->condition, left, right, node);
          rc != kOk) {
        return Fail(rc, end_ - 1);
      }
      item.op->node = node;
      operands.push_back(node);
    }
    // Groups separated by commas are joined as inner joins, in written order.
    uint32_t root = 0;
    for (const uint32_t node : operands) {
      if (root == 0) {
        root = node;
        continue;
      }
      if (int32_t rc = MakeJoinNode(p_.Document(), kJoinInner, 0, root, node, root); rc != kOk) {
        return Fail(rc, end_ - 1);
      }
    }
    r_.join_root = root;
    if (root != 0 && !outer_) EditRecordAt<JoinNode>(p_, root, [](JoinNode& n) { n.straight = 1; });
    return kOk;
  }

  int32_t Finish() {
    if (int32_t rc = PlaceInnerConditions(); rc != kOk) return rc;
    if (outer_conds_.size() == 1) {
      r_.outer_conds = outer_conds_.front();
      return kOk;
    }
    for (const uint32_t condition : outer_conds_) {
      if (AppendConditionNode(p_.Document(), kOperandIsNode, condition, kConnectiveAnd, r_.outer_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t first_;
  int32_t end_;
  FromClauseResult& r_;
  int32_t i_ = 0;
  std::deque<JoinRecord> records_;  // stable addresses for the stack and the output
  std::vector<OutputItem> output_;
  std::vector<JoinRecord*> ops_;
  std::vector<uint32_t> outer_conds_;
  std::vector<JoinRecord*> inner_;  // inner joins with a condition, in the order written
  JoinRecord* latest_ = nullptr;
  uint32_t lastRef_ = 0;
  int32_t groups_ = 0;
  bool outer_ = false;
  bool straight_ = false;
};

}  // namespace

int32_t ParseFromClause(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, FromClauseResult& result) {
  return FromParser(parser, tokens, first, end, result).Run();
}

}  // namespace trelun::client
