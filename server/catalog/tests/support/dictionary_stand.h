#pragma once
// A dictionary with the built-in databases 0 (alias MYSQL), 1, 2 and 5, and
// DUAL and V$SESSION in database 5. It owns every object it makes and frees
// them, and whatever was queued, when it ends.
#include <cstring>
#include <memory>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun::testing {

// Copies a text into a NUL-padded name field; a full field has no NUL.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N));
}

inline DatabaseRecord MakeDatabaseRecord(const char* name, uint8_t number) {
  DatabaseRecord record{};
  CopyField(record.name, name);
  record.number = number;
  record.charset = 33;
  record.collation = 33;
  return record;
}

class DictionaryStand {
 public:
  DictionaryStand() {
    EXPECT_EQ(dictionary.InitIdMaps(8, 8, 8, 8, 8), 0);
    AddDatabase("Trelun", 0);
    AddDatabase("information_schema", 1);
    AddDatabase("perf", 2);
    AddDatabase("Sys", 5);
    EXPECT_EQ(dictionary.AddDatabaseAlias("mysql", dictionary.GetDatabase(0)), 0);
    EXPECT_EQ(dictionary.RegisterObject(MakeObject(0, ObjectKind::SystemView, "DUAL", 5)), 0);
    EXPECT_EQ(dictionary.RegisterObject(MakeObject(-9, ObjectKind::SystemView, "V$SESSION", 5)), 0);
  }

  ~DictionaryStand() {
    while (void* database = dictionary.TakeDeferred(DeferQueue::kDatabases)) {
      CDictionaryManage::FreeDatabaseInfo(static_cast<DatabaseInfo*>(database));
    }
    for (ObjectInfo* object : objects_) FreeObjectInfo(object);
  }

  void AddDatabase(const char* name, uint8_t number) {
    EXPECT_EQ(dictionary.AddDatabase(MakeDatabaseRecord(name, number), 0), 0) << name;
  }

  // An unregistered object that the stand frees at the end.
  ObjectInfo* MakeObject(int32_t id, ObjectKind kind, const char* name, uint8_t database_no) {
    ObjectInfo* object = NewObjectInfo();
    object->m_nObjectID = id;
    object->m_nObjectType = static_cast<uint8_t>(kind);
    CopyField(object->m_sObjectName, name);
    object->m_nDatabaseNo = database_no;
    objects_.push_back(object);
    return object;
  }

  ObjectInfo* Register(int32_t id, ObjectKind kind, const char* name, uint8_t database_no) {
    ObjectInfo* object = MakeObject(id, kind, name, database_no);
    EXPECT_EQ(dictionary.RegisterObject(object), 0) << name;
    return object;
  }

  CDictionaryManage dictionary;

 private:
  std::vector<ObjectInfo*> objects_;
};

}  // namespace trelun::testing
