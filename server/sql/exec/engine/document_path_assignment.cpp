/*
 * Turns an assignment to a path into an assignment of the whole document: the path record becomes
 * text, the row's document is parsed, the value is written into it as JSON, and the resulting text
 * replaces the value. Temporary buffers and the result come from the caller's pool.
 */
#include "server/sql/exec/engine/document_path_assignment.h"

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/json/json_edit.h"
#include "core/session/ddl_records.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/table_definition.h"
#include "server/sql/exec/engine/path_record_text.h"
#include "server/sql/functions/json_arguments.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_reader.h"

namespace trelun {
namespace {

constexpr char kEmptyDocument[] = "{}";

}  // namespace

// A single step with neither key nor subscript stands for the whole document and gives false; a
// second step is enough for true. The step is copied out with memcpy, so the arena bytes need no
// alignment.
bool NamesPlaceInDocument(const CBaseBson& arena, uint32_t path) {
  const uint8_t* head = ArenaBytes(arena, path, sizeof(IndexPathHead) + sizeof(IndexPathStep));
  if (head == nullptr || head[0] == 0) return false;
  IndexPathStep first;
  std::memcpy(&first, head + sizeof(IndexPathHead), sizeof first);
  return head[0] > 1 || first.key_length != 0 || first.has_subscript != 0;
}

int32_t SetValueInRowDocument(const CBaseBson& arena, uint32_t path, const ObjectInfo& table, RecordView current,
                              const ValueCell* assigned, CTrelunBufferPool& pool, ValueCell& value) {
  std::string path_text;
  if (const int32_t code = PathRecordText(arena, path, false, &path_text); code != kOk) return code;
  ValueCell stored{};
  // The earlier assignment wins over the stored row, so two SET items on different paths of one
  // document both take effect. With neither at hand, stored stays without a value and the edit
  // starts from the empty object.
  if (assigned != nullptr) {
    if (const int32_t code = StoredJsonValueText(*assigned, stored, pool); code != kOk) return code;
  } else if (current.bytes != nullptr) {
    if (const int32_t code = GetJsonFieldText(ColumnsOfObject(table), current, kExtraJsonColumn, stored, pool);
        code != kOk) {
      return code;
    }
  }
  const bool has_document = stored.type != ValueType::Null && stored.type != ValueType::None;
  const std::string_view text = has_document ? TextBeforeNul(stored) : std::string_view(kEmptyDocument);
  CMysqlJson document(pool);
  if (const int32_t code = ParseJsonText(text, false, document); code != kOk) return code;
  JsonPathStep* steps = nullptr;
  if (const int32_t code = document.CTrelunJson::ParsePath(path_text.data(), static_cast<int32_t>(path_text.size()),
                                                           &steps);
      code != kOk) {
    return code;
  }
  JsonTextBuffer json_value(pool);
  AppendJsonValue(pool, value, json_value);
  JsonTextBuffer edited(pool);
  bool changed = false;
  EditJsonAtPath(document, steps, {json_value.Data(), static_cast<size_t>(json_value.Length())},
                 JsonEditMode::kSet, edited, &changed);
  // The append and the edit return no code here; a failed allocation shows only in the buffers'
  // state, so both are checked before the text is used.
  if (!json_value.Good() || !edited.Good()) return kOutOfMemory;
  const char* result = changed ? edited.Finish() : document.Text();
  const int32_t length = changed ? edited.Length() : document.Length();
  if (result == nullptr) return kOutOfMemory;
  // The value is replaced last, because its old content had to be written out as JSON first.
  ReplaceValue(value, BytesCell(ValueType::Varchar, result, static_cast<uint32_t>(length)));
  return kOk;
}

}  // namespace trelun
