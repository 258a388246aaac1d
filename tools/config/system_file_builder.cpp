#include "tools/config/system_file_builder.h"

#include <cstring>
#include <span>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_image.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "tools/config/root_account.h"
#include "tools/config/system_parameters.h"

namespace trelun {
namespace {

using namespace system_kind;

// The kinds of a new file, in the order their blocks are laid out.
constexpr OBJECTID kNewFileKinds[] = {kFiles, kObjects, kIndexes, kSequences, kUsers, kPrivileges, kDatabases};

struct Privilege {
  const char* name;
  const char* description;
};

constexpr Privilege kPrivilegeList[] = {
    {"Usage", "No privileges - allow connect only"},
    {"Super", "To use KILL thread, SET GLOBAL, CHANGE MASTER, etc."},
    {"Create tablespace", "To create/alter/drop tablespaces"},
    {"Create", "To create new databases and tables"},
    {"Alter", "To alter the table"},
    {"Drop", "To drop databases, tables, and views"},
    {"Event", "To create, alter, drop and execute events"},
    {"Trigger", "To use triggers"},
    {"Select", "To retrieve rows from table"},
    {"Insert", "To insert data into tables"},
    {"Update", "To update existing rows"},
    {"Delete", "To delete existing rows"},
    {"Index", "To create or drop indexes"},
    {"Create user", "To create new users"},
    {"Create view", "To create new views"},
    {"Process", "To view the plain text of currently executing queries"},
    {"Lock tables", "To use LOCK TABLES (together with SELECT privilege)"},
    {"Show databases", "To see all databases with SHOW DATABASES"},
    {"Show view", "To see views with SHOW CREATE VIEW"},
    {"References", "To have references on tables"},
    {"Shutdown", "To shut down the server"},
    {"Create temporary tables", "To use CREATE TEMPORARY TABLE"},
    {"Alter routine", "To alter or drop stored functions/procedures"},
    {"Create routine", "To use CREATE FUNCTION/PROCEDURE"},
    {"Execute", "To execute stored routines"},
    {"File", "To read and write files on the server"},
    {"Proxy", "To make proxy user possible"},
    {"Reload", "To reload or refresh tables, logs and privileges"},
    {"Replication client", "To ask where the slave or master servers are"},
    {"Replication slave", "To read binary log events from the master"},
    {"Grant option", "To give to other users those privileges you possess"},
    {"Create role", "Enable role creation."},
    {"Drop role", "Enable roles to be dropped."},
};

constexpr const char* kBuiltInDatabases[] = {"Trelun", "information_schema", "performance_schema"};
constexpr uint8_t kUtf8GeneralCi = 33;
constexpr uint8_t kSystemFileType = 1;

class ImageWriter {
 public:
  ImageWriter(const SystemFileImage& image, const SystemFileSettings& settings) : image_(image), s_(settings) {}

  int32_t WriteHeader() {
    uint8_t* h = image_.header();
    WriteSystemFileGeometry(image_, s_.file_size, s_.timestamp);
    LAYOUT_STORE(h, SystemFileHeader, database_id, s_.database_id);
    char* name = reinterpret_cast<char*>(h + offsetof(SystemFileHeader, database_name));
    if (int32_t rc = WriteTextField(name, sizeof(SystemFileHeader::database_name), s_.database_name); rc != kOk) {
      return rc;
    }
    if (int32_t rc = WriteDatabasePath(image_, s_.database_path, s_.timestamp); rc != kOk) return rc;
    for (int32_t n = 1; n <= kSystemParameterCount; ++n) {
      if (int32_t rc = WriteSystemParameter(image_, n, s_.parameters[n - 1], s_.timestamp); rc != kOk) return rc;
    }
    WriteMySqlVariables(h);
    return kOk;
  }

