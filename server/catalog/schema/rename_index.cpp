#include "server/catalog/schema/rename_index.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/schema/bound_index.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr size_t kRecordNameBytes = sizeof(IndexRecord::name);

bool SameName(const IndexInfo& index, const std::string& name) {
  const size_t length = strnlen(index.m_sIndexName, sizeof index.m_sIndexName);
  return length == name.size() && strncasecmp(index.m_sIndexName, name.c_str(), length) == 0;
}

}  // namespace

int32_t RenameIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition) {
  const BoundIndexScope bound(services, call, definition);
  if (bound.result() != kOk) return bound.result();
  IndexInfo& index = bound.index();
  const std::string new_name(definition.new_name, strnlen(definition.new_name, sizeof definition.new_name));
  if (new_name.empty()) return kBadArgument;
  for (const IndexInfo* each = bound.table().m_pIndexList; each != nullptr; each = each->m_pNext) {
    if (each != &index && SameName(*each, new_name)) {
      SetErrorArgument(call, new_name.c_str());
      return kIndexNameExists;
    }
  }
  if (new_name.size() > kRecordNameBytes || strnlen(index.m_sIndexName, sizeof index.m_sIndexName) > kRecordNameBytes) {
    return kUnderDevelopment;
  }
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(index.m_nDataID, &offset, &block); rc != kOk) return rc;
  char field[kRecordNameBytes] = {};
  std::memcpy(field, new_name.data(), new_name.size());
  {
    SchemaChange change(services, call.stamp);
    if (int32_t rc = change.Rewrite(block, block + offset + offsetof(IndexRecord, name), field, sizeof field);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = change.Save(); rc != kOk) return rc;
  }
  // The record is saved: a failure here leaves the old name in memory until
  // the next start, which reads the new one.
  return services.dictionary->RenameIndexEntry(&index, new_name.c_str());
}

}  // namespace trelun
