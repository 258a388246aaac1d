#include "server/sql/front/from_list.h"

#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/catalog_base/field_info.h"
#include "core/common/result_codes.h"
#include "core/lists/pointer_stack.h"
#include "core/lists/ring_queue.h"
#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/index_hint_parser.h"
#include "core/session/from_records.h"
#include "core/session/join_tree.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/view_reference.h"
#include "server/catalog/dictionary/view_definition.h"

namespace trelun {
namespace {

constexpr int32_t kMaxAliasLength = 63;
constexpr uint8_t kOpEquals = 20;

// A join word on the operator stack; grouping parentheses are records of
// kind 10 and 11.
constexpr uint8_t kJoinOpen = 10;
struct JoinRecord {
  uint8_t kind;
  uint8_t natural;  // NATURAL was written before the join word: no ON or USING
  uint32_t condition;
  JoinRecord* before_group;  // the join word before a grouping "(" (ON after ")" belongs to it)
  uint32_t node;             // the JoinNode folded from the record, 0 before
};

// Output queue items: operators are JoinRecord pointers, operands JoinNode
// handles tagged in the low bit.
void* OperandItem(uint32_t node) { return reinterpret_cast<void*>((uintptr_t{node} << 1) | 1); }
bool IsOperandItem(void* item) { return (reinterpret_cast<uintptr_t>(item) & 1) != 0; }
uint32_t ItemNode(void* item) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item) >> 1); }

class FromParser {
 public:
  FromParser(CParseSql& parser, TokenList& tokens, const TokenRange& range, uint8_t forcedKind,
             FromListResult& result)
      : p_(parser), t_(tokens), first_(range.first), end_(range.end), forced_(forcedKind), r_(result) {}

  int32_t Run() {
    r_ = FromListResult{};
    if (first_ < 0 || end_ > t_.count || first_ >= end_) return Fail(kSelectTableNameIncorrect, first_);
    for (i_ = first_; i_ < end_;) {
      if (int32_t code = Step(); code != kOk) return code;
    }
    if (natural_) return Fail(kSelectTableNameIncorrect, end_ - 1);
    if (groups_ != 0) return Fail(kSelectSyntaxError, end_ - 1);
    if (outer_ || straight_) {
      while (ops_.Count() > 0) {
        if (!output_.Push(ops_.Pop())) return kOutOfMemory;
      }
      if (int32_t code = Fold(); code != kOk) return code;
    }
    return Finish();
  }

 private:
  int32_t Fail(int32_t code, int32_t at) {
    p_.errorWord = at;
    return code;
  }
  bool In(int32_t i) const { return i >= first_ && i < end_; }
  KeywordID Id(int32_t i) { return p_.GetTokenID(t_, i); }
  bool Is(int32_t i, const char* word) const {
    return i >= 0 && i < t_.count && StrCompareNoCase(t_.words[i], word) == 0;
  }
  char First(int32_t i) const { return i < t_.count && t_.lengths[i] > 0 ? t_.words[i][0] : '\0'; }

