// V$SCHEMATA (SHOW DATABASES): one row per name of the dictionary's name
// list that the session's account may see.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/views/catalog_views.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {

namespace {
constexpr std::string_view kMysqlDatabaseName = "mysql";
}  // namespace

int32_t FillSchemataView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 6) return kInvalidDataType;
  if (context.dictionary == nullptr) return kNullArgument;
  const ViewRights rights(context.session, context.accounts);
  if (!rights.known()) return kAccessDenied;
  EpochGuard epoch;
  int32_t code = kOk;
  for (const DatabaseNameNode* node = context.dictionary->FirstDatabaseName(); node != nullptr && code == kOk;
       node = node->m_pNext.load(std::memory_order_acquire)) {
    const DatabaseInfo* database = node->m_pDatabase;
    if (database == nullptr || !rights.SeesDatabase(database->m_nDatabaseNo)) continue;
    // Database 0 answers to each of its names: its own shows as it was
    // written, the second as "mysql" (the list holds upper-case keys, and
    // a client that matches the names it is shown must find them again).
    SchemaText name;
    name.SetName(*database);
    const std::string_view key = ReadTextField(node->m_sName, kDatabaseNameSize);
    if (database->m_nDatabaseNo == 0 && !EqualsNoCase(key, name.view())) name.Set(kMysqlDatabaseName);
    SetViewText(row.cells[0], "def");
    SetViewText(row.cells[1], name.view());
    GetCharsetName(database->m_nCharset, row.cells[2]);
    GetCollationName(database->m_nCollation, row.cells[3]);
    code = OfferViewRow(scan, row);
  }
  return code;
}

}  // namespace trelun
