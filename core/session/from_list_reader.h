#pragma once
// The FROM list of a query block, read by the server's parser and the
// client's alike: table references separated by commas and join words,
// with database names, aliases, index hints, NODE and RELATION tables,
// derived tables, ON, USING and NATURAL. Every reference gets a TableRef,
// a table slot and a JoinNode leaf; a list with an outer join or
// STRAIGHT_JOIN also gets an explicit join tree. Commas bind looser than
// the join words, join words bind to the left, and parentheses group
// joins (a shunting-yard over the join words).
//
// `Host` is the parser's side (besides W(), New, Load and Edit as in
// hierarchy_clauses.h, and Name as in index_hint_reader.h):
//   CBaseBson& Document();
//   KeywordID WordId(const char* word, size_t length) const;
//   int32_t StoreText(const char* text, uint32_t size, uint32_t& handle);  `size` bytes, the text cut to size - 1
//   uint32_t TableCount() const;                    table slots taken so far
//   int32_t AddTable(const char* schema, const char* name, uint8_t kind, const char* alias, uint8_t& number);
//   int32_t JoinCondition(int32_t first, int32_t end, uint32_t& root);
//   int32_t Derived(int32_t open, int32_t close, uint32_t& block, bool& locking);  the query between
//   void QualifyName(char* schema, bool schemaWritten, const char* name, uint8_t& kind);  names resolved in scope
//   using View = ...;                                a view that stands for a name
//   int32_t FindView(const char* schema, const char* name, int32_t nameToken, View& view, bool& found);
//   int32_t ViewQuery(View& view, int32_t nameToken, uint32_t ref, const char*& alias);  the view's query made
//                                                   the derived table of TableRef `ref`; `alias` the view's name
//   bool ReadsNatural() const;                       the columns of the tables are known
//   template <typename Each> int32_t CommonColumns(uint8_t left, uint8_t right, Each each);
//                                                   each(name) for every column both tables hold alike
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/parse/statement_head.h"
#include "core/session/condition_codes.h"
#include "core/session/from_records.h"
#include "core/session/index_hint_reader.h"
#include "core/session/join_tree.h"
#include "core/session/statement_records.h"

namespace trelun {

// What a FROM list hands its query block.
struct FromListResult {
  uint16_t count = 0;           // TableRefs made
  uint32_t first_ref = 0;       // the first TableRef
  uint32_t inner_conds = 0;     // inner, STRAIGHT, USING and NATURAL join conditions: an AND chain of CondNodes
  uint32_t outer_conds = 0;     // outer join conditions: one condition, or an AND chain of several
  uint32_t join_root = 0;       // explicit join tree, 0 for none
  uint32_t merged_columns = 0;  // MergedColumn chain of USING and NATURAL joins
};

template <typename Host>
class FromListReader {
 public:
  // Words `first` to `end` - 1; `forcedKind` (not 0) is the kind of every
  // table-name reference (no NODE or RELATION looked for, no view read).
  FromListReader(Host& host, int32_t first, int32_t end, uint8_t forcedKind, FromListResult& result)
      : h_(host), first_(first), end_(end), forced_(forcedKind), r_(result) {}

  int32_t Run() {
    r_ = FromListResult{};
    if (first_ < 0 || end_ > h_.W().Tokens().count || first_ >= end_) return Fail(kSelectTableNameIncorrect, first_);
    for (i_ = first_; i_ < end_;) {
      if (int32_t code = Step(); code != kOk) return code;
    }
    if (natural_) return Fail(kSelectTableNameIncorrect, end_ - 1);
    if (groups_ != 0) return Fail(kSelectSyntaxError, end_);
    // A join word names the reference after it.
    if (Is(end_ - 1, "JOIN") || Is(end_ - 1, "STRAIGHT_JOIN")) return Fail(kSelectSyntaxError, end_);
    if (int32_t code = RequireOuterConditions(end_); code != kOk) return code;
    if (outer_ || straight_) {
      while (!ops_.empty()) {
        output_.push_back({ops_.back(), 0});
        ops_.pop_back();
      }
      if (int32_t code = Fold(); code != kOk) return code;
    }
    return Finish();
  }

 private:
  static constexpr int32_t kMaxAliasLength = 63;
  // A name of up to 64 bytes and its NUL.
  static constexpr uint32_t kNameBytes = kNameBufferSize;
  static constexpr uint8_t kJoinOpen = 10;  // a grouping "(" on the operator stack

