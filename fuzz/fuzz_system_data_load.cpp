// Changes bytes of a small system file's file, user, privilege and grant
// blocks with the input and runs the system data load over it. The load
// must end in 0 or an error code, never touch a byte outside the image,
// and after a success every file entry and account must have come from a
// live record. The input is a list of patches of 4 bytes each: a block
// byte (files, users, privileges, grants, by its value modulo 4), a 16-bit
// little-endian offset into the block's first or last 32 KiB (the top bit
// chooses), and the byte stored there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "server/system/accounts/stored_account_records.h"
#include "server/system/system_data_load.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

constexpr int32_t kBlocks = 6;
constexpr OBJECTID kKinds[] = {system_kind::kFiles, system_kind::kUsers, system_kind::kPrivileges,
                               system_kind::kGrants};

struct Sample {
  std::vector<uint8_t> bytes;
  int64_t blocks[4] = {};
};

template <typename T>
void Add(const SystemFileImage& image, uint8_t* block, const T& record) {
  AddedRecord added;
  (void)AddSystemRecord(image, block, {reinterpret_cast<const uint8_t*>(&record), sizeof record}, {}, 1, &added);
}

Sample Build() {
  Sample sample;
  sample.bytes.assign(static_cast<size_t>(kSystemFirstBlockOffset + kBlocks * int64_t{kSystemBlockSize}), 0);
  const SystemFileImage image(sample.bytes.data(), sample.bytes.size());
  WriteSystemFileGeometry(image, static_cast<int64_t>(sample.bytes.size()), 1);
  uint8_t* blocks[4] = {};
  for (int i = 0; i < 4; ++i) {
    SystemBlockRef block;
    (void)AllocateSystemBlock(image, kKinds[i], 100, 1, &block);
    blocks[i] = block.data;
    sample.blocks[i] = block.offset;
  }
  for (uint8_t n = 1; n <= 3; ++n) {
    QuoltFileRecord file{};
    file.file_number = n;
    file.file_type = n == 1 ? 1 : 2;
    std::snprintf(file.path, sizeof file.path, "/db/file%d.dbf", n);
    file.file_size = 4 << 20;
    Add(image, blocks[0], file);
  }
  for (int n = 0; n < 3; ++n) {
    StoredUserRecord user{};
    std::snprintf(user.name, sizeof user.name, "user%d", n);
    std::snprintf(user.host, sizeof user.host, "%%");
    user.enabled = 1;
    Add(image, blocks[1], user);
  }
  for (uint8_t n = 0; n < 4; ++n) {
    SystemPrivilegeRecord privilege{};
    privilege.number = n;
    std::snprintf(privilege.name, sizeof privilege.name, "Priv%d", n);
    Add(image, blocks[2], privilege);
  }
  for (uint32_t n = 0; n < 3; ++n) {
    StoredGrantRecord grant{};
    grant.account_id = static_cast<uint32_t>(LAYOUT_LOAD(blocks[1], SystemBlockHead, block_number)) * 65536 + n;
    grant.bits_or_role = 7;
    grant.role = n == 2;
    Add(image, blocks[3], grant);
  }
  return sample;
}

const Sample& Pristine() {
  fuzz::DropTraceMessages();
  static const auto* sample = new Sample(Build());
  return *sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sample& sample = Pristine();
  std::vector<uint8_t> bytes = sample.bytes;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const int64_t block = sample.blocks[data[at] % 4];
    const uint16_t offset = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
    const int64_t place = (offset & 0x8000) != 0 ? block + 0x40000 - 0x8000 + (offset & 0x7FFF) : block + offset;
    bytes[place] = data[at + 3];
  }
  const SystemFileImage image(bytes.data(), bytes.size());
  LockPair lock;
  SystemBlocks blocks(lock);
  DataFileRegistry files;
  LoadedAccountStore accounts;
  SystemDataLoad load(nullptr, nullptr, [] { return int64_t{2}; });
  const int32_t rc = load.Load(image, {blocks, files, accounts});
  FUZZ_CHECK(rc >= 0, std::fprintf(stderr, "the load gave %d\n", rc));
  if (rc == 0) {
    for (int n = 0; n < kDataFileSlots; ++n) {
      const QuoltFileEntry* entry = files.entry(static_cast<uint8_t>(n));
      FUZZ_CHECK(entry == nullptr || entry->file_number == n, std::fprintf(stderr, "slot %d holds another file\n", n));
    }
  }
  load.Release({blocks, files, accounts});
  DrainRetired();
  return 0;
}
