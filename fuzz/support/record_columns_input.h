#pragma once
// A table's column slots read from a fuzz input, for the targets over
// stored records: a column count byte (at most kMaxColumns), that many
// column type bytes, then a SET member count byte for every column. One
// slot beyond them is left free for a target that adds the extra JSON
// column.
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "support/fuzz_input.h"

namespace trelun::fuzz {

struct RecordColumnsInput {
  static constexpr int kMaxColumns = 12;

  explicit RecordColumnsInput(FuzzInput& input) {
    count = input.Byte() % (kMaxColumns + 1);
    for (int i = 0; i < count; ++i) {
      fields[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
      fields[i].m_nValueType = input.Byte();
      definitions[i].m_nFieldNo = fields[i].m_nFieldNo;
      definitions[i].m_nValueType = fields[i].m_nValueType;
    }
    const int32_t members = input.Byte();
    for (int i = 0; i < count; ++i) definitions[i].m_nEnumCount = members;
  }

  int count = 0;
  FieldInfo fields[kMaxColumns + 1] = {};
  TableFieldInfo definitions[kMaxColumns + 1] = {};
};

}  // namespace trelun::fuzz