  // A join word on the operator stack, or a grouping "(".
  struct JoinRecord {
    uint8_t kind;
    bool natural;              // NATURAL was written before the join word: no ON or USING
    uint32_t condition;
    JoinRecord* before_group;  // the join word before a grouping "(" (ON after ")" belongs to it)
    uint32_t node;             // the JoinNode folded from the record, 0 before
    bool conditioned = false;  // an ON or USING was read for it
  };
  // An output item: an operator, or an operand's JoinNode.
  struct OutputItem {
    JoinRecord* op;
    uint32_t node;
  };

  int32_t Fail(int32_t code, int32_t at) const { return h_.W().Fail(code, at); }
  bool In(int32_t i) const { return i >= first_ && i < end_; }
  KeywordID Id(int32_t i) const { return h_.W().Id(i); }
  bool Is(int32_t i, const char* word) const { return h_.W().Is(i, word); }
  char First(int32_t i) const { return h_.W().First(i); }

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
    if (Is(i_, "NATURAL")) {
      // The columns both sides hold alike are the dictionary's.
      if (!h_.ReadsNatural()) return Fail(kUnderDevelopment, i_);
      // NATURAL [INNER | LEFT [OUTER] | RIGHT [OUTER]] JOIN: a cross or
      // straight join has no columns to join on.
      if (!In(i_ + 1) || !(Is(i_ + 1, "JOIN") || Is(i_ + 1, "INNER") || Is(i_ + 1, "LEFT") || Is(i_ + 1, "RIGHT"))) {
        return Fail(kSelectTableNameIncorrect, In(i_ + 1) ? i_ + 1 : i_);
      }
      natural_ = true;
      naturalPending_ = true;
      ++i_;
      return kOk;
    }
    if (IsJoinWord(i_)) return JoinWord();
    if (Is(i_, "ON")) return On();
    if (Is(i_, "USING")) return Using();
    if (id == token::kOpenParen) return OpenParen();
    return NamedReference();
  }

  // ---- Operators ----

  JoinRecord* NewJoinRecord(uint8_t kind) {
    records_.push_back(JoinRecord{kind, false, 0, nullptr, 0, false});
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
    if (int32_t code = RequireOuterCondition(i_ - 1); code != kOk) return code;
    if (EndsReference(i_)) return Fail(kSelectTableNameIncorrect, i_);
    Unwind();
    return kOk;
  }

  // LEFT, RIGHT and FULL JOIN (not NATURAL) take their ON or USING before
  // a comma (which binds less tightly) or the list's end: a join record
  // without one is a fault at the word `at`.
  static bool LacksCondition(const JoinRecord* record) {
    if (record == nullptr || record->natural || record->conditioned) return false;
    return record->kind == kJoinLeft || record->kind == kJoinRight || record->kind == kJoinFull;
  }
  int32_t RequireOuterCondition(int32_t at) const {
    return LacksCondition(latest_) ? Fail(kSelectSyntaxError, at) : kOk;
  }
  int32_t RequireOuterConditions(int32_t at) const {
    for (const JoinRecord& record : records_) {
      if (LacksCondition(&record)) return Fail(kSelectSyntaxError, at);
    }
    return kOk;
  }

