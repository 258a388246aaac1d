#pragma once
// A table's column slots for record tests: column entries and definitions
// kept by value, with the views the record code reads, and a buffer source
// that hands out one buffer per record.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding/log_field_value.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/records/record_builder_seams.h"

namespace trelun::testing {

struct ColumnSpec {
  ValueType type;
  uint32_t length = 0;      // declared length (DECIMAL precision)
  uint8_t scale = 0;
  int32_t members = 0;      // ENUM and SET members
  bool nullable = false;    // the column takes NULL (its entries are laid out for it)
};

class RecordTestTable {
 public:
  // `extra_json` adds the extra JSON column's slot after the columns.
  explicit RecordTestTable(const std::vector<ColumnSpec>& specs, bool extra_json = false) {
    const size_t slots = specs.size() + (extra_json ? 1 : 0);
    m_fields.resize(slots);
    m_definitions.resize(slots);
    for (size_t i = 0; i < slots; ++i) {
      FieldInfo& field = m_fields[i];
      std::memset(&field, 0, sizeof field);
      TableFieldInfo& definition = m_definitions[i];
      std::memset(&definition, 0, sizeof definition);
      const bool json_slot = i == specs.size();
      const ColumnSpec spec = json_slot ? ColumnSpec{ValueType::Json} : specs[i];
      field.m_nFieldNo = json_slot ? kExtraJsonColumn : static_cast<uint8_t>(i + 1);
      field.m_nValueType = static_cast<uint8_t>(spec.type);
      field.m_nLength = static_cast<uint8_t>(spec.length <= 255 ? spec.length : 0);
      field.m_nScale = spec.scale;
      field.m_bNullable = spec.nullable ? 1 : 0;
      const std::string name = json_slot ? "$" : "c" + std::to_string(i + 1);
      std::memcpy(field.m_sFieldName, name.c_str(), name.size());
      definition.m_nFieldNo = field.m_nFieldNo;
      definition.m_nValueType = field.m_nValueType;
      definition.m_nLength = spec.length;
      definition.m_nScale = spec.scale;
      if (spec.members > 0) definition.m_nEnumCount = spec.members + 1;
    }
    m_columns.columnCount = static_cast<uint8_t>(slots);
    m_columns.fields = m_fields.data();
    m_columns.definitions = m_definitions.data();
  }

  const ObjectColumns& columns() const { return m_columns; }
  FieldInfo& field(size_t slot) { return m_fields[slot]; }

 private:
  std::vector<FieldInfo> m_fields;
  std::vector<TableFieldInfo> m_definitions;
  ObjectColumns m_columns;
};

// One fresh heap buffer per record, kept until the source goes.
class HeapRecordBuffers final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    m_buffers.push_back(std::make_unique<uint8_t[]>(size));
    buffer = m_buffers.back().get();
    return 0;
  }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

}  // namespace trelun::testing
