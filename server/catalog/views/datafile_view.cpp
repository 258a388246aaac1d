// V$DATAFILE: one row per entry of the data-file table, in file-number
// order. Each entry is copied under the table's lock, so a file command
// cannot free it or close its file during the copy; the sizes come from
// the system file's header and, for the other files, from the storage
// layer's figures.
#include <cstring>
#include <optional>
#include <string>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "formats/system_file_records.h"
#include "server/catalog/views/catalog_views.h"
#include "server/catalog/views/view_file_figures.h"
#include "server/system/data_file_registry.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

constexpr uint8_t kSystemFileKind = 1;
constexpr uint8_t kTableFileKind = 10;
constexpr uint8_t kIndexFileKind = 11;
constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr int32_t kInnerNumberMask = 0xFFFFF;

// The counts a file's header carries (the system file's layout at these
// offsets is shared by every data file's header).
struct HeaderCounts {
  int32_t blocks = 0;
  int32_t objects = 0;
  int32_t max_objects = 0;
};

HeaderCounts CountsOf(const uint8_t* header) {
  return {LAYOUT_LOAD(header, SystemFileHeader, block_count), LAYOUT_LOAD(header, SystemFileHeader, kinds_in_use),
          LAYOUT_LOAD(header, SystemFileHeader, object_map_count)};
}

// What a row shows of an entry, copied under the table's lock.
struct FileRowCopy {
  int32_t inner_number = 0;
  uint8_t file_number = 0;
  uint8_t kind = 0;
  std::string path;
  std::string tablespace;
  std::optional<int64_t> loaded_bytes;
  bool has_counts = false;
  HeaderCounts counts;
};

std::optional<FileRowCopy> CopyEntry(DataFileRegistry& files, uint8_t file_number) {
  LockPairScope hold(files.lock());
  const QuoltFileEntry* entry = files.entry(file_number);
  if (entry == nullptr) return std::nullopt;
  FileRowCopy copy;
  copy.file_number = file_number;
  copy.kind = entry->file_type;
  copy.path = entry->path;
  std::string_view name = entry->mapping_name;
  if (name.starts_with(kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
  copy.tablespace = name;
  if (entry->progress != nullptr) {
    // The entry keeps the record's bytes from its loaded-size field on.
    const uint8_t* record = entry->progress - offsetof(QuoltFileRecord, loaded_bytes);
    copy.inner_number = LAYOUT_LOAD(record, QuoltFileRecord, record_number) & kInnerNumberMask;
    copy.loaded_bytes = LAYOUT_LOAD(record, QuoltFileRecord, loaded_bytes);
  }
  if (entry->file != nullptr && entry->file->Header() != nullptr) {
    copy.has_counts = true;
    copy.counts = CountsOf(entry->file->Header());
  }
  return copy;
}

FileSpaceFigures SpaceOf(const SystemViewContext& context, const FileRowCopy& copy) {
  FileSpaceFigures space;
  if (context.system_file == nullptr || !context.system_file->valid()) return space;
  const uint8_t* header = context.system_file->header();
  if (copy.kind == kSystemFileKind) {
    space.size = LAYOUT_LOAD(header, SystemFileHeader, file_size);
    space.used = LAYOUT_LOAD(header, SystemFileHeader, next_block_position);
    space.free = space.size - space.used;
    return space;
  }
  // While the persistence service loads, the files' own figures are not
  // yet to be trusted.
  const bool loading = LAYOUT_LOAD(header, SystemFileHeader, loading) != 0;
  if (!loading && context.file_figures != nullptr && context.file_figures->FileSpace(copy.file_number, space)) {
    return space;
  }
  return FileSpaceFigures{};
}

void FillRow(SystemViewContext& context, const FileRowCopy& copy, SystemViewRow& row) {
  SetValueInt(row.cells[0], copy.inner_number);
  SetValueInt(row.cells[1], copy.file_number);
  SetViewText(row.cells[2], FileKindName(copy.kind));
  SetViewText(row.cells[3], copy.path);
  SetViewText(row.cells[4], copy.tablespace);
  const FileSpaceFigures space = SpaceOf(context, copy);
  SetValueBigint(row.cells[5], space.size);
  SetValueBigint(row.cells[6], space.free);
  SetValueBigint(row.cells[7], space.used);
  SetValueBigint(row.cells[8], copy.loaded_bytes.value_or(space.size));
  // The system file's counts are in its own header; without a header
  // the three cells stay without a value.
  bool has_counts = copy.has_counts;
  HeaderCounts counts = copy.counts;
  if (copy.kind == kSystemFileKind) {
    has_counts = context.system_file != nullptr && context.system_file->valid();
    if (has_counts) counts = CountsOf(context.system_file->header());
  }
  if (has_counts) {
    SetViewValueInt(row.cells[9], counts.blocks);
    SetViewValueInt(row.cells[10], counts.objects);
    SetViewValueInt(row.cells[11], counts.max_objects);
  }
  int32_t loading = 0;
  int32_t loaded = 0;
  if ((copy.kind == kTableFileKind || copy.kind == kIndexFileKind) && context.file_figures != nullptr &&
      context.file_figures->QueuePositions(copy.file_number, loading, loaded)) {
    SetValueInt(row.cells[12], loading);
    SetValueInt(row.cells[13], loaded);
  }
}

}  // namespace

int32_t FillDataFileView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 14) return kInvalidDataType;
  if (context.data_files == nullptr) return kOk;
  int32_t code = kOk;
  for (int32_t n = 0; n < kDataFileSlots && code == kOk; ++n) {
    const std::optional<FileRowCopy> copy = CopyEntry(*context.data_files, static_cast<uint8_t>(n));
    if (!copy) continue;
    FillRow(context, *copy, row);
    code = OfferViewRow(scan, row);
  }
  return code;
}

}  // namespace trelun