  int32_t JoinWord() {
    uint8_t kind = kJoinInner;
    if (Is(i_, "INNER")) {
      if (!In(i_ + 1) || !Is(i_ + 1, "JOIN")) return Fail(kSelectTableNameIncorrect, i_ + 1);
      if (!In(i_ + 2)) return Fail(kSelectTableNameIncorrect, i_ + 2);  // no table after the join
      ++i_;
    } else if (Is(i_, "LEFT") || Is(i_, "RIGHT") || Is(i_, "FULL")) {
      kind = Is(i_, "LEFT") ? kJoinLeft : Is(i_, "RIGHT") ? kJoinRight : kJoinFull;
      outer_ = true;
      if (!In(i_ + 1)) return Fail(kSelectTableNameIncorrect, i_ + 1);  // JOIN is missing at the end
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
    record->natural = naturalPending_;
    ops_.push_back(record);
    latest_ = record;
    return kOk;
  }

  bool AfterNatural() const { return natural_ || (latest_ != nullptr && latest_->natural); }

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
    // Joins nest no deeper than any real query does: a text of thousands
    // of "(" is refused instead of read in time that grows with its square.
    if (groups_ >= kDeepestJoinGroups) return Fail(kSelectSyntaxError, i_);
    // The run of "(" this one begins or lies in, found once per run.
    if (i_ >= parenRunEnd_) {
      parenRunEnd_ = i_;
      while (In(parenRunEnd_) && Id(parenRunEnd_) == token::kOpenParen) ++parenRunEnd_;
    }
    const int32_t k = parenRunEnd_;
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

  int32_t NewTableRef(uint32_t& handle) {
    if (int32_t code = h_.template New<TableRef>(handle); code != kOk) return code;
    if (lastRef_ != 0) {
      h_.template Edit<TableRef>(lastRef_, [&](TableRef& previous) { previous.next = handle; });
    } else {
      r_.first_ref = handle;
    }
    lastRef_ = handle;
    ++r_.count;
    return kOk;
  }

  int32_t NamedReference() {
    uint8_t kind = forced_ != 0 ? forced_ : kTableRefTable;
    int32_t at = i_;
    if (forced_ == 0 && (Is(i_, "NODE") || Is(i_, "RELATION")) && i_ + 1 < h_.W().Tokens().count &&
        Id(i_ + 1) != token::kComma && !IsJoinWord(i_ + 1)) {
      kind = Is(i_, "NODE") ? kTableRefNode : kTableRefRelation;
      at = i_ + 1;
      if (!In(at)) return Fail(kSelectTableNameIncorrect, at);
    }
    char schema[kNameBytes] = {};
    char name[kNameBytes] = {};
    if (!h_.Name(at, name)) return Fail(kSelectTableNameIncorrect, at);
    int32_t nameToken = at;
    if (In(at + 1) && First(at + 1) == '.') {
      std::memcpy(schema, name, sizeof schema);
      nameToken = at + 2;
      if (!In(nameToken) || !h_.Name(nameToken, name)) return Fail(kSelectTableNameIncorrect, nameToken);
    }
    const bool schemaWritten = schema[0] != '\0';
    if (kind == kTableRefTable) h_.QualifyName(schema, schemaWritten, name, kind);
    if (forced_ == 0 && kind == kTableRefTable) {
      typename Host::View view{};
      bool found = false;
      if (int32_t code = h_.FindView(schema, name, nameToken, view, found); code != kOk) return code;
      if (found) {
        i_ = nameToken + 1;
        return ViewInPlace(view, nameToken);
      }
    }
    uint32_t refHandle = 0;
    if (int32_t code = NewTableRef(refHandle); code != kOk) return code;
    const uint32_t nameSize = static_cast<uint32_t>(h_.W().Text(nameToken).size()) + 1;
    uint32_t nameBlock = 0, schemaBlock = 0;
    if (int32_t code = h_.StoreText(name, nameSize, nameBlock); code != kOk) return code;
    if (schema[0] != '\0') {
      const uint32_t schemaSize = schemaWritten ? static_cast<uint32_t>(h_.W().Text(at).size()) + 1
                                                : static_cast<uint32_t>(std::strlen(schema)) + 1;
      if (int32_t code = h_.StoreText(schema, schemaSize, schemaBlock); code != kOk) return code;
    }
    h_.template Edit<TableRef>(refHandle, [&](TableRef& ref) {
      ref.kind = kind;
      ref.name_size = static_cast<uint8_t>(nameSize);
      ref.name = nameBlock;
      ref.schema = schemaBlock;
    });
    i_ = nameToken + 1;
    return AfterReference(refHandle, schema, name, kind);
  }

  // A derived table's name: "$" and the table number it will get.
  void DerivedName(char (&name)[4]) const {
    const auto number = static_cast<int32_t>(h_.TableCount()) + 1;
    name[0] = '$';
    name[1] = static_cast<char>(number & 0xFF);
    name[2] = static_cast<char>(number >> 8);
    name[3] = '\0';
  }

  int32_t DerivedTable() {
    const int32_t open = i_;
    const int32_t close = h_.W().MatchingClose(open, end_);
    if (close < 0) return Fail(kSelectTableNameIncorrect, open);
    uint32_t refHandle = 0;
    if (int32_t code = NewTableRef(refHandle); code != kOk) return code;
    uint32_t block = 0;
    bool locking = false;
    if (int32_t code = h_.Derived(open, close, block, locking); code != kOk) return code;
    if (locking) return kInvalidForUpdate;
    h_.template Edit<TableRef>(refHandle, [&](TableRef& ref) {
      ref.kind = kTableRefDerived;
      ref.name = block;
    });
    char name[4];
    DerivedName(name);
    i_ = close + 1;
    return AfterReference(refHandle, "", name, kTableRefDerived);
  }

  // The view's query stands in the view's place as a derived table named
  // as the view.
  int32_t ViewInPlace(typename Host::View& view, int32_t nameToken) {
    uint32_t refHandle = 0;
    if (int32_t code = NewTableRef(refHandle); code != kOk) return code;
    const char* viewName = nullptr;
    if (int32_t code = h_.ViewQuery(view, nameToken, refHandle, viewName); code != kOk) return code;
    char name[4];
    DerivedName(name);
    return AfterReference(refHandle, "", name, kTableRefDerived, viewName);
  }

  // Whether word k can be an alias; `alias` receives its text.
  bool ReadAlias(int32_t k, char* alias) const {
    const std::string_view word = h_.W().Text(k);
    const auto n = static_cast<int32_t>(word.size());
    const char q = n > 0 ? word[0] : '\0';
    if (q == '"' || q == '\'' || q == '`') {
      if (n < 3 || word[n - 1] != q) return false;
      const int32_t length = std::min(n - 2, kMaxAliasLength);
      std::memcpy(alias, word.data() + 1, static_cast<size_t>(length));
      alias[length] = '\0';
      return true;
    }
    const KeywordID id = h_.WordId(word.data(), word.size());
    if (id >= token::kEnd && id <= token::kEmpty) return false;
    const int32_t length = std::min(n, kMaxAliasLength);
    std::memcpy(alias, word.data(), static_cast<size_t>(length));
    alias[length] = '\0';
    return true;
  }

  bool HintsAt(int32_t k) const { return IndexHintReader<Host>(h_, end_).At(k); }

  int32_t StoreAlias(uint32_t refHandle, const char* alias, uint32_t size) {
    uint32_t block = 0;
    if (int32_t code = h_.StoreText(alias, size, block); code != kOk) return code;
    h_.template Edit<TableRef>(refHandle, [&](TableRef& ref) {
      ref.alias = block;
      ref.alias_size = static_cast<uint8_t>(size);
    });
    return kOk;
  }

  // The alias, the slot, the hints and the leaf of a reference;
  // `givenAlias` (a view's name) stands when no alias is written.
  int32_t AfterReference(uint32_t refHandle, const char* schema, const char* name, uint8_t kind,
                         const char* givenAlias = nullptr) {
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
      const uint32_t size = static_cast<uint32_t>(h_.W().Text(aliasToken).size()) + 1;
      if (StoreAlias(refHandle, alias, size) != kOk) return Fail(kOutOfMemory, aliasToken);
    } else if (givenAlias != nullptr) {
      const size_t length = std::min<size_t>(std::strlen(givenAlias), kMaxAliasLength);
      std::memcpy(alias, givenAlias, length);
      if (int32_t code = StoreAlias(refHandle, alias, static_cast<uint32_t>(length + 1)); code != kOk) return code;
    }
    uint8_t number = 0;
    if (int32_t code = h_.AddTable(schema, name, kind, alias, number); code != kOk) {
      return Fail(code, aliasToken >= 0 ? aliasToken : i_ - 1);
    }
    h_.template Edit<TableRef>(refHandle, [&](TableRef& ref) { ref.table_number = number; });
    if (HintsAt(i_)) {
      uint32_t hints = 0;
      if (int32_t code = IndexHintReader<Host>(h_, end_, number).Read(i_, hints, i_); code != kOk) return code;
      h_.template Edit<TableRef>(refHandle, [&](TableRef& ref) { ref.hints = hints; });
      if (In(i_) && !EndsReference(i_)) return Fail(kInvalidForceIndex, i_);
    } else if (In(i_) && !EndsReference(i_)) {
      return Fail(kSelectTableNameIncorrect, i_);
    }
    return Leaf(kind, number);
  }

