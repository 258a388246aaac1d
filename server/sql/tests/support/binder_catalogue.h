#pragma once
// A small catalogue for binding statements in tests, benchmarks and fuzz
// targets: database 0 "Trelun" (alias MYSQL), 5 "Sys" with the
// derived-table object (-29), 6 "shop" and 7 "other", and their tables:
//
//   Sys.DUAL (id 1, kind 0)   a system object
//   shop.t  (id 100, kind 7)  columns a, b, c; displayed c, a, b when
//                              `reordered` is set, else in order
//   shop.u  (id 101, kind 1)  columns x, y
//   shop.v  (id 102, kind 6)  the view SELECT a FROM t
//   other.w (id 103, kind 7)  column p
//   shop.g  (id 104, kind 2)  graph node with relation companion (id 105)
//   shop.k  (id 106, kind 7)  id INT primary key, name VARCHAR, price
//                              DECIMAL, ratio DOUBLE, born DATE, doc BLOB
//
// It owns every object and frees them when it ends.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"

namespace trelun::testing {

inline constexpr uint8_t kShop = 6;
inline constexpr uint8_t kOther = 7;
inline constexpr int32_t kTableT = 100;
inline constexpr int32_t kTableU = 101;
inline constexpr int32_t kViewV = 102;
inline constexpr int32_t kTableW = 103;
inline constexpr int32_t kGraphG = 104;
inline constexpr int32_t kTableK = 106;

class BinderCatalogue {
 public:
  static constexpr char kViewText[] = "SELECT a FROM t";

  explicit BinderCatalogue(bool reordered = false) {
    ok_ = dictionary.InitIdMaps(16, 8, 8, 8, 8) == 0;
    AddDatabase("Trelun", 0);
    AddDatabase("Sys", 5);
    AddDatabase("shop", kShop);
    AddDatabase("other", kOther);
    ok_ = ok_ && dictionary.AddDatabaseAlias("mysql", dictionary.GetDatabase(0)) == 0;
    Register(Make(-29, 6, "TEMPVIEW", 5, {}));
    Register(Make(1, 0, "DUAL", 5, {"DUMMY"}));
    ObjectInfo* t = Make(kTableT, 7, "t", kShop, {"a", "b", "c"});
    if (reordered) {
      t->m_pFieldInfo[0].m_nPosition = 2;
      t->m_pFieldInfo[1].m_nPosition = 3;
      t->m_pFieldInfo[2].m_nPosition = 1;
    }
    Stored(t);
    Register(t);
    Register(Stored(Make(kTableU, 1, "u", kShop, {"x", "y"})));
    ObjectInfo* v = Make(kViewV, 6, "v", kShop, {"a"});
    v->m_pView = NewViewDefinition(kViewText, 0, sizeof kViewText - 1, kShop);
    ok_ = ok_ && v->m_pView != nullptr;
    Register(v);
    Register(Stored(Make(kTableW, 7, "w", kOther, {"p"})));
    ObjectInfo* g = Make(kGraphG, 2, "g", kShop, {"n"});
    g->m_pCompanion = Make(kGraphG + 1, 3, "g", kShop, {"e"});
    Register(g);
    ObjectInfo* k = Make(kTableK, 7, "k", kShop, {"id", "name", "price", "ratio", "born", "doc"});
    const ValueType types[] = {ValueType::Int,    ValueType::Varchar, ValueType::Decimal,
                               ValueType::Double, ValueType::Date,    ValueType::Blob};
    for (uint8_t i = 0; i < std::size(types); ++i) {
      k->m_pFieldInfo[i].m_nValueType = static_cast<uint8_t>(types[i]);
      k->m_pFieldInfo[i].m_bNullable = i == 0 ? 0 : 1;
    }
    k->m_pFieldInfo[0].m_bPrimaryKey = 1;
    Register(Stored(k));
  }

  ~BinderCatalogue() {
    while (void* database = dictionary.TakeDeferred(DeferQueue::kDatabases)) {
      CDictionaryManage::FreeDatabaseInfo(static_cast<DatabaseInfo*>(database));
    }
    for (ObjectInfo* object : objects_) {
      FreeViewDefinition(object->m_pView);
      object->m_pView = nullptr;
      object->m_pObjectManage = nullptr;
      object->m_pCompanion = nullptr;
      FreeObjectInfo(object);
    }
  }
  BinderCatalogue(const BinderCatalogue&) = delete;
  BinderCatalogue& operator=(const BinderCatalogue&) = delete;

  bool ok() const { return ok_; }
  // A further table of `database` with INT columns, kept and freed like
  // the others; registered once the caller has shaped it (Register).
  ObjectInfo* MakeTable(int32_t id, uint8_t kind, const char* name, uint8_t database,
                        std::initializer_list<const char*> columns) {
    return Stored(Make(id, kind, name, database, columns));
  }
  void Register(ObjectInfo* object) { ok_ = ok_ && dictionary.RegisterObject(object) == 0; }
  ObjectInfo* Find(int32_t id) const { return dictionary.FindObjectByID(id); }

  CDictionaryManage dictionary;

 private:
  void AddDatabase(const char* name, uint8_t number) {
    DatabaseRecord record{};
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.number = number;
    record.charset = 33;
    record.collation = 33;
    ok_ = ok_ && dictionary.AddDatabase(record, 0) == 0;
  }

  ObjectInfo* Make(int32_t id, uint8_t kind, const char* name, uint8_t database,
                   std::initializer_list<const char*> columns) {
    ObjectInfo* object = NewObjectInfo();
    object->m_nObjectID = id;
    object->m_nObjectType = kind;
    std::strncpy(object->m_sObjectName, name, sizeof object->m_sObjectName - 1);
    object->m_nDatabaseNo = database;
    const auto n = static_cast<uint8_t>(columns.size());
    object->m_nFieldNum = n;
    object->m_nFieldArraySize = static_cast<uint8_t>(n + 1);
    object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(n + 1u, sizeof(FieldInfo)));
    uint8_t k = 0;
    for (const char* column : columns) {
      FieldInfo& field = object->m_pFieldInfo[k];
      field.m_nFieldNo = static_cast<uint8_t>(k + 1);
      field.m_nPosition = static_cast<uint8_t>(k + 1);
      field.m_nValueType = static_cast<uint8_t>(ValueType::Int);
      std::strncpy(field.m_sFieldName, column, sizeof field.m_sFieldName - 1);
      ++k;
    }
    objects_.push_back(object);
    return object;
  }

  // A table with rows of its own (a storage object; never called).
  ObjectInfo* Stored(ObjectInfo* object) {
    object->m_pObjectManage = &view_marker_;
    return object;
  }

  bool ok_ = true;
  int view_marker_ = 0;
  std::vector<ObjectInfo*> objects_;
};

}  // namespace trelun::testing
