/*
 * Answers whether a table exists by looking its name up in the dictionary under the database's
 * number.
 */
#include "server/protocol/mysql/dictionary_table_catalog.h"

#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun::mysql {

bool DictionaryTableCatalog::TableExists(uint8_t database_number, const char* name) const {
  return dictionary_.FindObject(name, database_number) != nullptr;
}

}  // namespace trelun::mysql
