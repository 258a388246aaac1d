#pragma once
// The dictionary as the system manager's system data load drives it: the
// start-up load of the catalogue records, then, once the data files are
// open, the check of every table and index against them, the built-in
// objects and the second names of the built-in views.
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/system/system_seams.h"

namespace trelun {

class SystemDataDictionary final : public DictionarySeam {
 public:
  // `files` answers which open file holds an object; `upgrade` stamps the
  // upgrade of stored expressions of older files (null: none).
  SystemDataDictionary(CDictionaryManage& dictionary, CatalogFileTable& files, UpgradeTransaction* upgrade)
      : dictionary_(dictionary), files_(files), upgrade_(upgrade) {}

  void Clear() override { dictionary_.ClearDictionary(); }
  [[nodiscard]] int32_t Load(const SystemFileImage& image, CMapSimple* block_map) override {
    return dictionary_.LoadDictionary(image, block_map, upgrade_);
  }
  [[nodiscard]] int32_t CheckAndDefine() override {
    dictionary_.CheckValid(files_);
    if (int32_t rc = CreateSystemObjects(dictionary_); rc != 0) return rc;
    RegisterViewAliases(dictionary_);
    return 0;
  }
  DatabaseInfo* FindDatabase(const char* name, uint8_t* number) override {
    // An empty name would stand for the calling thread's current database.
    DatabaseInfo* database = name != nullptr && name[0] != '\0' ? dictionary_.FindDatabase(name) : nullptr;
    *number = database != nullptr ? database->m_nDatabaseNo : 0;
    return database;
  }

 private:
  CDictionaryManage& dictionary_;
  CatalogFileTable& files_;
  UpgradeTransaction* upgrade_;
};

}  // namespace trelun
