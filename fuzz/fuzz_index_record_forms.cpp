// ADD INDEX, DROP INDEX and RENAME INDEX over index definitions of any
// bytes, on a table made by CREATE TABLE in an in-memory system file (fake
// data and index files), its stored key records whole or damaged. Input:
// one selector byte (bit 0: DROP, bit 1: keep the input's table id, bit 2:
// RENAME, bit 3: damage the table's first key record), then the
// definition's bytes, zero-padded; with bit 3, the bytes after the
// definition overwrite that record from its 5th byte on (its number kept),
// then a 2-byte offset past the block's variable start and up to 64 bytes
// written there.
//
// Invariants:
//  - nothing is read or written outside the definition, the dictionary or
//    the file;
//  - a refused or failed statement leaves every record block as it was,
//    registers nothing, keeps the table's keys and the index file's entries;
//  - over whole records, an accepted statement's keys load back as they
//    were registered, each with its name and columns.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/schema/drop_index.h"
#include "server/catalog/schema/rename_index.h"
#include "formats/system_file.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

// The scratch file's header and maps come before its first block.
constexpr size_t kHeaderArea = 0x84000;

// Each key of the table as "name:columns", sorted.
std::vector<std::string> Keys(CDictionaryManage& dictionary) {
  std::vector<std::string> keys;
  const ObjectInfo* table = dictionary.FindObject("t", 0);
  if (table == nullptr) return keys;
  for (const IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    std::string key(ReadTextField(index->m_sIndexName));
    key += ":";
    for (int k = 0; k < kIndexKeyColumns && index->m_nKeyFields[k] != 0; ++k) key += std::to_string(index->m_nKeyFields[k]) + ",";
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Overwrites the first key record of the table (its number kept) and a
// piece of its block's variable area with the input's bytes.
void DamageFirstRecord(testing::SchemaScratch& scratch, std::string_view bytes) {
  const ObjectInfo* table = scratch.dictionary.FindObject("t", 0);
  if (table == nullptr || table->m_pIndexList == nullptr || bytes.empty()) return;
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (scratch.blocks.ConvertDataID2Offset(table->m_pIndexList->m_nDataID, &offset, &block) != kOk) return;
  const size_t record = std::min(bytes.size(), sizeof(IndexRecord) - 4);
  std::memcpy(block + offset + 4, bytes.data(), record);
  bytes.remove_prefix(record);
  if (bytes.size() < 2) return;
  const int32_t start = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
  const int32_t at = start + (static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
  bytes.remove_prefix(2);
  const size_t piece = std::min<size_t>(bytes.size(), 64);
  if (start <= 0 || at + static_cast<int64_t>(piece) > kSystemBlockSize) return;
  std::memcpy(block + at, bytes.data(), piece);
}

bool BlocksEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin() + kHeaderArea, a.end(), b.begin() + kHeaderArea);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  static testing::SchemaScratch scratch;
  static bool made = [] {
    testing::ParsedCreateTable parsed(0);
    if (parsed.Parse("CREATE TABLE t (a INT NOT NULL, b INT, c VARCHAR(20), PRIMARY KEY (a), KEY k_b (b))") != kOk) {
      return false;
    }
    return scratch.Create(parsed.call(0x2000)) == kOk;
  }();
  static const std::vector<uint8_t> pristine = scratch.bytes;
  if (scratch.setup_result != kOk || !made || size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  scratch.bytes = pristine;
  FUZZ_CHECK(scratch.Load() == kOk);
  const ObjectInfo* table = scratch.dictionary.FindObject("t", 0);
  FUZZ_CHECK(table != nullptr);
  IndexDefinition index{};
  std::memcpy(&index, data + 1, std::min(size - 1, sizeof index));
  if ((data[0] & 2) == 0) index.object_id = table->m_nObjectID;
  const bool damaged = (data[0] & 8) != 0;
  if (damaged && size > 1 + sizeof index) DamageFirstRecord(scratch, input.substr(1 + sizeof index));
  const bool names_a_key = (data[0] & 5) != 0;
  if (names_a_key && index.index_id == 0 && table->m_pIndexList != nullptr) {
    index.index_id = table->m_pIndexList->m_nIndexID;
  }
  const std::vector<std::string> keys = Keys(scratch.dictionary);
  const auto storage = scratch.files.indexes;
  const std::vector<uint8_t> before = scratch.bytes;
  SchemaCall call;
  call.stamp = 0x3000;
  char error[128] = {};
  call.error_argument = error;
  call.error_argument_size = sizeof error;
  const int32_t rc = (data[0] & 4) != 0   ? RenameIndex(scratch.services, call, index)
                     : (data[0] & 1) != 0 ? DropIndex(scratch.services, call, index)
                                          : AddIndex(scratch.services, call, index);
  const std::vector<std::string> registered = Keys(scratch.dictionary);
  if (rc != kOk) {
    FUZZ_CHECK(BlocksEqual(scratch.bytes, before), fuzz::PrintHex("input", input));
    FUZZ_CHECK(registered == keys, fuzz::PrintHex("input", input));
    FUZZ_CHECK(scratch.files.indexes == storage, fuzz::PrintHex("input", input));
    return 0;
  }
  if (damaged) return 0;
  FUZZ_CHECK(scratch.Load() == kOk, fuzz::PrintHex("input", input));
  FUZZ_CHECK(Keys(scratch.dictionary) == registered, fuzz::PrintHex("input", input));
  return 0;
}
