/*
 * Finds how many bytes a SET column's mask takes, refusing a definition that gives no such width.
 */
#include "server/storage/records/stored_set_mask.h"

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

int32_t SetMaskBytesOf(const TableFieldInfo* definition, int32_t* bytes) {
  if (definition == nullptr) return kNullArgument;
  // A definition whose value type is 0 is judged by its MySQL type instead.
  const bool set = definition->m_nValueType == static_cast<uint8_t>(ValueType::Set) ||
                   (definition->m_nValueType == 0 && definition->m_nMySQLType == kMySqlTypeSet);
  if (!set) return kInvalidFieldNumber;
  *bytes = GetSetMaskBytes(*definition);
  return *bytes == 0 ? kInvalidData : kOk;
}

}  // namespace trelun
