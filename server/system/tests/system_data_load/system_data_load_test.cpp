// The system data load: what a new instance's system file gives, and how
// the load treats user blocks of the older width, damaged user blocks,
// duplicate file numbers and data files whose size moved.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "formats/tests/system_file/system_image_fixture.h"
#include "server/system/accounts/stored_account_records.h"
#include "server/system/system_data_load.h"

namespace trelun::testing {
namespace {

// Runs the system data load on whole system file images and checks both what it puts in memory and
// what it writes back into the image. One image is a packed new instance, unpacked here; the
// others are built block by block. Loader joins the load to fake dictionary and data file seams,
// and after Run the tests read the registry, the accounts and the image bytes. Flags and fake file
// sizes have to be set before Run, because the load acts on them or changes them.
std::vector<uint8_t> NewInstanceSystemFile() {
  std::ifstream in(TRELUN_NEW_SYSTEM_FILE, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes(4 * 1024 * 1024);
  // On input this is the buffer's capacity, on return the unpacked length. An image larger than 4
  // MiB would make uncompress fail.
  uLongf length = bytes.size();
  EXPECT_EQ(uncompress(bytes.data(), &length, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
  bytes.resize(length);
  return bytes;
}

// Stands in for the dictionary so that the load can finish without one. It answers kOk and notes
// whether it was given a block map and how often the check ran.
class FakeDictionary : public DictionarySeam {
 public:
  void Clear() override { ++clears; }
  int32_t Load(const SystemFileImage&, CMapSimple* block_map) override {
    loaded = block_map != nullptr;
    return kOk;
  }
  int32_t CheckAndDefine() override {
    ++checks;
    return kOk;
  }
  DatabaseInfo* FindDatabase(const char*, uint8_t*) override { return nullptr; }
  int clears = 0;
  int checks = 0;
  bool loaded = false;
};

class FakeFile : public OpenedDataFile {
 public:
  // The load learns a data file's size from these header bytes. The value is copied with memcpy
  // because offset 30 is not aligned for a 64-bit integer.
  explicit FakeFile(int64_t size) { std::memcpy(header_ + 30, &size, sizeof size); }
  uint8_t* Header() const override { return const_cast<uint8_t*>(header_); }
  int32_t CopyHeader(std::span<std::byte>) override { return kOk; }
  int32_t Close() override { return kOk; }
  uint8_t header_[64] = {};
};

// Notes the file numbers in the order they are opened and gives each open a new fake file with the
// size set at that moment.
class FakeDataFiles : public DataFileSeam {
 public:
  int32_t Open(uint8_t file_number, uint8_t, const std::string&, const std::string&,
               std::unique_ptr<OpenedDataFile>* file) override {
    opened.push_back(file_number);
    *file = std::make_unique<FakeFile>(size_on_disk);
    return kOk;
  }
  // Equals the size in the records that these tests build, so by default no size difference is
  // found.
  int64_t size_on_disk = 4 << 20;
  std::vector<uint8_t> opened;
};

// The load is built from pointers to the two fakes, so they are declared before it, as the lock is
// before the blocks.
struct Loader {
  FakeDictionary dictionary;
  FakeDataFiles data_files;
  LockPair lock;
  SystemBlocks blocks{lock};
  DataFileRegistry files;
  LoadedAccountStore accounts;
  // The callback returns a constant, which keeps the results the same from run to run.
  SystemDataLoad load{&dictionary, &data_files, [] { return int64_t{0x5000}; }};
  SystemDataParts parts() { return {blocks, files, accounts}; }
  // Each call works on the same blocks, registry and accounts, so a second Run shows how a reload
  // treats what the first one left.
  int32_t Run(const SystemFileImage& image) { return load.Load(image, parts()); }
};

// Builds the bytes of a file record that is not deleted, since fields not set here are zero.
std::vector<uint8_t> FileRecord(uint8_t number, uint8_t type, int64_t size, const char* path) {
  QuoltFileRecord record{};
  record.file_number = number;
  record.file_type = type;
  record.file_size = size;
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  // The path goes in after the struct has been copied; done earlier, the copy would overwrite it.
  EXPECT_EQ(WriteFileRecordPath(bytes.data(), path), kOk);
  return bytes;
}

TEST(SystemDataLoad, ANewInstanceLoads) {
  std::vector<uint8_t> bytes = NewInstanceSystemFile();
  SystemFileImage image(bytes.data(), bytes.size());
  Loader t;
  ASSERT_EQ(t.Run(image), kOk);
  const QuoltFileEntry* system = t.files.entry(1);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->file_type, 1);
  // The same 33 privileges must be reachable by number and by name.
  EXPECT_EQ(t.accounts.privileges_by_number().Count(), 33u);
  EXPECT_EQ(t.accounts.privileges_by_name().Count(), 33);
  std::vector<LoginAccount> root;
  // The search for ROOT finds the account stored as root, so the case of the name does not matter
  // and the stored spelling is kept.
  static_cast<const AccountStore&>(t.accounts).FindCandidates("ROOT", &root);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].name, "root");
  EXPECT_TRUE(t.dictionary.loaded);
  EXPECT_EQ(t.dictionary.checks, 1);
  // The system file itself is not opened as a data file.
  EXPECT_TRUE(std::find(t.data_files.opened.begin(), t.data_files.opened.end(), 1) == t.data_files.opened.end());
}

// The image has only an empty block for file records. The privilege maps must still be set up with
// their buckets, so that later lookups meet an empty map and not one without buckets.
TEST(SystemDataLoad, WithoutPrivilegeBlocksBothMapsAreEmptyWith64Buckets) {
  SystemImage file;
  NewBlock(file.image(), system_kind::kFiles);
  Loader t;
  ASSERT_EQ(t.Run(file.image()), kOk);
  EXPECT_EQ(t.accounts.privileges_by_number().BucketCount(), 64u);
  EXPECT_EQ(t.accounts.privileges_by_name().BucketCount(), 64u);
  EXPECT_EQ(t.accounts.privileges_by_number().Count(), 0u);
}

// An older user block: two 128-byte records with distinct bytes in every
// range that moves.
uint8_t* OldUserBlock(const SystemFileImage& image) {
  uint8_t* block = NewBlock(image, system_kind::kUsers);
  // The record size in the block head is what tells the load that this block has the older width.
  LAYOUT_STORE(block, SystemBlockHead, record_size, kOldUserRecordSize);
  for (int r = 0; r < 2; ++r) {
    uint8_t* record = block + kBlockRecordsOffset + r * kOldUserRecordSize;
    // The bytes run from 1 to 128, distinct and never zero. A range copied from the wrong place
    // gives wrong values, and a gap that was not cleared still shows the fill.
    for (int i = 0; i < kOldUserRecordSize; ++i) record[i] = static_cast<uint8_t>(i + 1);
    // The first 16 bytes are cleared so that the fill does not set fields there, then the number
    // and the enabled byte are put in.
    std::memset(record, 0, 16);
    record[0] = static_cast<uint8_t>(r);  // user number
    record[12] = 1;                       // enabled
    // The zeros up to byte 24 end the name before the fill pattern resumes.
    std::memcpy(record + 16, r == 0 ? "root\0\0\0\0" : "ann\0\0\0\0\0", 8);
  }
  LAYOUT_STORE(block, SystemBlockHead, record_count, 2);
  LAYOUT_STORE(block, SystemBlockHead, next_record_number, 2);
  // The fixed part must end right after the two records, 256 bytes past their start, or the block
  // would count as damaged instead of old.
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, kBlockRecordsOffset + 2 * kOldUserRecordSize);
  return block;
}

// The first Run widens the records in place and marks the change; the second must find nothing to
// do.
TEST(SystemDataLoad, AnOlderUserBlockIsWidenedAndReloadsUnchanged) {
  SystemImage file;
  uint8_t* block = OldUserBlock(file.image());
  // The old bytes are saved first because widening overwrites them. The second record is the one
  // compared, since its start moves as well as its ranges.
  std::vector<uint8_t> old_second(block + kBlockRecordsOffset + kOldUserRecordSize,
                                  block + kBlockRecordsOffset + 2 * kOldUserRecordSize);
  LAYOUT_STORE(file.header(), SystemFileHeader, changed, uint8_t{0});
  Loader t;
  ASSERT_EQ(t.Run(file.image()), kOk);
  EXPECT_EQ(BLOCK_FIELD(block, record_size), kUserRecordSize);
  EXPECT_EQ(BLOCK_FIELD(block, fixed_end), kBlockRecordsOffset + 2 * kUserRecordSize);
  // The change is marked in the file header, in the block and in the entry for the kind.
  EXPECT_EQ(HEADER_FIELD(file.header(), changed), 1);
  EXPECT_EQ(BLOCK_FIELD(block, dirty), 1);
  EXPECT_EQ(KIND_FIELD(file.header(), system_kind::kUsers, changed), 1);
  const uint8_t* wide = block + kBlockRecordsOffset + kUserRecordSize;
  for (const WideningRange& r : kUserWidening) {
    EXPECT_EQ(std::memcmp(wide + r.to, old_second.data() + r.from, r.length), 0) << r.from;
  }
  // These half-open gaps exist only in the wide record and must be zero. They are 12, 32 and 20
  // bytes long, 64 in all, which is the step from 128 to 192.
  for (auto [from, to] : {std::pair{40, 52}, std::pair{116, 148}, std::pair{172, 192}}) {
    for (int i = from; i < to; ++i) EXPECT_EQ(wide[i], 0) << i;
  }
  EXPECT_EQ(t.accounts.account_count(), 2u);

  std::vector<uint8_t> after(block, block + kSystemBlockSize);
  // Cleared again so that a 0 after the second Run proves the reload changed nothing.
  LAYOUT_STORE(file.header(), SystemFileHeader, changed, uint8_t{0});
  ASSERT_EQ(t.Run(file.image()), kOk);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), block));
  EXPECT_EQ(HEADER_FIELD(file.header(), changed), 0);
  // Still two: loading again replaces the accounts and does not add to them.
  EXPECT_EQ(t.accounts.account_count(), 2u);
}