  int32_t Leaf(uint8_t kind, uint8_t number) {
    if (number > kMaxJoinTables) return Fail(kPlanTooManyTables, i_ - 1);
    uint32_t handle = 0;
    if (int32_t code = MakeJoinLeaf(h_.Document(), kind, number, handle); code != kOk) return code;
    output_.push_back({nullptr, handle});
    previousTable_ = currentTable_;
    currentTable_ = number;
    if (naturalPending_ && latest_ != nullptr) return Natural();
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
      return AppendConditionNode(h_.Document(), kOperandIsNode, condition, kConnectiveAnd, r_.inner_conds) == kOk
                 ? kOk
                 : kOutOfMemory;
    }
    outerConds_.push_back(condition);
    return kOk;
  }

  // An inner join on the NULL-supplying side of an outer join keeps its
  // condition on its node and stands with the outer joins' conditions: a
  // LEFT JOIN (b JOIN c ON p) ON q matches an outer row only with rows of b
  // and c that meet p, and p in the WHERE would drop the NULL row. The
  // WHERE's chain is then made again of the other inner joins' conditions,
  // in the order written; every other join node names no condition.
  int32_t PlaceInnerConditions() {
    std::vector<uint32_t> nested;
    if (r_.join_root != 0) {
      if (int32_t code = NullSupplyingJoins(r_.join_root, false, 0, nested); code != kOk) return code;
    }
    const auto onNullSide = [&nested](const JoinRecord* record) {
      return record->node != 0 && std::find(nested.begin(), nested.end(), record->node) != nested.end();
    };
    const bool any = std::any_of(inner_.begin(), inner_.end(), onNullSide);
    if (any) r_.inner_conds = 0;
    for (JoinRecord* record : inner_) {
      if (onNullSide(record)) {
        outerConds_.push_back(record->condition);
        continue;
      }
      if (record->node != 0) h_.template Edit<JoinNode>(record->node, [](JoinNode& n) { n.condition = 0; });
      if (any && AppendConditionNode(h_.Document(), kOperandIsNode, record->condition, kConnectiveAnd,
                                     r_.inner_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  // The join nodes under the NULL-supplying side of an outer join.
  int32_t NullSupplyingJoins(uint32_t handle, bool inside, uint32_t depth, std::vector<uint32_t>& out) {
    if (depth > 2 * kMaxJoinTables) return kSelectSyntaxError;
    const auto node = h_.template Load<JoinNode>(handle);
    if (node.kind != kJoinNodeJoin) return kOk;
    if (inside) out.push_back(handle);
    const bool leftSide = inside || node.join_kind == kJoinFull;
    const bool rightSide = inside || node.join_kind == kJoinLeft || node.join_kind == kJoinFull;
    if (int32_t code = NullSupplyingJoins(node.left, leftSide, depth + 1, out); code != kOk) return code;
    return NullSupplyingJoins(node.right, rightSide, depth + 1, out);
  }

  int32_t On() {
    if (AfterNatural()) return Fail(kSelectTableNameIncorrect, i_);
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
          First(stop + 1) != '(') {
        break;
      }
    }
    // ON before any join word has no join to belong to.
    if (latest_ == nullptr) return Fail(kSelectTableNameIncorrect, i_);
    latest_->conditioned = true;
    uint32_t root = 0;
    if (int32_t code = h_.JoinCondition(start, stop, root); code != kOk) return code;
    i_ = stop;
    return Place(latest_, root);
  }

  // One equality of the two sides' columns `name`, into `chain`, and the
  // column noted as shown once.
  int32_t JoinColumn(const char* name, uint32_t& chain) {
    uint32_t equality = 0;
    if (int32_t code = MakeColumnEquality(h_.Document(), previousTable_, currentTable_, name, equality);
        code != kOk) {
      return code;
    }
    if (AppendConditionNode(h_.Document(), kOperandIsNode, equality, kConnectiveAnd, chain) != kOk) {
      return kOutOfMemory;
    }
    return NoteMergedColumn(name);
  }

  int32_t Using() {
    if (AfterNatural() || latest_ == nullptr) return Fail(kSelectTableNameIncorrect, i_);
    // USING takes a parenthesised list: the word after it is the fault.
    if (!In(i_ + 1) || Id(i_ + 1) != token::kOpenParen) return Fail(kSelectTableNameIncorrect, i_ + 1);
    latest_->conditioned = true;
    uint32_t chain = 0;
    for (i_ += 2;; i_ += 2) {
      char name[kNameBytes];
      if (!In(i_) || !h_.Name(i_, name)) return Fail(kSelectTableNameIncorrect, i_);
      if (int32_t code = JoinColumn(name, chain); code != kOk) return code;
      if (!In(i_ + 1)) return Fail(kSelectTableNameIncorrect, i_ + 1);
      if (Id(i_ + 1) == token::kCloseParen) break;
      if (Id(i_ + 1) != token::kComma) return Fail(kSelectTableNameIncorrect, i_ + 1);
    }
    i_ += 2;
    return Place(latest_, chain);
  }

  // The column `name` of the join just read is shown once: the left side's,
  // or a RIGHT JOIN's right side's. Kept in the order written.
  int32_t NoteMergedColumn(const char* name) {
    const auto length = static_cast<uint32_t>(std::strlen(name));
    if (length + 1 > UINT8_MAX) return kSelectTableNameIncorrect;
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    if (AllocRecord(h_.Document(), sizeof(MergedColumn) + length + 1, place, handle) != kOk) return kOutOfMemory;
    MergedColumn merged{};
    merged.left_table = previousTable_;
    merged.right_table = currentTable_;
    merged.kept_table = latest_ != nullptr && latest_->kind == kJoinRight ? currentTable_ : previousTable_;
    merged.name_size = static_cast<uint8_t>(length + 1);
    StoreRecord(place, merged);
    std::memcpy(place + sizeof merged, name, length + 1);
    if (mergedLast_ == 0) {
      r_.merged_columns = handle;
    } else {
      h_.template Edit<MergedColumn>(mergedLast_, [&](MergedColumn& previous) { previous.next = handle; });
    }
    mergedLast_ = handle;
    return kOk;
  }

  // The equalities of the columns both sides name alike, once the right
  // side is read.
  int32_t Natural() {
    natural_ = false;
    naturalPending_ = false;
    uint32_t chain = 0;
    int32_t failure = kOk;
    const int32_t code = h_.CommonColumns(previousTable_, currentTable_, [&](const char* name) {
      if (failure == kOk) failure = JoinColumn(name, chain);
    });
    if (code != kOk) return Fail(code, i_ - 1);
    if (failure != kOk) return failure;
    return Place(latest_, chain);
  }

  // ---- The tree ----

  int32_t Fold() {
    std::vector<uint32_t> operands;
    for (const OutputItem& item : output_) {
      if (item.op == nullptr) {
        operands.push_back(item.node);
        continue;
      }
      if (operands.size() < 2) return Fail(kSelectSyntaxError, end_);
      const uint32_t right = operands.back();
      operands.pop_back();
      const uint32_t left = operands.back();
      operands.pop_back();
      uint32_t node = 0;
      if (int32_t code = MakeJoinNode(h_.Document(), item.op->kind, item.op->condition, left, right, node);
          code != kOk) {
        return Fail(code, end_ - 1);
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
      if (int32_t code = MakeJoinNode(h_.Document(), kJoinInner, 0, root, node, root); code != kOk) {
        return Fail(code, end_ - 1);
      }
    }
    r_.join_root = root;
    if (root != 0 && !outer_) h_.template Edit<JoinNode>(root, [](JoinNode& n) { n.straight = 1; });
    return kOk;
  }

  int32_t Finish() {
    if (int32_t code = PlaceInnerConditions(); code != kOk) return code;
    if (outerConds_.size() == 1) {
      r_.outer_conds = outerConds_.front();
      return kOk;
    }
    for (const uint32_t condition : outerConds_) {
      if (AppendConditionNode(h_.Document(), kOperandIsNode, condition, kConnectiveAnd, r_.outer_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  uint8_t forced_;
  FromListResult& r_;
  int32_t i_ = 0;
  std::deque<JoinRecord> records_;  // stable addresses for the stack and the output
  std::vector<OutputItem> output_;
  std::vector<JoinRecord*> ops_;
  std::vector<uint32_t> outerConds_;
  std::vector<JoinRecord*> inner_;  // inner joins with a condition, in the order written
  JoinRecord* latest_ = nullptr;
  uint32_t lastRef_ = 0;
  int32_t groups_ = 0;
  int32_t parenRunEnd_ = 0;  // past the last "(" of the run OpenParen last met
  static constexpr int32_t kDeepestJoinGroups = 64;
  bool natural_ = false;
  bool naturalPending_ = false;
  bool outer_ = false;
  bool straight_ = false;
  uint32_t mergedLast_ = 0;
  uint8_t previousTable_ = 0;
  uint8_t currentTable_ = 0;
};

}  // namespace trelun