  bool IsJoinWord(int32_t i) const {
    return Is(i, "JOIN") || Is(i, "INNER") || Is(i, "LEFT") || Is(i, "RIGHT") || Is(i, "FULL") ||
           Is(i, "STRAIGHT_JOIN");
  }
  bool EndsReference(int32_t i) {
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

  int32_t NewRecord(uint8_t kind, JoinRecord*& record) {
    uint8_t* memory = nullptr;
    if (p_.arena->AllocTempBuffer(sizeof(JoinRecord), memory, true) != kOk) return kOutOfMemory;
    record = reinterpret_cast<JoinRecord*>(memory);
    record->kind = kind;
    return kOk;
  }

  // Moves operators above the innermost "(" to the output queue.
  int32_t Unwind() {
    while (ops_.Count() > 0 && static_cast<JoinRecord*>(ops_.GetTop())->kind != kJoinOpen) {
      if (!output_.Push(ops_.Pop())) return kOutOfMemory;
    }
    return kOk;
  }

  // A comma joins the reference before it to one that must follow.
  int32_t Comma() {
    if (EndsReference(i_)) return Fail(kSelectTableNameIncorrect, In(i_) ? i_ : i_ - 1);
    return Unwind();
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
    JoinRecord* record = nullptr;
    if (int32_t code = NewRecord(kind, record); code != kOk) return code;
    if (int32_t code = Unwind(); code != kOk) return code;
    record->natural = naturalPending_ ? 1 : 0;
    if (!ops_.Push(record)) return kOutOfMemory;
    latest_ = record;
    return kOk;
  }

  bool AfterNatural() const { return natural_ || (latest_ != nullptr && latest_->natural != 0); }

  int32_t CloseGroup() {
    if (int32_t code = Unwind(); code != kOk) return code;
    if (ops_.Count() == 0) return Fail(kSelectSyntaxError, i_ - 1);
    const auto* open = static_cast<JoinRecord*>(ops_.Pop());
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
    JoinRecord* record = nullptr;
    if (int32_t code = NewRecord(kJoinOpen, record); code != kOk) return code;
    record->before_group = latest_;
    if (!ops_.Push(record)) return kOutOfMemory;
    ++groups_;
    latest_ = nullptr;
    ++i_;
    return kOk;
  }

  // ---- References ----

  // Records are packed: fields are changed on a copy.
  template <typename Change>
  void EditRef(uint32_t offset, Change change) {
    uint8_t* place = RecordAddress(*p_.arena, offset);
    TableRef ref = LoadRecord<TableRef>(place);
    change(ref);
    StoreRecord(place, ref);
  }

  int32_t NewTableRef(uint32_t& offset) {
    uint8_t* place = nullptr;
    if (AllocRecord(*p_.arena, sizeof(TableRef), place, offset) != kOk) return kOutOfMemory;
    if (lastRef_ != 0) {
      EditRef(lastRef_, [&](TableRef& previous) { previous.next = offset; });
    } else {
      r_.first_ref = offset;
    }
    lastRef_ = offset;
    ++r_.count;
    return kOk;
  }

  int32_t Block(const char* text, uint32_t size, uint32_t& offset) {
    uint8_t* place = nullptr;
    if (AllocRecord(*p_.arena, size, place, offset) != kOk) return kOutOfMemory;
    std::memcpy(place, text, std::min<size_t>(std::strlen(text), size - 1));
    return kOk;
  }

  int32_t NamedReference() {
    uint8_t kind = forced_ != 0 ? forced_ : kTableRefTable;
    int32_t at = i_;
    if (forced_ == 0 && (Is(i_, "NODE") || Is(i_, "RELATION")) && i_ + 1 < t_.count &&
        Id(i_ + 1) != token::kComma && !IsJoinWord(i_ + 1)) {
      kind = Is(i_, "NODE") ? kTableRefNode : kTableRefRelation;
      at = i_ + 1;
      if (!In(at)) return Fail(kSelectTableNameIncorrect, at);
    }
    char schema[CParseSql::kNameBufferSize] = {};
    char name[CParseSql::kNameBufferSize] = {};
    if (p_.GetNameToken(t_.words[at], t_.lengths[at], name) == 0) return Fail(kSelectTableNameIncorrect, at);
    int32_t nameToken = at;
    if (In(at + 1) && First(at + 1) == '.') {
      std::memcpy(schema, name, sizeof schema);
      nameToken = at + 2;
      if (!In(nameToken) || p_.GetNameToken(t_.words[nameToken], t_.lengths[nameToken], name) == 0) {
        return Fail(kSelectTableNameIncorrect, nameToken);
      }
    }
    // A name of a WITH query in scope reads that query.
    if (kind == kTableRefTable && schema[0] == '\0' && NamesWithQuery(p_, name)) kind = kTableRefWith;
    // Inside a view's query a name without database is one of the view's.
    const bool schemaWritten = schema[0] != '\0';
    if (kind == kTableRefTable && !schemaWritten && p_.viewSchema[0] != '\0') {
      std::memcpy(schema, p_.viewSchema, sizeof schema);
    }
    if (forced_ == 0 && kind == kTableRefTable) {
      ObjectInfo* object = nullptr;
      if (p_.LookupTableObject(name, object, schema) == kOk && IsView(object)) {
        i_ = nameToken + 1;
        return ViewInPlace(*object, nameToken);
      }
    }
    uint32_t refOffset = 0;
    if (int32_t code = NewTableRef(refOffset); code != kOk) return code;
    const uint32_t nameSize = static_cast<uint32_t>(t_.lengths[nameToken]) + 1;
    uint32_t nameBlock = 0, schemaBlock = 0;
    if (int32_t code = Block(name, nameSize, nameBlock); code != kOk) return code;
    if (schema[0] != '\0') {
      const uint32_t schemaSize = schemaWritten ? static_cast<uint32_t>(t_.lengths[at]) + 1
                                                : static_cast<uint32_t>(std::strlen(schema)) + 1;
      if (int32_t code = Block(schema, schemaSize, schemaBlock); code != kOk) return code;
    }
    EditRef(refOffset, [&](TableRef& ref) {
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
    int32_t depth = 1;
    int32_t close = -1;
    for (int32_t j = open + 1; j < end_ && close < 0; ++j) {
      if (First(j) == '(') ++depth;
      if (First(j) == ')' && --depth == 0) close = j;
    }
    if (close < 0) return Fail(kSelectTableNameIncorrect, open);
    uint32_t refOffset = 0;
    if (int32_t code = NewTableRef(refOffset); code != kOk) return code;
    ExpressionSeams* seams = p_.expressionSeams;
    if (seams == nullptr) return Fail(kUnderDevelopment, open + 1);
    TokenRange sub{};
    sub.first = open + 1;
    sub.end = close;
    sub.subquery_kind = kSubqueryPlain;
    uint32_t block = 0;
    bool locking = false;
    if (int32_t code = seams->ParseQueryBlock(p_, t_, sub, block, locking); code != kOk) return code;
    if (locking) return kInvalidForUpdate;
    EditRef(refOffset, [&](TableRef& ref) {
      ref.kind = kTableRefDerived;
      ref.name = block;
    });
    const int32_t number = p_.tableCount + 1;
    const char name[4] = {'$', static_cast<char>(number & 0xFF), static_cast<char>(number >> 8), '\0'};
    i_ = close + 1;
    return AfterReference(refOffset, "", name, kTableRefDerived);
  }

  static bool IsView(const ObjectInfo* object) {
    return object != nullptr && object->m_nObjectType == static_cast<uint8_t>(ObjectKind::View) &&
           object->m_pView != nullptr;
  }

  // The view's query, parsed from its stored text in the view's database,
  // stands in the view's place as a derived table named as the view.
  int32_t ViewInPlace(const ObjectInfo& view, int32_t nameToken) {
    char database[CParseSql::kNameBufferSize] = {};
    char viewName[kObjectNameSize + 1] = {};
    std::memcpy(viewName, view.m_sObjectName, strnlen(view.m_sObjectName, kObjectNameSize));
    uint32_t usage = 0;
    if (p_.tableObjects == nullptr || !p_.tableObjects->DatabaseName(view.m_nDatabaseNo, database)) {
      return Fail(kNullArgument, nameToken);
    }
    if (int32_t code = ViewUsage(view, database, viewName, usage); code != kOk) return code;
    // The names of the query are read where the view was made.
    const bool named = p_.tableObjects->DatabaseName(view.m_pView->m_nQueryDatabase, database);
    if (!named || p_.viewDepth >= kMostNestedViews) return ViewFailure(nameToken, usage);
    uint32_t refOffset = 0;
    if (int32_t code = NewTableRef(refOffset); code != kOk) return code;
    uint32_t block = 0;
    if (int32_t code = ParseViewQuery(view, database, block); code != kOk) {
      // What is not built yet is said as such, not as the view's fault.
      return code == kOutOfMemory || code == kUnderDevelopment ? code : ViewFailure(nameToken, usage);
    }
    EditRef(refOffset, [&](TableRef& ref) {
      ref.kind = kTableRefDerived;
      ref.name = block;
      ref.schema = usage;
      ref.reserved8[kViewReferenceFlag] = 1;
    });
    const int32_t number = p_.tableCount + 1;
    const char name[4] = {'$', static_cast<char>(number & 0xFF), static_cast<char>(number >> 8), '\0'};
    return AfterReference(refOffset, "", name, kTableRefDerived, viewName);
  }

  // The ViewReference record of the view: its name and stored columns.
  int32_t ViewUsage(const ObjectInfo& view, const char* database, const char* viewName, uint32_t& usage) {
    const uint32_t columns = view.m_nFieldNum;
    const ViewDefinition* definition = view.m_pView;
    const bool items = definition != nullptr && definition->m_pItemNames != nullptr &&
                       definition->m_nItemNameCount == columns;
    uint8_t* place = nullptr;
    const uint32_t size = sizeof(trelun::ViewReference) + (items ? 2 : 1) * columns * kViewReferenceNameRoom;
    if (AllocRecord(*p_.arena, size, place, usage) != kOk) return kOutOfMemory;
    trelun::ViewReference head{};
    std::snprintf(head.qualified, sizeof head.qualified, "%s.%s", database, viewName);
    head.column_count = static_cast<uint8_t>(columns);
    head.column_list_written = ViewColumnListWritten(view.m_pView) ? 1 : 0;
    head.item_names_follow = items ? 1 : 0;
    head.materialised = ViewMaterialised(view.m_pView) ? 1 : 0;
    std::memcpy(place, &head, sizeof head);
    for (uint32_t k = 0; k < columns && view.m_pFieldInfo != nullptr; ++k) {
      const FieldInfo& field = view.m_pFieldInfo[k];
      std::memcpy(place + sizeof head + k * kViewReferenceNameRoom, field.m_sFieldName,
                  strnlen(field.m_sFieldName, kViewReferenceNameRoom - 1));
    }
    for (uint32_t k = 0; items && k < columns; ++k) {
      const char* item = definition->m_pItemNames + size_t{k} * kStoredItemNameSize;
      std::memcpy(place + sizeof head + (columns + k) * kViewReferenceNameRoom, item,
                  strnlen(item, kStoredItemNameSize));
    }
    return kOk;
  }

  // 1356 with the view's name; errorWord at the view's name.
  int32_t ViewFailure(int32_t nameToken, uint32_t usage) {
    const uint8_t* place = RecordAddress(*p_.arena, usage);
    if (place != nullptr) {
      std::snprintf(p_.messageArgument, sizeof p_.messageArgument, "%s", reinterpret_cast<const char*>(place));
      if (p_.session != nullptr) p_.session->SetMessageText(p_.messageArgument);
    }
    return Fail(kViewInvalid, nameToken);
  }

  int32_t ParseViewQuery(const ObjectInfo& view, const char* database, uint32_t& block) {
    const std::string_view text = ViewSelectText(view.m_pView);
    ExpressionSeams* seams = p_.expressionSeams;
    if (seams == nullptr || text.empty()) return kViewInvalid;
    // The token list keeps a pointer to the text it was cut from and the
    // expression parser copies item texts out of it while it builds
    // records: the copy goes to scratch memory, which stays in place, never
    // to the statement's records, which move when they grow.
    uint8_t* copy = nullptr;
    if (p_.arena->AllocTempBuffer(static_cast<uint32_t>(text.size()) + 1, copy, true) != kOk) return kOutOfMemory;
    std::memcpy(copy, text.data(), text.size());
    char* words = reinterpret_cast<char*>(copy);
    TokenList list;
    int32_t shared = 0;
    if (int32_t code = p_.SplitWords(&words, static_cast<int32_t>(text.size()), &shared, 0, list); code != kOk) {
      return code;
    }
    if (list.count == 0) return kViewInvalid;
    char outerSchema[CParseSql::kNameBufferSize];
    std::memcpy(outerSchema, p_.viewSchema, sizeof outerSchema);
    std::memcpy(p_.viewSchema, database, sizeof p_.viewSchema);
    const int32_t withScopeFloor = p_.withScopeFloor;
    p_.withScopeFloor = p_.tableCount;
    ++p_.viewDepth;
    TokenRange range{};
    range.first = 0;
    range.end = list.count;
    range.subquery_kind = kSubqueryPlain;
    bool locking = false;
    const int32_t errorWord = p_.errorWord;
    int32_t code = seams->ParseQueryBlock(p_, list, range, block, locking);
    --p_.viewDepth;
    p_.withScopeFloor = withScopeFloor;
    std::memcpy(p_.viewSchema, outerSchema, sizeof p_.viewSchema);
    p_.errorWord = errorWord;
    if (code == kOk && locking) code = kInvalidForUpdate;
    return code;
  }

  // Whether token k can be an alias; `alias` receives its text.
  bool ReadAlias(int32_t k, char* alias) {
    const char* word = t_.words[k];
    const int32_t n = t_.lengths[k];
    const char q = word[0];
    if (q == '"' || q == '\'' || q == '`') {
      if (n < 3 || word[n - 1] != q) return false;
      const int32_t length = std::min(n - 2, kMaxAliasLength);
      std::memcpy(alias, word + 1, static_cast<size_t>(length));
      alias[length] = '\0';
      return true;
    }
    const KeywordID id = p_.GetWordID(word, n);
    if (id >= 5 && id <= 42) return false;
    const int32_t length = std::min(n, kMaxAliasLength);
    std::memcpy(alias, word, static_cast<size_t>(length));
    alias[length] = '\0';
    return true;
  }

  bool HintsAt(int32_t k) const { return IndexHintAt(t_, k, end_); }

  // `givenAlias` (a view's name) stands when no alias is written.
  int32_t AfterReference(uint32_t refOffset, const char* schema, const char* name, uint8_t kind,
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
      uint32_t block = 0;
      const uint32_t size = static_cast<uint32_t>(t_.lengths[aliasToken]) + 1;
      if (Block(alias, size, block) != kOk) return Fail(kOutOfMemory, aliasToken);
      EditRef(refOffset, [&](TableRef& ref) {
        ref.alias = block;
        ref.alias_size = static_cast<uint8_t>(size);
      });
    } else if (givenAlias != nullptr) {
      const size_t length = std::min<size_t>(std::strlen(givenAlias), kMaxAliasLength);
      std::memcpy(alias, givenAlias, length);
      uint32_t block = 0;
      const auto size = static_cast<uint32_t>(length + 1);
      if (Block(alias, size, block) != kOk) return kOutOfMemory;
      EditRef(refOffset, [&](TableRef& ref) {
        ref.alias = block;
        ref.alias_size = static_cast<uint8_t>(size);
      });
    }
    uint8_t number = 0;
    if (int32_t code = p_.AddFromTableSlot(schema, name, kind, alias, number); code != kOk) {
      return Fail(code, aliasToken >= 0 ? aliasToken : i_ - 1);
    }
    EditRef(refOffset, [&](TableRef& ref) { ref.table_number = number; });
    if (HintsAt(i_)) {
      uint32_t hints = 0;
      if (int32_t code = ParseIndexHints(p_, t_, i_, end_, hints, i_); code != kOk) return code;
      EditRef(refOffset, [&](TableRef& ref) { ref.hints = hints; });
      if (In(i_) && !EndsReference(i_)) return Fail(kInvalidForceIndex, i_);
    } else if (In(i_) && !EndsReference(i_)) {
      return Fail(kSelectTableNameIncorrect, i_);
    }
    return Leaf(kind, number);
  }

  int32_t Leaf(uint8_t kind, uint8_t number) {
    if (number > kMaxJoinTables) return Fail(kPlanTooManyTables, i_ - 1);
    uint32_t offset = 0;
    if (int32_t code = MakeJoinLeaf(*p_.arena, kind, number, offset); code != kOk) return code;
    if (!output_.Push(OperandItem(offset))) return kOutOfMemory;
    previousTable_ = currentTable_;
    currentTable_ = number;
    if (naturalPending_ && latest_ != nullptr) return Natural();
    return kOk;
  }

  // ---- Conditions ----

  // Where a join's condition goes: inner joins into the inner list, outer
  // joins onto their record and into the outer list.
  // An inner join's condition goes into the WHERE; PlaceInnerConditions
  // takes it out again when the tree puts the join on the NULL-supplying
  // side of an outer join.
  int32_t Place(JoinRecord* record, uint32_t condition) {
    if (condition == 0) return kOk;
    record->condition = condition;
    if (record->kind == kJoinInner || record->kind == kJoinStraight) {
      if (!innerList_.Push(record)) return kOutOfMemory;
      return AppendConditionNode(*p_.arena, kOperandIsNode, condition, kConnectiveAnd, r_.inner_conds) == kOk
                 ? kOk
                 : kOutOfMemory;
    }
    return outerList_.Push(static_cast<int32_t>(condition)) ? kOk : kOutOfMemory;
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
    const auto on_null_side = [&nested](const JoinRecord* record) {
      return record->node != 0 && std::find(nested.begin(), nested.end(), record->node) != nested.end();
    };
    bool any = false;
    for (int32_t k = 0; k < innerList_.GetCount() && !any; ++k) {
      any = on_null_side(static_cast<const JoinRecord*>(innerList_.GetAt(k)));
    }
    if (any) r_.inner_conds = 0;
    while (innerList_.GetCount() > 0) {
      auto* record = static_cast<JoinRecord*>(innerList_.GetHead());
      innerList_.Pop();
      if (on_null_side(record)) {
        if (!outerList_.Push(static_cast<int32_t>(record->condition))) return kOutOfMemory;
        continue;
      }
      if (record->node != 0) StoreRecord(RecordAddress(*p_.arena, record->node) + offsetof(JoinNode, condition), uint32_t{0});
      if (any && AppendConditionNode(*p_.arena, kOperandIsNode, record->condition, kConnectiveAnd, r_.inner_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  // The join nodes under the NULL-supplying side of an outer join.
  int32_t NullSupplyingJoins(uint32_t handle, bool inside, uint32_t depth, std::vector<uint32_t>& out) {
    if (depth > 2 * kMaxJoinTables) return kSelectSyntaxError;
    const JoinNode node = LoadRecord<JoinNode>(RecordAddress(*p_.arena, handle));
    if (node.kind != kJoinNodeJoin) return kOk;
    if (inside) out.push_back(handle);
    const bool left_side = inside || node.join_kind == kJoinFull;
    const bool right_side = inside || node.join_kind == kJoinLeft || node.join_kind == kJoinFull;
    if (int32_t code = NullSupplyingJoins(node.left, left_side, depth + 1, out); code != kOk) return code;
    return NullSupplyingJoins(node.right, right_side, depth + 1, out);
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
    if (latest_ == nullptr) return Fail(kNullArgument, i_);
    ExprParseContext context;
    InitExpressionParser(&context);
    StartExpressionState(context.state, *p_.arena, p_, t_);
    TokenRange range{};
    range.first = start;
    range.end = stop;
    const int32_t code = ParseCondition(context, range);
    const uint32_t root = context.root;
    const int32_t position = context.state.error_position;
    FreeExpressionParser(&context);
    if (code != kOk) return Fail(code, position);
    i_ = stop;
    return Place(latest_, root);
  }

  int32_t Using() {
    if (AfterNatural() || !In(i_ + 1) || Id(i_ + 1) != token::kOpenParen) return Fail(kSelectTableNameIncorrect, i_);
    if (latest_ == nullptr) return Fail(kNullArgument, i_);
    uint32_t chain = 0;
    for (i_ += 2;; i_ += 2) {
      char name[CParseSql::kNameBufferSize];
      if (!In(i_) || p_.GetNameToken(t_.words[i_], t_.lengths[i_], name) == 0) {
        return Fail(kSelectTableNameIncorrect, i_);
      }
      uint32_t equality = 0;
      if (int32_t code = MakeColumnEquality(p_, previousTable_, currentTable_, name, equality); code != kOk) {
        return code;
      }
      if (AppendConditionNode(*p_.arena, kOperandIsNode, equality, kConnectiveAnd, chain) != kOk) {
        return kOutOfMemory;
      }
      if (int32_t code = NoteMergedColumn(name); code != kOk) return code;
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
    uint32_t offset = 0;
    if (AllocRecord(*p_.arena, sizeof(MergedColumn) + length + 1, place, offset) != kOk) return kOutOfMemory;
    MergedColumn merged{};
    merged.left_table = previousTable_;
    merged.right_table = currentTable_;
    merged.kept_table = latest_ != nullptr && latest_->kind == kJoinRight ? currentTable_ : previousTable_;
    merged.name_size = static_cast<uint8_t>(length + 1);
    StoreRecord(place, merged);
    std::memcpy(place + sizeof merged, name, length + 1);
    if (mergedLast_ == 0) {
      r_.merged_columns = offset;
    } else {
      uint8_t* last = RecordAddress(*p_.arena, mergedLast_);
      MergedColumn previous = LoadRecord<MergedColumn>(last);
      previous.next = offset;
      StoreRecord(last, previous);
    }
    mergedLast_ = offset;
    return kOk;
  }

  // The equalities of the columns both sides name alike (letter case
  // ignored, as column names are), once the right side is read.
  int32_t Natural() {
    natural_ = false;
    naturalPending_ = false;
    const ObjectInfo* left = previousTable_ == 0 ? nullptr : p_.tableSlots[previousTable_ - 1].object;
    const ObjectInfo* right = p_.tableSlots[currentTable_ - 1].object;
    if (left == nullptr || right == nullptr) return Fail(kUnderDevelopment, i_ - 1);
    uint32_t chain = 0;
    for (uint32_t a = 0; a < left->m_nFieldArraySize; ++a) {
      const char* name = left->m_pFieldInfo[a].m_sFieldName;
      if (name[0] == '\0') continue;
      for (uint32_t b = 0; b < right->m_nFieldArraySize; ++b) {
        if (StrCompareNoCase(name, right->m_pFieldInfo[b].m_sFieldName) != 0) continue;
        uint32_t equality = 0;
        if (int32_t code = MakeColumnEquality(p_, previousTable_, currentTable_, name, equality); code != kOk) {
          return code;
        }
        if (AppendConditionNode(*p_.arena, kOperandIsNode, equality, kConnectiveAnd, chain) != kOk) {
          return kOutOfMemory;
        }
        if (int32_t code = NoteMergedColumn(name); code != kOk) return code;
        break;
      }
    }
    return Place(latest_, chain);
  }

  // ---- The tree ----

  int32_t NewJoin(uint8_t kind, uint32_t condition, uint32_t left, uint32_t right, uint32_t& offset) {
    return MakeJoinNode(*p_.arena, kind, condition, left, right, offset);
  }

  int32_t Fold() {
    CPointerStack operands;
    while (output_.GetCount() > 0) {
      void* item = output_.GetHead();
      output_.Pop();
      if (IsOperandItem(item)) {
        if (!operands.Push(item)) return kOutOfMemory;
        continue;
      }
      const auto* record = static_cast<JoinRecord*>(item);
      if (operands.Count() < 2) return Fail(kSelectSyntaxError, end_ - 1);
      const uint32_t right = ItemNode(operands.Pop());
      const uint32_t left = ItemNode(operands.Pop());
      uint32_t node = 0;
      if (int32_t code = NewJoin(record->kind, record->condition, left, right, node); code != kOk) {
        return Fail(code, end_ - 1);
      }
      const_cast<JoinRecord*>(record)->node = node;
      if (!operands.Push(OperandItem(node))) return kOutOfMemory;
    }
    // Groups separated by commas are joined as inner joins, in written order.
    uint32_t root = 0;
    for (int32_t k = 0; k < operands.Count(); ++k) {
      const uint32_t node = ItemNode(operands.GetAt(k));
      if (root == 0) {
        root = node;
        continue;
      }
      if (int32_t code = NewJoin(kJoinInner, 0, root, node, root); code != kOk) return Fail(code, end_ - 1);
    }
    r_.join_root = root;
    if (root != 0 && !outer_) RecordAddress(*p_.arena, root)[offsetof(JoinNode, straight)] = 1;
    return kOk;
  }

  int32_t Finish() {
    if (int32_t code = PlaceInnerConditions(); code != kOk) return code;
    if (outerList_.GetCount() == 1) {
      r_.outer_conds = static_cast<uint32_t>(outerList_.GetHead());
      return kOk;
    }
    while (outerList_.GetCount() > 0) {
      const auto condition = static_cast<uint32_t>(outerList_.GetHead());
      outerList_.Pop();
      if (AppendConditionNode(*p_.arena, kOperandIsNode, condition, kConnectiveAnd, r_.outer_conds) != kOk) {
        return kOutOfMemory;
      }
    }
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  int32_t first_;
  int32_t end_;
  uint8_t forced_;
  FromListResult& r_;
  int32_t i_ = 0;
  CPointerQueue output_;
  CPointerStack ops_;
  CIntQueue outerList_;
  CPointerQueue innerList_;  // inner joins with a condition, in the order written
  JoinRecord* latest_ = nullptr;
  uint32_t lastRef_ = 0;
  int32_t groups_ = 0;
  bool natural_ = false;
  bool naturalPending_ = false;
  bool outer_ = false;
  bool straight_ = false;
  uint32_t mergedLast_ = 0;
  uint8_t previousTable_ = 0;
  uint8_t currentTable_ = 0;
};

}  // namespace

int32_t ParseFromList(CParseSql& parser, TokenList& tokens, const TokenRange& range, uint8_t forcedKind,
                      FromListResult& result) {
  if (parser.arena == nullptr) return kNullArgument;
  FromParser from(parser, tokens, range, forcedKind, result);
  return from.Run();
}

int32_t MakeColumnEquality(CParseSql& parser, uint8_t left, uint8_t right, const char* column,
                           uint32_t& condition) {
  CServiceBson& arena = *parser.arena;
  const auto length = static_cast<uint32_t>(std::strlen(column));
  uint32_t trees[2] = {};
  const uint8_t tables[2] = {left, right};
  for (int side = 0; side < 2; ++side) {
    uint8_t* place = nullptr;
    uint32_t operand = 0;
    if (AllocRecord(arena, sizeof(OperandRecord) + length + 1, place, operand) != kOk) return kOutOfMemory;
    OperandRecord head{};
    head.kind = static_cast<uint8_t>(OperandKind::kColumn);
    head.table_number = tables[side];
    head.length = static_cast<int32_t>(length + 1);
    StoreRecord(place, head);
    std::memcpy(place + sizeof head, column, length + 1);
    ExprNodeRecord node{};
    node.left_kind = kOperandIsValue;
    node.right_kind = kNoRightOperand;
    node.left = operand;
    if (AllocRecord(arena, sizeof node, place, trees[side]) != kOk) return kOutOfMemory;
    StoreRecord(place, node);
  }
  ConditionPredicate predicate{};
  predicate.code = kOpEquals;
  predicate.left_class = 1;
  predicate.right_class = 1;
  predicate.outer_side = 1;
  predicate.left = trees[0];
  predicate.right = trees[1];
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocRecord(arena, sizeof predicate, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, predicate);
  CondNodeRecord node{0, kNoRightOperand, 0, 0, offset, 0};
  if (AllocRecord(arena, sizeof node, place, condition) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

}  // namespace trelun
