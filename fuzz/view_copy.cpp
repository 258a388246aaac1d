// A stored view read where a query names it: the view's stored text and
// column names come from the input, and the FROM-list parser puts the
// view's query, parsed from that text through the real query parsers, in
// the view's place. A second view reads the first, so a view inside a view
// is copied too.
// Input: a byte (bits 0-2: the stored column count; bit 3: the query names
// the outer view), a byte with the SELECT's offset in the text, then the
// stored text, FF FE, and the column names separated by spaces.
//
// Invariants:
//  - the parse returns, whatever the stored bytes (no crash, no read outside
//    the text, the arena or the token list under the sanitizers);
//  - no view level is left open, and no expression nesting;
//  - the table count stays within the slots, and a join tree that is built
//    resolves inside the arena.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog_base/field_info.h"
#include "core/common/result_codes.h"
#include "core/session/from_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/from_list.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/slot_seams.h"
#include "server/sql/front/table_slots.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/join_tree_check.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

constexpr size_t kLargestInput = 0x4000;
constexpr uint8_t kDatabase = 3;

// A view as the dictionary holds it once loaded: its text, where its
// SELECT starts, and its columns.
struct StoredView {
  StoredView(std::string_view name, std::string_view text, uint16_t select_offset,
             const std::vector<std::string>& columns) {
    object = NewObjectInfo();
    if (object == nullptr) return;
    object->m_nObjectType = static_cast<uint8_t>(ObjectKind::View);
    object->m_nDatabaseNo = kDatabase;
    std::memcpy(object->m_sObjectName, name.data(), std::min(name.size(), sizeof object->m_sObjectName - 1));
    const uint16_t offset = select_offset <= text.size() ? select_offset : 0;
    object->m_pView = NewViewDefinition(text, offset, static_cast<uint32_t>(text.size() - offset), kDatabase);
    object->m_nFieldNum = static_cast<uint8_t>(columns.size());
    object->m_nFieldArraySize = static_cast<uint8_t>(columns.size() + 1);
    object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(columns.size() + 1, sizeof(FieldInfo)));
    for (size_t k = 0; object->m_pFieldInfo != nullptr && k < columns.size(); ++k) {
      FieldInfo& field = object->m_pFieldInfo[k];
      field.m_nFieldNo = static_cast<uint8_t>(k + 1);
      std::memcpy(field.m_sFieldName, columns[k].data(), std::min(columns[k].size(), sizeof field.m_sFieldName));
    }
  }
  ~StoredView() { FreeObjectInfo(object); }
  StoredView(const StoredView&) = delete;
  StoredView& operator=(const StoredView&) = delete;

  ObjectInfo* object = nullptr;
};

// Finds the two views by name; every other name is no table.
class Views final : public TableObjectLookup {
 public:
  Views(ObjectInfo* inner, ObjectInfo* outer) : inner_(inner), outer_(outer) {}
  int32_t Find(const char*, const char* name, uint8_t, ObjectInfo*& object) const override {
    object = std::strcmp(name, "v") == 0 ? inner_ : std::strcmp(name, "w") == 0 ? outer_ : nullptr;
    return object != nullptr ? 0 : kTableNotFound;
  }
  bool DatabaseName(uint8_t number, char* out) const override {
    if (number != kDatabase) return false;
    std::memcpy(out, "d", 2);
    return true;
  }

 private:
  ObjectInfo* inner_;
  ObjectInfo* outer_;
};

std::vector<std::string> ColumnNames(std::string_view list, size_t count) {
  std::vector<std::string> names;
  while (names.size() < count) {
    const size_t space = list.find(' ');
    names.emplace_back(list.substr(0, space));
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
  return names;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > kLargestInput) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const uint8_t select_offset = input.Byte();
  const std::string_view text = input.Part();
  const std::vector<std::string> columns = ColumnNames(input.Rest(), flags & 7);
  StoredView inner("v", text, select_offset, columns);
  StoredView outer("w", "CREATE VIEW w AS SELECT * FROM v", 17, columns);
  if (inner.object == nullptr || outer.object == nullptr) return 0;
  Views views(inner.object, outer.object);

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  SlotSeams queries(parser, nullptr);
  parser.arena = &arena;
  parser.expressionSeams = &queries;
  parser.tableObjects = &views;
  parser.databaseNumber = kDatabase;
  parser.queryDepth = 1;
  parser.queryBlockAtDepth[1] = 1;
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  if (AllocRecord(arena, 88, head, head_offset) != 0) return 0;

  char reference[] = "v, w";
  char* words = reference;
  const int32_t length = (flags & 8) != 0 ? 4 : 1;
  int32_t shared = 1;
  TokenList list;
  if (parser.SplitWords(&words, length, &shared, 0, list) != 0) return 0;
  TokenRange range{};
  range.end = list.count;
  FromListResult result;
  if (ParseFromList(parser, list, range, 0, result) == 0 && result.join_root != 0) {
    fuzz::CheckJoinTree(arena, result.join_root);
  }
  FUZZ_CHECK(parser.viewDepth == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(parser.expressionDepth == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(parser.tableCount <= ServerSqlParser::kMaxTableSlots);
  return 0;
}
