#include "server/catalog/views/schema_walk.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

void SchemaText::Set(std::string_view name) {
  const size_t length = std::min(name.size(), sizeof text - 1);
  std::memcpy(text, name.data(), length);
  text[length] = '\0';
}

namespace {

// The session's current database, named as the session selected it.
int32_t ChooseCurrent(const SessionInfo& session, SchemaChoice& choice) {
  const DatabaseInfo* database = session.database.load(std::memory_order_acquire);
  if (database == nullptr) return kNoDatabaseSelected;
  const char* name = session.database_name[0] != '\0' ? session.database_name : database->m_sDatabaseName;
  const size_t limit = session.database_name[0] != '\0' ? kSessionDatabaseNameBytes : kDatabaseNameSize;
  choice.kind = SchemaChoiceKind::kCurrent;
  choice.database = database;
  choice.schema.Set(ReadTextField(name, limit));
  return kOk;
}

// The database an equality's text names, shown as written.
void ChooseNamed(const CDictionaryManage& dictionary, const ValueCell& value, SchemaChoice& choice) {
  // A text cell's length counts its terminating zero.
  const std::string_view name(value.Text(), value.length > 0 ? strnlen(value.Text(), value.length - 1) : 0);
  // An empty name would stand for the current database: it names none.
  if (name.empty() || name.size() > kDatabaseNameSize) return;
  choice.schema.Set(name);
  choice.database = dictionary.FindDatabase(choice.schema.text);
  if (choice.database != nullptr) choice.kind = SchemaChoiceKind::kNamed;
}

}  // namespace

int32_t ChooseSchemas(SystemViewContext& context, SystemViewScan& scan, int32_t column, SchemaChoice& choice) {
  choice = SchemaChoice{};
  if (context.session == nullptr || context.dictionary == nullptr) return kNullArgument;
  ValueCell value{};
  bool found = false;
  int32_t code = scan.FindEqualValue(column, value, found);
  if (code == kOk) {
    if (found && value.type == ValueType::Varchar && value.Text() != nullptr) {
      ChooseNamed(*context.dictionary, value, choice);
    } else if (!found && scan.ReferencesColumn(column)) {
      choice.kind = SchemaChoiceKind::kEvery;
    } else {
      // No equality on the column, or one whose value is no text.
      code = ChooseCurrent(*context.session, choice);
    }
  }
  value.Clear();
  return code;
}

}  // namespace trelun
