/*
 * Lets code that knows only the TableCatalog interface ask the dictionary for tables.
 */
#pragma once
// COM_FIELD_LIST's tables from the dictionary.
#include "server/protocol/mysql/statement_engine.h"

namespace trelun {
class CDictionaryManage;
}

namespace trelun::mysql {

class DictionaryTableCatalog : public TableCatalog {
 public:
  explicit DictionaryTableCatalog(const CDictionaryManage& dictionary) : dictionary_(dictionary) {}
  bool TableExists(uint8_t database_number, const char* name) const override;

 private:
  // Held by reference and not owned: the dictionary must outlive this object.
  const CDictionaryManage& dictionary_;
};

}  // namespace trelun::mysql