TEST(SystemDataLoad, ADamagedUserBlockStopsTheStartAndStaysAsItWas) {
  SystemImage file;
  uint8_t* block = NewBlock(file.image(), system_kind::kUsers);
  AddRecord(file.image(), block, RecordBytes(system_kind::kUsers));
  // Four extra bytes make fixed_end disagree with the record count and size, which is the damage
  // the load must notice.
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, BLOCK_FIELD(block, fixed_end) + 4);
  std::vector<uint8_t> before(block, block + kSystemBlockSize);
  Loader t;
  EXPECT_EQ(t.Run(file.image()), kBlockStructureDamaged);
  // The check has to come before any repair or widening, since a refused block must keep every
  // byte.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), block));
  EXPECT_EQ(t.accounts.account_count(), 0u);
  // Given the block directly, the loader refuses it as well.
  SystemBlockRef ref{block, 0, 0, BLOCK_FIELD(block, block_number)};
  EXPECT_EQ(t.accounts.LoadUserData(file.image(), ref, 1), kBlockStructureDamaged);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), block));
}

// The numbers read 0, 0, 2. The load marks the second record as deleted and gives it the number 1,
// so the numbers rise again, and the two other accounts load.
TEST(SystemDataLoad, UserNumbersOutOfOrderAreRetired) {
  SystemImage file;
  uint8_t* block = NewBlock(file.image(), system_kind::kUsers);
  for (int i = 0; i < 3; ++i) AddRecord(file.image(), block, RecordBytes(system_kind::kUsers));
  uint8_t* second = block + kBlockRecordsOffset + kUserRecordSize;
  LAYOUT_STORE(second, StoredUserRecord, user_number, 0u);  // repeats the first
  Loader t;
  ASSERT_EQ(t.Run(file.image()), kOk);
  EXPECT_EQ(LAYOUT_LOAD(second, StoredUserRecord, deleted), 1);
  EXPECT_EQ(LAYOUT_LOAD(second, StoredUserRecord, user_number), 1u);
  EXPECT_EQ(t.accounts.account_count(), 2u);
}