  // A kind's first block; a new file has no block of it yet and nothing to
  // reuse, and anything else means the image is not a new one.
  int32_t AddKindBlock(OBJECTID kind) {
    const uint8_t* entry = image_.header() + ObjectMapEntryOffset(kind);
    if (LAYOUT_LOAD(entry, ObjectMapEntry, object_id) != 0 ||
        LAYOUT_LOAD(image_.header(), SystemFileHeader, reusable_chain) != 0) {
      return kObjectIdMismatch;
    }
    SystemBlockRef block;
    if (int32_t rc = AllocateSystemBlock(image_, kind, RecordKindOf(kind).record_size, s_.timestamp, &block);
        rc != kOk) {
      return rc;
    }
    blocks_[block_count_++] = block.data;
    switch (kind) {
      case kFiles: return AddFileEntry(block.data);
      case kUsers: return AddRoot(block.data);
      case kPrivileges: return AddPrivileges(block.data);
      case kDatabases: return AddDatabases(block.data);
      default: return kOk;
    }
  }

  // The writers mark what they change for the persistence service; a new
  // file is saved whole, so none of those marks belongs in it.
  void ClearChangeMarks() {
    uint8_t* h = image_.header();
    PublishHeaderFlag(h, HeaderFlag::kChanged, 0);
    LAYOUT_STORE(image_.map_block(), SystemMapBlockHead, last_change, int64_t{0});
    for (OBJECTID kind : kNewFileKinds) {
      KindChangedFlag(h, kind).store(0, std::memory_order_relaxed);
      LAYOUT_STORE(h + ObjectMapEntryOffset(kind), ObjectMapEntry, last_change, int64_t{0});
    }
    for (int32_t i = 0; i < block_count_; ++i) (void)TakeBlockDirty(blocks_[i]);  // clears; the old mark is not needed
  }

 private:
  template <typename Record>
  int32_t Add(uint8_t* block, const Record& record) {
    AddedRecord added;
    auto bytes = std::as_bytes(std::span(&record, 1));
    std::span<const uint8_t> fixed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return AddSystemRecord(image_, block, fixed, {}, s_.timestamp, &added);
  }

  int32_t AddFileEntry(uint8_t* block) {
    QuoltFileRecord file{};
    file.file_number = kSystemFileNumber;
    file.file_type = kSystemFileType;
    return Add(block, file);
  }

  int32_t AddRoot(uint8_t* block) {
    SystemUserRecord root{};
    std::span<uint8_t, sizeof root> bytes(reinterpret_cast<uint8_t*>(&root), sizeof root);
    if (int32_t rc = FillRootRecord(s_.root_password, s_.database_id, s_.created_file_time, bytes); rc != kOk) {
      return rc;
    }
    return Add(block, root);
  }

  int32_t AddPrivileges(uint8_t* block) {
    uint8_t number = 0;
    for (const Privilege& privilege : kPrivilegeList) {
      SystemPrivilegeRecord record{};
      record.number = number++;
      if (int32_t rc = WriteTextField(record.name, sizeof record.name, privilege.name); rc != kOk) return rc;
      // The description fills its field without a terminator when it must.
      const size_t length = std::strlen(privilege.description);
      if (length > sizeof record.description) return kBadArgument;
      std::memcpy(record.description, privilege.description, length);
      if (int32_t rc = Add(block, record); rc != kOk) return rc;
    }
    return kOk;
  }

  int32_t AddDatabases(uint8_t* block) {
    uint8_t number = 0;
    for (const char* name : kBuiltInDatabases) {
      DatabaseRecord record{};
      if (int32_t rc = WriteTextField(record.name, sizeof record.name, name); rc != kOk) return rc;
      record.number = number++;
      record.charset = kUtf8GeneralCi;
      record.collation = kUtf8GeneralCi;
      if (int32_t rc = Add(block, record); rc != kOk) return rc;
    }
    return kOk;
  }

  const SystemFileImage& image_;
  const SystemFileSettings& s_;
  uint8_t* blocks_[std::size(kNewFileKinds)] = {};
  int32_t block_count_ = 0;
};

}  // namespace

int32_t BuildSystemFileImage(const SystemFileSettings& settings, std::vector<uint8_t>* image) {
  image->assign(static_cast<size_t>(kSystemImageBytes), 0);
  SystemFileImage view(image->data(), image->size());
  ImageWriter writer(view, settings);
  if (int32_t rc = writer.WriteHeader(); rc != kOk) return rc;
  for (OBJECTID kind : kNewFileKinds) {
    if (int32_t rc = writer.AddKindBlock(kind); rc != kOk) return rc;
  }
  writer.ClearChangeMarks();
  return kOk;
}

}  // namespace trelun
