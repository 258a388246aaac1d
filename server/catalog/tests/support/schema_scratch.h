#pragma once
// A system file with one database (Trelun, number 0), a dictionary loaded
// from it, the system blocks over it, and fake data and index files (a
// TABLEFILE at slot 3, an INDEXFILE at 5, named "f<slot>") and save: what
// CREATE TABLE works with, in memory. Free of the test framework, for
// tests, fuzz targets and benchmarks alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/schema/create_table.h"
#include "server/system/system_blocks.h"

namespace trelun::testing {

inline constexpr int64_t kSchemaImageSize = 0x84000 + 24 * 0x40000;
inline constexpr int64_t kSchemaStamp = 0x500;

class FakeSchemaFiles final : public SchemaFileTable, public IndexFileTable {
 public:
  uint8_t types[256] = {};
  std::set<std::pair<uint8_t, int32_t>> objects;
  std::set<std::pair<uint8_t, int32_t>> indexes;
  std::vector<uint8_t> last_types;
  int32_t last_key_size = 0;
  uint64_t counters[2] = {};
  // What DropObject answers (kOk: it drops), and what runs inside it (a
  // test looks at the records there); TRUNCATE's objects and keys.
  int32_t drop_object_result = kOk;
  std::function<void()> during_drop;
  std::set<std::pair<uint8_t, int32_t>> truncated;

  uint8_t FileType(uint8_t slot) override { return types[slot]; }
  int32_t FindFileByName(const char* name, uint8_t* slot) override {
    // Names are "f<slot>".
    if (name[0] != 'f') return 103;
    const int n = std::atoi(name + 1);
    if (n <= 0 || n > 255 || types[n] == 0) return 103;
    *slot = static_cast<uint8_t>(n);
    return kOk;
  }
  int32_t CheckFile(uint8_t slot) override { return types[slot] != 0 ? kOk : kNullArgument; }
  int32_t CreateObject(uint8_t slot, int32_t id, uint8_t, int64_t auto_increment, ObjectInfo&,
                       CreatedTableStorage* made) override {
    objects.insert({slot, id});
    counters[1] = static_cast<uint64_t>(auto_increment);
    made->row_count = &counters[0];
    made->auto_increment = &counters[1];
    return kOk;
  }
  int32_t CreateIndex(uint8_t slot, int32_t id, uint8_t parts, const uint8_t* list) override {
    indexes.insert({slot, id});
    last_types.assign(list, list + parts);
    return kOk;
  }
  int32_t CreateHashIndex(uint8_t slot, int32_t id, int32_t size) override {
    indexes.insert({slot, id});
    last_key_size = size;
    return kOk;
  }
  int32_t DropObject(uint8_t slot, int32_t id, ObjectInfo&) override {
    if (during_drop) during_drop();
    if (drop_object_result != kOk) return drop_object_result;
    objects.erase({slot, id});
    return kOk;
  }
  int32_t TruncateObject(uint8_t slot, int32_t id, ObjectInfo&) override {
    truncated.insert({slot, id});
    counters[0] = 0;
    return kOk;
  }
  int32_t TruncateIndex(uint8_t slot, int32_t id, SessionTransaction*) override {
    truncated.insert({slot, id});
    return kOk;
  }
  int32_t DropIndex(uint8_t slot, int32_t id, SessionTransaction*) override {
    indexes.erase({slot, id});
    return kOk;
  }
  int32_t AttachIndex(uint8_t, IndexInfo*) override { return kOk; }
  // What a build answers (kOk: it fills), the keys built, and each call's
  // key id and uniqueness.
  // `during_build`, when set, runs inside each build (a test holds the
  // build there).
  int32_t build_result = kOk;
  std::vector<std::pair<int32_t, bool>> builds;
  std::function<void()> during_build;
  int32_t BuildIndex(ObjectInfo&, IndexInfo& index, const IndexBuildCall& call) override {
    builds.emplace_back(index.m_nIndexID, call.unique);
    if (during_build) during_build();
    return build_result;
  }
};

class FakeSave final : public SystemFileSave {
 public:
  int32_t saves = 0;
  int32_t result = kOk;  // what a save answers
  int32_t SaveSystemFile() override {
    ++saves;
    return result;
  }
};

// Built whole by its constructor: setup_result says whether it was.
class SchemaScratch {
 public:
  SchemaScratch() : bytes(kSchemaImageSize, 0), blocks(allocation_lock) {
    const SystemFileImage file = image();
    WriteSystemFileGeometry(file, kSchemaImageSize, kSchemaStamp);
    LAYOUT_STORE(file.header(), SystemFileHeader, next_object_id, 120);
    DatabaseRecord database{};
    std::memcpy(database.name, "Trelun", 6);
    database.charset = database.collation = 33;
    SystemBlockRef block;
    setup_result = AllocateSystemBlock(file, 11, 4096, kSchemaStamp, &block);
    AddedRecord added;
    if (setup_result == kOk) {
      setup_result = AddSystemRecord(file, block.data, {reinterpret_cast<const uint8_t*>(&database), sizeof database},
                                     {}, kSchemaStamp, &added);
    }
    files.types[3] = 10;  // TABLEFILE
    files.types[5] = 11;  // INDEXFILE
    dictionary.SetIndexFileTable(&files);
    if (setup_result == kOk) setup_result = Load();
    services.blocks = &blocks;
    services.dictionary = &dictionary;
    services.files = &files;
    services.save = &save;
    services.dictionary_lock = &dictionary_lock;
    services.default_max_trans = 8;
  }
  ~SchemaScratch() {
    dictionary.ClearDictionary();
    DrainRetired();
  }
  SchemaScratch(const SchemaScratch&) = delete;
  SchemaScratch& operator=(const SchemaScratch&) = delete;

  SystemFileImage image() { return SystemFileImage(bytes.data(), bytes.size()); }
  // (Re)loads the dictionary from the file, as a start does.
  int32_t Load() {
    dictionary.ClearDictionary();
    file_image = image();
    if (int32_t rc = blocks.Reset(&file_image); rc != kOk) return rc;
    return dictionary.LoadDictionary(file_image, &blocks.block_map(), nullptr);
  }
  // Both phases of one statement.
  int32_t Create(const AddTableCall& call) {
    const int32_t rc = ProcessAddTable(services, call);
    return rc != kOk ? rc : AddTable(services, call);
  }
  int32_t NextId() { return LAYOUT_LOAD(image().header(), SystemFileHeader, next_object_id); }

  int32_t setup_result = kOk;
  std::vector<uint8_t> bytes;
  SystemFileImage file_image{nullptr, 0};
  LockPair allocation_lock;
  LockPair dictionary_lock;
  SystemBlocks blocks;
  CDictionaryManage dictionary;
  FakeSchemaFiles files;
  FakeSave save;
  SchemaServices services;
};

}  // namespace trelun::testing
