#pragma once
// The databases a view keyed by a SCHEMA column lists: the one an equality
// on that column names through a chain of ANDs (shown as written), every
// database when the column is otherwise named in the condition (under OR,
// XOR or NOT, where narrowing would lose rows; the row check decides), and
// else the session's current database.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {

// A database name with its terminating zero, kept for the cells of a walk.
struct SchemaText {
  char text[kDatabaseNameSize + 1] = {};
  std::string_view view() const { return text; }
  void Set(std::string_view name);
  void SetName(const DatabaseInfo& database) { Set(ReadTextField(database.m_sDatabaseName, kDatabaseNameSize)); }
};

// Calls `visit(database, schema)` for each database to list, `schema` its
// SCHEMA text; stops at the first code that is not kOk. kNullArgument
// without a session or dictionary, kNoDatabaseSelected when the current
// database is wanted and none is selected; an equality naming no database
// lists nothing.
template <typename Visit>
[[nodiscard]] int32_t WalkSchemas(SystemViewContext& context, SystemViewScan& scan, int32_t column, Visit&& visit);

// The pieces of the walk, for the template.
enum class SchemaChoiceKind : uint8_t { kNamed, kEvery, kCurrent, kNone };
struct SchemaChoice {
  SchemaChoiceKind kind = SchemaChoiceKind::kNone;
  const DatabaseInfo* database = nullptr;  // kNamed and kCurrent
  SchemaText schema;                       // kNamed and kCurrent
};
[[nodiscard]] int32_t ChooseSchemas(SystemViewContext& context, SystemViewScan& scan, int32_t column,
                                    SchemaChoice& choice);

// Calls `visit(database, schema)` for each database in slot order, `schema`
// its name; stops at the first code that is not 0.
template <typename Visit>
[[nodiscard]] int32_t WalkEveryDatabase(const CDictionaryManage& dictionary, Visit&& visit) {
  int32_t code = 0;
  for (int n = 0; n < kDatabaseSlots && code == 0; ++n) {
    const DatabaseInfo* database = dictionary.GetDatabase(static_cast<uint8_t>(n));
    if (database == nullptr) continue;
    SchemaText schema;
    schema.SetName(*database);
    code = visit(*database, schema);
  }
  return code;
}

template <typename Visit>
int32_t WalkSchemas(SystemViewContext& context, SystemViewScan& scan, int32_t column, Visit&& visit) {
  SchemaChoice choice;
  const int32_t code = ChooseSchemas(context, scan, column, choice);
  if (code != 0 || choice.kind == SchemaChoiceKind::kNone) return code;
  if (choice.kind != SchemaChoiceKind::kEvery) return visit(*choice.database, choice.schema);
  return WalkEveryDatabase(*context.dictionary, visit);
}

}  // namespace trelun
