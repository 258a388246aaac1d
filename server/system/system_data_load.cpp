/*
 * Rebuilds the in-memory system data by walking the block chains of the system file, one kind at a
 * time. WalkKind hands each block to the part that reads it and then enters it in the block map,
 * which later record lookups depend on. Load drives the whole sequence and starts by calling
 * Release, so it can run again over old data. One stamp is shared by the changes a single load
 * makes to the file. The two seam methods at the end take their image and parts from the manager,
 * which must have published its system file first.
 */
#include "server/system/system_data_load.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/data_file_types.h"
#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

constexpr const char* kLoadName = "LoadSystemData";
// Where a data file's own header keeps its size.
constexpr size_t kDataFileSizeAt = 30;

}  // namespace

SystemDataLoad::SystemDataLoad(DictionarySeam* dictionary, DataFileSeam* data_files,
                               std::function<int64_t()> new_stamp)
    : dictionary_(dictionary), data_files_(data_files), new_stamp_(std::move(new_stamp)) {}

// Zero means that no stamp has been taken in this load. The first caller takes one and later
// callers get the same, so a load that never asks uses none up. Without a source the stamp is 1.
int64_t SystemDataLoad::Stamp() {
  if (stamp_ == 0) stamp_ = new_stamp_ ? new_stamp_() : 1;
  return stamp_;
}

template <typename LoadBlock>
int32_t SystemDataLoad::WalkKind(const SystemFileImage& image, OBJECTID kind, SystemBlocks& blocks,
                                 LoadBlock&& load) {
  KindBlockWalk walk(image, kind);
  SystemBlockRef block;
  int32_t rc = kOk;
  // The walk ends with kOk and a null block, so both must be tested: the code tells a failure, the
  // null pointer tells the end.
  while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
    if (rc = load(block); rc != kOk) return rc;
    // Entered only after the loader accepted it, so a block whose load failed does not reach the
    // map.
    if (rc = blocks.Enter(block); rc != kOk) return rc;
  }
  if (rc != kOk) {
    Trace(kLoadName, kLogLoadingSystemData, kind, rc);
  }
  return rc;
}

// Walks the chain twice: first to add up the record counts, then to load. The maps are sized in
// between, so three blocks with 10, 0 and 7 records size them for 17.
int32_t SystemDataLoad::LoadPrivileges(const SystemFileImage& image, const SystemDataParts& parts) {
  int64_t records = 0;
  KindBlockWalk walk(image, system_kind::kPrivileges);
  SystemBlockRef block;
  int32_t rc = kOk;
  while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
    records += LAYOUT_LOAD(block.data, SystemBlockHead, record_count);
  }
  if (rc != kOk) return rc;
  if (rc = parts.accounts.InitPrivilegeMaps(static_cast<uint32_t>(records)); rc != kOk) return rc;
  return WalkKind(image, system_kind::kPrivileges, parts.blocks,
                  [&](const SystemBlockRef& b) { return parts.accounts.LoadAuthorityData(b); });
}

int32_t SystemDataLoad::UpdateFileSize(const SystemFileImage& image, uint8_t file_number, int64_t size) {
  KindBlockWalk walk(image, system_kind::kFiles);
  SystemBlockRef block;
  while (walk.Next(&block) == kOk && block.data != nullptr) {
    BlockRecords records(block.data);
    for (int32_t i = 0; i < records.count(); ++i) {
      uint8_t* record = records.At(i);
      // A deleted record may carry the same file number as a live one, so a match on the number
      // alone is not enough.
      if (LAYOUT_LOAD(record, QuoltFileRecord, file_number) != file_number ||
          LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1) {
        continue;
      }
      LAYOUT_STORE(record, QuoltFileRecord, file_size, size);
      StampBlockChange(image, block.data, Stamp());
      return kOk;
    }
  }
  return kDataIdRecordNotFound;
}

int32_t SystemDataLoad::OpenDataFiles(const SystemFileImage& image, const SystemDataParts& parts) {
  if (data_files_ == nullptr) return kOk;
  for (int32_t n = 1; n < kDataFileSlots; ++n) {
    QuoltFileEntry* entry = parts.files.entry(static_cast<uint8_t>(n));
    // Empty slots are passed over, and so is the system file, which is already attached as the
    // image being read.
    if (entry == nullptr || entry->file_type == static_cast<uint8_t>(formats::DataFileType::kSystemFile)) continue;
    if (int32_t rc = data_files_->Open(entry->file_number, entry->file_type, entry->path, entry->mapping_name,
                                       &entry->file);
        rc != kOk) {
      return rc;
    }
    const uint8_t* header = entry->file->Header();
    if (header == nullptr) continue;
    // Offset 30 is not a multiple of 8, so the 64-bit size cannot be read through a plain aligned
    // pointer.
    const int64_t size = LoadUnaligned<int64_t>(header, kDataFileSizeAt);
    if (size == entry->file_size) continue;
    // The file grew (or shrank) without its record following: the record
    // takes the file's own size, so the next start and the file commands
    // see what is on disk.
    if (UpdateFileSize(image, entry->file_number, size) == kOk) entry->file_size = size;
  }
  return kOk;
}

int32_t SystemDataLoad::Load(const SystemFileImage& image, const SystemDataParts& parts) {
  // Forces a fresh stamp, so that changes of this load are not marked with the stamp of an earlier
  // one.
  stamp_ = 0;
  Release(parts);
  if (int32_t rc = parts.blocks.Reset(&image); rc != kOk) return rc;
  int32_t rc = WalkKind(image, system_kind::kFiles, parts.blocks,
                        [&](const SystemBlockRef& b) { return parts.files.LoadQuoltFileData(b); });
  if (rc != kOk) return rc;
  if (dictionary_ != nullptr) {
    // The dictionary gets the block map itself rather than one callback per block as the other
    // parts do.
    if (rc = dictionary_->Load(image, &parts.blocks.block_map()); rc != kOk) return rc;
  }
  rc = WalkKind(image, system_kind::kUsers, parts.blocks,
                [&](const SystemBlockRef& b) { return parts.accounts.LoadUserData(image, b, Stamp()); });
  if (rc != kOk) return rc;
  if (rc = LoadPrivileges(image, parts); rc != kOk) return rc;
  rc = WalkKind(image, system_kind::kGrants, parts.blocks,
                [&](const SystemBlockRef& b) { return parts.accounts.LoadGrantData(b); });
  if (rc != kOk) return rc;
  if (rc = OpenDataFiles(image, parts); rc != kOk) return rc;
  // Runs last because it needs the data files that OpenDataFiles has just opened.
  return dictionary_ != nullptr ? dictionary_->CheckAndDefine() : kOk;
}

void SystemDataLoad::Release(const SystemDataParts& parts) {
  // What was built from the blocks is cleared before the map that leads to them.
  if (dictionary_ != nullptr) dictionary_->Clear();
  parts.files.Clear();
  parts.accounts.Clear();
  (void)parts.blocks.Reset(nullptr);  // an empty map needs no memory
}

int32_t SystemDataLoad::LoadSystemData(CSystemManage& manage) {
  const SystemFileImage* image = manage.system_file();
  if (image == nullptr) return kNullArgument;
  return Load(*image, manage.system_data_parts());
}

void SystemDataLoad::ReleaseSystemData(CSystemManage& manage) { Release(manage.system_data_parts()); }

DatabaseInfo* SystemDataLoad::FindDatabase(const char* name, uint8_t* number) {
  *number = 0;
  return dictionary_ != nullptr ? dictionary_->FindDatabase(name, number) : nullptr;
}

}  // namespace trelun
