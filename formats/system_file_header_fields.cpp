/*
 * Sets up the header of a new image and gives access to the header and record fields that have
 * rules. The setters test their input before they store anything, so a refused value leaves the
 * field as it was. Writes to the header's parameters and database path also stamp the header. Both
 * path writers go through WriteTextField, which enforces the terminator and the padding.
 */
#include "formats/system_file_header_fields.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/redo_log_header.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_parameter_table.h"

namespace trelun {
namespace {

constexpr size_t kDatabasePathAt = offsetof(SystemFileHeader, database_path);
constexpr size_t kDatabasePathWidth = sizeof(SystemFileHeader::database_path);
constexpr size_t kFilePathAt = offsetof(QuoltFileRecord, path);
constexpr size_t kFilePathWidth = sizeof(QuoltFileRecord::path);

}  // namespace

// Does not test the image, so the caller must pass a valid one. Fields not stored here, such as
// reusable_chain, rely on the zeroed image.
void WriteSystemFileGeometry(const SystemFileImage& image, int64_t file_size, int64_t timestamp) {
  uint8_t* h = image.header();
  std::memcpy(h, kSystemFileMagic, sizeof kSystemFileMagic);
  LAYOUT_STORE(h, SystemFileHeader, last_change, timestamp);
  LAYOUT_STORE(h, SystemFileHeader, file_number, kSystemFileNumber);
  // A count of 0 is what makes the first allocation lay out the map block.
  LAYOUT_STORE(h, SystemFileHeader, block_count, 0);
  LAYOUT_STORE(h, SystemFileHeader, object_map_count, kObjectMapEntries);
  LAYOUT_STORE(h, SystemFileHeader, kinds_in_use, 0);
  // Limit() reads this field, and while it is 0 no block offset is accepted.
  LAYOUT_STORE(h, SystemFileHeader, file_size, file_size);
  LAYOUT_STORE(h, SystemFileHeader, header_size, static_cast<int32_t>(kSystemHeaderSize));
  LAYOUT_STORE(h, SystemFileHeader, map_entry_size, kSystemMapEntrySize);
  LAYOUT_STORE(h, SystemFileHeader, map_block_size, static_cast<int32_t>(kSystemMapBlockSize));
  LAYOUT_STORE(h, SystemFileHeader, map_block_offset, static_cast<int32_t>(kSystemMapBlockOffset));
  LAYOUT_STORE(h, SystemFileHeader, object_map_offset, kObjectMapOffset);
  LAYOUT_STORE(h, SystemFileHeader, first_block_offset, kSystemFirstBlockOffset);
  // Block numbers start at 1; AppendBlock treats anything lower as damage.
  LAYOUT_STORE(h, SystemFileHeader, next_block_number, 1);
  LAYOUT_STORE(h, SystemFileHeader, next_block_position, kSystemFirstBlockOffset);
  LAYOUT_STORE(h, SystemFileHeader, format_version, kSystemFileFormatVersion);
  // Kinds 1 to 99 have OBJECTMAP entries, so the first number handed out lies just past them.
  LAYOUT_STORE(h, SystemFileHeader, next_object_id, 100);
  LAYOUT_STORE(h, SystemFileHeader, reserved_two, uint8_t{2});
  LAYOUT_STORE(h, SystemFileHeader, next_archive_log, formats::kFirstRedoFill);
}

int32_t ReadSystemParameter(const SystemFileImage& image, int32_t n, int32_t* value) {
  *value = 0;
  // The number is checked before it becomes an offset. Parameter 1 lies at 970 and parameter 59 at
  // 1202; 970 is not a multiple of 4, hence the unaligned access. On either error the caller gets
  // the value 0.
  if (!IsSystemParameterNumber(n)) return kBadArgument;
  if (!image.valid()) return kSystemImageDamaged;
  *value = LoadUnaligned<int32_t>(image.header(), SystemParameterOffset(n));
  return kOk;
}

int32_t WriteSystemParameter(const SystemFileImage& image, int32_t n, int32_t value, int64_t timestamp) {
  if (!IsSystemParameterNumber(n)) return kBadArgument;
  if (!image.valid()) return kSystemImageDamaged;
  StoreUnaligned<int32_t>(image.header(), SystemParameterOffset(n), value);
  StampHeaderChange(image, timestamp);
  return kOk;
}

int32_t WriteTextField(char* field, size_t width, std::string_view text) {
  // A field of 256 bytes takes at most 255 bytes of text. A NUL inside the text is refused because
  // a reader would stop at it.
  if (text.size() >= width || text.find('\0') != std::string_view::npos) return kBadArgument;
  std::memcpy(field, text.data(), text.size());
  // Clearing the rest supplies the terminator and removes what a longer earlier text left behind.
  std::memset(field + text.size(), 0, width - text.size());
  return kOk;
}

std::string_view ReadDatabasePath(const SystemFileImage& image) {
  if (!image.valid()) return {};
  return ReadTextField(reinterpret_cast<const char*>(image.header() + kDatabasePathAt), kDatabasePathWidth);
}

int32_t WriteDatabasePath(const SystemFileImage& image, std::string_view path, int64_t timestamp) {
  if (!image.valid()) return kSystemImageDamaged;
  bool add_slash = !path.empty() && path.back() != '/';
  // The slash is counted before the copy, so the text always fits the local buffer. "/data" needs
  // 6 bytes as "/data/", plus its terminator.
  if (path.empty() || path.size() + (add_slash ? 1 : 0) >= kDatabasePathWidth) return kBadArgument;
  // Building the text in a local buffer lets `path` be a view of the very field that is being
  // written.
  char text[kDatabasePathWidth];
  std::memcpy(text, path.data(), path.size());
  if (add_slash) text[path.size()] = '/';
  std::string_view full(text, path.size() + (add_slash ? 1 : 0));
  char* field = reinterpret_cast<char*>(image.header() + kDatabasePathAt);
  if (int32_t rc = WriteTextField(field, kDatabasePathWidth, full); rc != kOk) return rc;
  StampHeaderChange(image, timestamp);
  return kOk;
}

std::string_view ReadFileRecordPath(const uint8_t* file_record) {
  return ReadTextField(reinterpret_cast<const char*>(file_record + kFilePathAt), kFilePathWidth);
}

// Only the record is known here, so nothing is stamped; telling the saver about the change is left
// to the caller.
int32_t WriteFileRecordPath(uint8_t* file_record, std::string_view path) {
  return WriteTextField(reinterpret_cast<char*>(file_record + kFilePathAt), kFilePathWidth, path);
}

}  // namespace trelun
