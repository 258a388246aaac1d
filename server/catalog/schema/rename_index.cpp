#include "server/catalog/schema/rename_index.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/schema/bound_index.h"
#include "server/catalog/schema/schema_change.h"
#include "server/catalog/schema/schema_records.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr size_t kRecordNameBytes = sizeof(IndexRecord::name);

bool SameName(const IndexInfo& index, const std::string& name) {
  const size_t length = strnlen(index.m_sIndexName, sizeof index.m_sIndexName);
  return length == name.size() && strncasecmp(index.m_sIndexName, name.c_str(), length) == 0;
}

// Where the record's long name and its extension lie, read against the
// block's variable area so that a damaged offset is refused, never written
// through.
struct NamePlaces {
  int32_t long_name = 0;   // block offset of the 64-byte name area; 0 none
  bool key_path = false;   // a JSON key path hangs off the record
  bool head = false;       // the full extension's head is present
  IndexExtensionHead extension{};
};

bool InVariableArea(const uint8_t* block, int64_t at, int64_t length) {
  const int32_t start = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
  return start > 0 && at >= start && length >= 0 && at + length <= kSystemBlockSize;
}

int32_t FindNamePlaces(const uint8_t* block, const IndexRecord& record, NamePlaces* places) {
  const int64_t at = record.extension;
  if (at == 0) return kOk;
  if (record.extension_layout == kIndexLongNameOnly) {
    if (!InVariableArea(block, at, kIndexLongNameSize)) return kObjectDataIncorrect;
    places->long_name = static_cast<int32_t>(at);
    return kOk;
  }
  if (record.extension_layout != kIndexFullExtension) {
    // The offset names a key path list.
    places->key_path = true;
    return kOk;
  }
  if (!InVariableArea(block, at, sizeof(IndexExtensionHead))) return kObjectDataIncorrect;
  std::memcpy(&places->extension, block + at, sizeof places->extension);
  places->head = true;
  places->key_path = places->extension.key_path != 0;
  if (places->extension.long_name != 0) {
    if (!InVariableArea(block, at + places->extension.long_name, kIndexLongNameSize)) return kObjectDataIncorrect;
    places->long_name = static_cast<int32_t>(at + places->extension.long_name);
  }
  return kOk;
}

// The extension a long name needs where the record has no name area: a
// bare 64-byte name for a record with none, else the head rewritten with
// its key lengths and separators beside the name (the old bytes stay
// unreferenced in the variable area).
int32_t NewExtension(const uint8_t* block, const IndexRecord& record, const NamePlaces& places,
                     const std::string& name, std::vector<uint8_t>* bytes, uint8_t* layout) {
  if (!places.head) {
    bytes->assign(kIndexLongNameSize, 0);
    std::memcpy(bytes->data(), name.data(), name.size());
    *layout = kIndexLongNameOnly;
    return kOk;
  }
  int16_t lengths[kIndexRecordKeyColumns] = {};
  for (int k = 0; k < kIndexRecordKeyColumns; ++k) lengths[k] = static_cast<int16_t>(places.extension.key_lengths[k]);
  std::vector<uint8_t> separators;
  if (places.extension.separators != 0) {
    const int64_t at = int64_t{record.extension} + places.extension.separators;
    if (!InVariableArea(block, at, 1) || !InVariableArea(block, at, block[at])) return kObjectDataIncorrect;
    separators.assign(block + at, block + at + block[at]);
  }
  char padded[kObjectNameField + 1] = {};
  std::memcpy(padded, name.data(), name.size());
  IndexExtensionBytes(lengths, padded, separators.empty() ? nullptr : separators.data(), bytes);
  *layout = kIndexFullExtension;
  return kOk;
}

// Writes the new name into the record (its first 32 bytes) and wherever
// the record keeps its whole name, making a name area when a long name
// needs one.
int32_t WriteName(SchemaChange& change, uint8_t* block, int32_t offset, const std::string& name) {
  IndexRecord record;
  std::memcpy(&record, block + offset, sizeof record);
  NamePlaces places;
  if (int32_t rc = FindNamePlaces(block, record, &places); rc != kOk) return rc;
  char field[kRecordNameBytes] = {};
  std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
  if (int32_t rc = change.Rewrite(block, block + offset + offsetof(IndexRecord, name), field, sizeof field);
      rc != kOk) {
    return rc;
  }
  if (places.long_name != 0) {
    char whole[kIndexLongNameSize] = {};
    std::memcpy(whole, name.data(), name.size());
    return change.Rewrite(block, block + places.long_name, whole, sizeof whole);
  }
  if (name.size() <= kRecordNameBytes) return kOk;
  // A key path list is named by the record's one offset, which a name area
  // would take over.
  if (places.key_path) return kBlockDataLocationIncorrect;
  std::vector<uint8_t> bytes;
  uint8_t layout = 0;
  if (int32_t rc = NewExtension(block, record, places, name, &bytes, &layout); rc != kOk) return rc;
  if (BlockFreeSpace(block) <= static_cast<int32_t>(bytes.size())) return kBufferTooSmall;
  int32_t at = 0;
  if (int32_t rc = change.PlaceVariable(block, bytes, &at); rc != kOk) return rc;
  if (int32_t rc = change.Rewrite(block, block + offset + offsetof(IndexRecord, extension), &at, sizeof at);
      rc != kOk) {
    return rc;
  }
  return change.Rewrite(block, block + offset + offsetof(IndexRecord, extension_layout), &layout, sizeof layout);
}

}  // namespace

int32_t CheckPrimaryKeyRename(std::string_view from, std::string_view to, std::string* named) {
  constexpr std::string_view kPrimary = "PRIMARY";
  const auto is_primary = [&](std::string_view name) {
    return name.size() == kPrimary.size() && strncasecmp(name.data(), kPrimary.data(), kPrimary.size()) == 0;
  };
  if (!is_primary(from) && !is_primary(to)) return kOk;
  *named = std::string(is_primary(from) ? from : to);
  return kWrongIndexName;
}

int32_t RenameIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition) {
  const BoundIndexScope bound(services, call, definition);
  if (bound.result() != kOk) return bound.result();
  IndexInfo& index = bound.index();
  const std::string new_name(ReadTextField(definition.new_name));
  if (new_name.empty() || new_name.size() > static_cast<size_t>(kIndexLongNameSize)) return kBadArgument;
  const std::string old_name(index.m_sIndexName, strnlen(index.m_sIndexName, sizeof index.m_sIndexName));
  std::string named;
  if (int32_t rc = CheckPrimaryKeyRename(old_name, new_name, &named); rc != kOk) {
    SetErrorArgument(call, named.c_str());
    return rc;
  }
  for (const IndexInfo* each = bound.table().m_pIndexList; each != nullptr; each = each->m_pNext) {
    if (each != &index && SameName(*each, new_name)) {
      SetErrorArgument(call, new_name.c_str());
      return kIndexNameExists;
    }
  }
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(index.m_nDataID, &offset, &block); rc != kOk) return rc;
  if (offset < 0 || offset + static_cast<int64_t>(sizeof(IndexRecord)) > kSystemBlockSize) return kObjectDataIncorrect;
  {
    SchemaChange change(services, call.stamp);
    if (int32_t rc = WriteName(change, block, offset, new_name); rc != kOk) return rc;
    if (int32_t rc = change.Save(); rc != kOk) return rc;
  }
  // The record is saved: a failure here leaves the old name in memory until
  // the next start, which reads the new one.
  return services.dictionary->RenameIndexEntry(&index, new_name.c_str());
}

}  // namespace trelun