// Grants attach to the account their id names, newest first; a grant of an
// unknown account is skipped, and a role grant points at the role.
TEST(SystemDataLoad, GrantsReachTheirAccountsAndRoles) {
  SystemImage file;
  uint8_t* users = NewBlock(file.image(), system_kind::kUsers);
  // Each account gets a different bit, so the combined rights checked at the end show where each
  // bit came from.
  for (uint32_t bits : {0x1u, 0x40u}) {
    std::vector<uint8_t> user = RecordBytes(system_kind::kUsers);
    LAYOUT_STORE(user.data(), StoredUserRecord, deleted, uint8_t{0});
    LAYOUT_STORE(user.data(), StoredUserRecord, enabled, uint8_t{1});
    LAYOUT_STORE(user.data(), StoredUserRecord, global_privileges, bits);
    AddRecord(file.image(), users, user);
  }
  // An account id is the block number times 65536 plus the user number. For a block numbered 5 the
  // two accounts would be 327680 and 327681.
  const uint32_t base = static_cast<uint32_t>(BLOCK_FIELD(users, block_number)) * 65536;
  uint8_t* grants = NewBlock(file.image(), system_kind::kGrants);
  const StoredGrantRecord records[] = {
      {0, base, 0x10, 0, 0, 0, 0, 0},       // a grant on database 0: not global
      {0, base, 0x20, 3, 0, 0, 0, 0},       // database grant: not global
      {0, base, base + 1, 1, 0, 0, 1, 0},   // role account 1, with admin
      {0, base + 7, 0x80, 0, 0, 0, 0, 0},   // no such account
  };
  for (const StoredGrantRecord& g : records) {
    AddRecord(file.image(), grants, {reinterpret_cast<const uint8_t*>(&g), sizeof g});
  }
  Loader t;
  ASSERT_EQ(t.Run(file.image()), kOk);
  const LoadedAccount* account = t.accounts.FindAccount(base);
  ASSERT_NE(account, nullptr);
  std::vector<const GrantNode*> nodes;
  // Of the four records three name this account. The role grant was added last of these, so it
  // heads the list.
  for (const GrantNode* n = account->first_grant(); n != nullptr; n = n->next.load()) nodes.push_back(n);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes.front()->role);
  EXPECT_EQ(nodes.front()->admin.load(), 1);
  EXPECT_EQ(nodes.front()->role_account, t.accounts.FindAccount(base + 1));
  // Server-wide rights come from the global masks of the account and its
  // role only; a grant record on database 0 is a database grant.
  EXPECT_EQ(t.accounts.PrivilegesOf(base), 0x1u | 0x40u);
  EXPECT_EQ(t.accounts.PrivilegesOf(base + 7), 0u);
}

