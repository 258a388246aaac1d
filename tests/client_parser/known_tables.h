#pragma once
// Tables with their columns, for NATURAL joins: given to the server's
// parser as dictionary objects and to the client's as its column source.
// The objects carry no id or kind: the client writes none into its table
// slots (the server's binder finds the objects of a client document).
#include <cstring>
#include <string>
#include <vector>

#include "client/parser/table_columns.h"
#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/table_slots.h"

namespace trelun::testing {

struct KnownTable {
  const char* name;
  std::vector<const char*> columns;
};
inline const std::vector<KnownTable>& KnownTables() {
  static const std::vector<KnownTable> tables = {
      {"orders", {"ID", "name", "placed"}},
      {"items", {"id", "qty", "NAME"}},
      {"notes", {"body"}},
      {"tags", {"name", "ID"}},
  };
  return tables;
}

class KnownColumns final : public client::TableColumnSource {
 public:
  bool Columns(const char* database, const char* table, std::vector<std::string>& names) const override {
    if (database[0] != '\0') return false;
    for (const KnownTable& t : KnownTables()) {
      if (StrCompareNoCase(t.name, table) != 0) continue;
      names.assign(t.columns.begin(), t.columns.end());
      return true;
    }
    return false;
  }
};

class KnownObjects final : public TableObjectLookup {
 public:
  KnownObjects() : objects_(KnownTables().size()), fields_(KnownTables().size()) {
    for (size_t k = 0; k < KnownTables().size(); ++k) {
      const KnownTable& t = KnownTables()[k];
      std::strcpy(objects_[k].m_sObjectName, t.name);
      fields_[k].resize(t.columns.size());
      for (size_t c = 0; c < t.columns.size(); ++c) std::strcpy(fields_[k][c].m_sFieldName, t.columns[c]);
      objects_[k].m_pFieldInfo = fields_[k].data();
      objects_[k].m_nFieldNum = objects_[k].m_nFieldArraySize = static_cast<uint8_t>(t.columns.size());
    }
  }
  int32_t Find(const char* schema, const char* name, uint8_t, ObjectInfo*& object) const override {
    object = nullptr;
    if (schema[0] != '\0') return kTableNotFound;
    for (ObjectInfo& o : objects_) {
      if (StrCompareNoCase(o.m_sObjectName, name) != 0) continue;
      object = &o;
      return kOk;
    }
    return kTableNotFound;
  }

 private:
  mutable std::vector<ObjectInfo> objects_;
  std::vector<std::vector<FieldInfo>> fields_;
};

}  // namespace trelun::testing
