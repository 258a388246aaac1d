#include "server/sql/front/from_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/catalog_base/field_info.h"
#include "core/common/result_codes.h"
#include "core/session/from_list_reader.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/view_reference.h"

namespace trelun {
namespace {

// The server's side of the shared FROM reader: names resolved against the
// dictionary (WITH queries in scope, views read in place, a view's own
// database), derived tables through the query-block seam, and NATURAL
// joins over the tables' columns.
class ServerFromHost : public ServerClauseHost {
 public:
  ServerFromHost(ServerSqlParser& parser, TokenList& tokens) : ServerClauseHost(parser, tokens) {}

  CBaseBson& Document() { return *p_.arena; }
  KeywordID WordId(const char* word, size_t length) const {
    return p_.GetWordID(word, static_cast<int32_t>(length));
  }
  [[nodiscard]] int32_t StoreText(const char* text, uint32_t size, uint32_t& handle) {
    uint8_t* place = nullptr;
    if (AllocRecord(*p_.arena, size, place, handle) != kOk) return kOutOfMemory;
    std::memcpy(place, text, std::min<size_t>(std::strlen(text), size - 1));
    return kOk;
  }
  uint32_t TableCount() const { return static_cast<uint32_t>(p_.tableCount); }
  [[nodiscard]] int32_t AddTable(const char* schema, const char* name, uint8_t kind, const char* alias,
                                 uint8_t& number) {
    // A derived table is named by its alias alone (a view's by its name).
    // The query of a view kept from before this rule still reads.
    if (kind == kTableRefDerived && (alias == nullptr || alias[0] == '\0') && !p_.generatedText &&
        p_.viewDepth == 0) {
      return kDerivedTableWithoutAlias;
    }
    return p_.AddFromTableSlot(schema, name, kind, alias, number);
  }

  [[nodiscard]] int32_t JoinCondition(int32_t first, int32_t end, uint32_t& root) { return Condition(first, end, root); }

  [[nodiscard]] int32_t Derived(int32_t open, int32_t close, uint32_t& block, bool& locking) {
    ExpressionSeams* seams = p_.expressionSeams;
    if (seams == nullptr) return w_.Fail(kUnderDevelopment, open + 1);
    TokenRange sub{};
    sub.first = open + 1;
    sub.end = close;
    sub.subquery_kind = kSubqueryPlain;
    return seams->ParseQueryBlock(p_, t_, sub, block, locking);
  }

  // A name of a WITH query in scope reads that query; inside a view's
  // query a name without database is one of the view's.
  void QualifyName(char* schema, bool schemaWritten, const char* name, uint8_t& kind) const {
    if (!schemaWritten && NamesWithQuery(p_, name)) {
      kind = kTableRefWith;
      return;
    }
    if (!schemaWritten && p_.viewSchema[0] != '\0')
      std::memcpy(schema, p_.viewSchema, ServerSqlParser::kNameBufferSize);
  }

  struct View {
    const ObjectInfo* object;
    uint32_t usage;
    char database[ServerSqlParser::kNameBufferSize];
    char name[kObjectNameSize + 1];
  };

  // The view `schema`.`name` names, if any: its ViewReference is made and
  // the database its query's names are read in found.
  [[nodiscard]] int32_t FindView(const char* schema, const char* name, int32_t nameToken, View& view, bool& found) {
    ObjectInfo* object = nullptr;
    found = p_.LookupTableObject(name, object, schema) == kOk && IsView(object);
    if (!found) return kOk;
    view.object = object;
    std::memcpy(view.name, object->m_sObjectName, strnlen(object->m_sObjectName, kObjectNameSize));
    if (p_.tableObjects == nullptr || !p_.tableObjects->DatabaseName(object->m_nDatabaseNo, view.database)) {
      return w_.Fail(kNullArgument, nameToken);
    }
    if (int32_t code = ViewUsage(*object, view.database, view.name, view.usage); code != kOk) return code;
    const bool named = p_.tableObjects->DatabaseName(object->m_pView->m_nQueryDatabase, view.database);
    if (!named || p_.viewDepth >= kMostNestedViews) return ViewFailure(nameToken, view.usage);
    return kOk;
  }

  // The view's query, parsed from its stored text in the view's database,
  // as the derived table of TableRef `ref`.
  [[nodiscard]] int32_t ViewQuery(View& view, int32_t nameToken, uint32_t ref, const char*& alias) {
    uint32_t block = 0;
    if (int32_t code = ParseViewQuery(*view.object, view.database, block); code != kOk) {
      // What is not built yet is said as such, not as the view's fault.
      return code == kOutOfMemory || code == kUnderDevelopment ? code : ViewFailure(nameToken, view.usage);
    }
    Edit<TableRef>(ref, [&](TableRef& r) {
      r.kind = kTableRefDerived;
      r.name = block;
      r.schema = view.usage;
      r.reserved8[kViewReferenceFlag] = 1;
    });
    alias = view.name;
    return kOk;
  }

  bool ReadsNatural() const { return true; }

  // The columns both tables name alike (letter case ignored, as column
  // names are), in the left table's order.
  template <typename Each>
  [[nodiscard]] int32_t CommonColumns(uint8_t leftTable, uint8_t rightTable, Each each) const {
    const ObjectInfo* left = leftTable == 0 ? nullptr : p_.tableSlots[leftTable - 1].object;
    const ObjectInfo* right = rightTable == 0 ? nullptr : p_.tableSlots[rightTable - 1].object;
    if (left == nullptr || right == nullptr) return kUnderDevelopment;
    for (uint32_t a = 0; a < left->m_nFieldArraySize; ++a) {
      const char* name = left->m_pFieldInfo[a].m_sFieldName;
      if (name[0] == '\0') continue;
      for (uint32_t b = 0; b < right->m_nFieldArraySize; ++b) {
        if (StrCompareNoCase(name, right->m_pFieldInfo[b].m_sFieldName) != 0) continue;
        each(name);
        break;
      }
    }
    return kOk;
  }

 private:
  static bool IsView(const ObjectInfo* object) {
    return object != nullptr && object->m_nObjectType == static_cast<uint8_t>(ObjectKind::View) &&
           object->m_pView != nullptr;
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
    return w_.Fail(kViewInvalid, nameToken);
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
    char outerSchema[ServerSqlParser::kNameBufferSize];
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

};

}  // namespace

int32_t ParseFromList(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range, uint8_t forcedKind,
                      FromListResult& result) {
  if (parser.arena == nullptr) return kNullArgument;
  ServerFromHost host(parser, tokens);
  return FromListReader<ServerFromHost>(host, range.first, range.end, forcedKind, result).Run();
}

}  // namespace trelun