// The paths differ, so it is the repeated number alone that stops the load.
TEST(SystemDataLoad, OneFileNumberTwiceGives110) {
  SystemImage file;
  uint8_t* block = NewBlock(file.image(), system_kind::kFiles);
  AddRecord(file.image(), block, FileRecord(2, 2, 4 << 20, "/db/a.dbf"));
  AddRecord(file.image(), block, FileRecord(2, 2, 4 << 20, "/db/b.dbf"));
  Loader t;
  EXPECT_EQ(t.Run(file.image()), kDuplicateFileNumbers);
}

// Only live records count as duplicates: the deleted record with number 2 is passed over and the
// second record, numbered 1 in its block, fills the slot.
TEST(SystemDataLoad, DeletedFileRecordsLeaveTheirSlotFree) {
  SystemImage file;
  uint8_t* block = NewBlock(file.image(), system_kind::kFiles);
  std::vector<uint8_t> gone = FileRecord(2, 2, 4 << 20, "/db/a.dbf");
  gone[offsetof(QuoltFileRecord, deleted)] = 1;
  AddRecord(file.image(), block, gone);
  AddRecord(file.image(), block, FileRecord(2, 2, 4 << 20, "/db/b.dbf"));
  Loader t;
  ASSERT_EQ(t.Run(file.image()), kOk);
  ASSERT_NE(t.files.entry(2), nullptr);
  EXPECT_EQ(t.files.entry(2)->path, "/db/b.dbf");
  EXPECT_EQ(DataIDRecord(t.files.entry(2)->record_id), 1u);
}

TEST(SystemDataLoad, ADataFileLargerThanItsRecordUpdatesTheRecord) {
  SystemImage file;
  uint8_t* block = NewBlock(file.image(), system_kind::kFiles);
  AddRecord(file.image(), block, FileRecord(3, 2, 4 << 20, "/db/a.dbf"));
  // Both flags are cleared so that finding them set afterwards shows that the load set them.
  LAYOUT_STORE(file.header(), SystemFileHeader, changed, uint8_t{0});
  LAYOUT_STORE(block, SystemBlockHead, dirty, uint8_t{0});
  Loader t;
  // Must come before Run, because the fake file takes its size when it is opened.
  t.data_files.size_on_disk = 8 << 20;
  ASSERT_EQ(t.Run(file.image()), kOk);
  EXPECT_EQ(t.data_files.opened, std::vector<uint8_t>{3});
  // The record grows from 4194304 to 8388608 bytes in the image, and the registry entry must show
  // the same size.
  EXPECT_EQ(LAYOUT_LOAD(block + kBlockRecordsOffset, QuoltFileRecord, file_size), 8 << 20);
  EXPECT_EQ(t.files.entry(3)->file_size, 8 << 20);
  EXPECT_EQ(HEADER_FIELD(file.header(), changed), 1);
  EXPECT_EQ(BLOCK_FIELD(block, dirty), 1);
}

}  // namespace
}  // namespace trelun::testing
