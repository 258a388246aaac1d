// CheckTablePrivilege of an account with 100 table grants and one role
// (holding one grant of its own), against a lookup of (database, table) in
// a std::unordered_set built from the same grants: a granted table found
// halfway down the list, and a table not granted (every grant and the
// role read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/document/base_bson.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/system_data_load.h"

namespace trelun {
namespace {

// The one bit that Grant gives and both lookups ask for, so the not-granted case fails on the
// table and not on the bits.
constexpr uint32_t kSelect = 0x80;
constexpr int kGrants = 100;

// Spreads the grants over databases 1 to 4, while TableOf gives each n its own table id. For n =
// 50 this is 1 + 50 % 4 = 3 and the table 0x1032, the pair both halfway benchmarks look up.
uint8_t DatabaseOf(int n) { return static_cast<uint8_t>(1 + n % 4); }
uint32_t TableOf(int n) { return 0x1000 + static_cast<uint32_t>(n); }

class Fixture {
 public:
  // The order counts: the image is laid over bytes_, which must not be resized afterwards, the
  // geometry is written before Load reads the image, and accounts are created before they are
  // granted anything. Any failing step aborts, so no benchmark runs over a half-built table.
  Fixture() : bytes_(static_cast<size_t>(kSystemFirstBlockOffset + 8 * int64_t{kSystemBlockSize}), 0) {
    image_ = SystemFileImage(bytes_.data(), bytes_.size());
    WriteSystemFileGeometry(image_, static_cast<int64_t>(bytes_.size()), 1);
    SystemDataLoad load(nullptr, nullptr, [] { return int64_t{2}; });
    if (load.Load(image_, {blocks_, files_, table_}) != 0) std::abort();
    table_.Bind(&blocks_, nullptr);
    uint64_t none = 0;
    uint32_t offset = 0;
    uint8_t* at = nullptr;
    if (arena_.AllocBuffer(sizeof none, offset, at) != 0) std::abort();
    Create("ann", kAccountKindUser);
    Create("r", kAccountKindRole);
    for (int n = 0; n < kGrants; ++n) {
      Grant("ann", DatabaseOf(n), TableOf(n));
      // The database goes above the 32 bits of the table id, so n = 50 becomes 3 << 32 | 0x1032.
      // The widening to 64 bits has to come before the shift, because a shift by 32 is undefined
      // for a 32-bit int.
      granted_.insert(uint64_t{DatabaseOf(n)} << 32 | TableOf(n));
    }
    // Database 9 and table 0x9999 lie outside what DatabaseOf and TableOf give, so the role's
    // grant cannot answer either lookup.
    Grant("r", 9, 0x9999);
    AccountStatement st = Statement();
    GrantUserSpec ann{};
    std::memcpy(ann.name, "ann", 3);
    // Here the role's id is passed and the grant is null; Grant does the opposite, with a grant
    // and the id 0.
    if (table_.AlterUserAddAuthority(st, ann, nullptr, table_.FindAccount("r", "")->account_id, false) != 0) std::abort();
    ann_ = table_.FindAccount("ann", "")->account_id;
  }
  const UserTable& table() const { return table_; }
  uint32_t ann() const { return ann_; }
  const std::unordered_set<uint64_t>& granted() const { return granted_; }

 private:
  // Every statement gets a higher stamp than the one before, starting at 11, and all of them share
  // the fixture's one arena.
  AccountStatement Statement() {
    AccountStatement st;
    st.stamp = ++stamp_;
    st.arena = &arena_;
    return st;
  }
  // Copying the name without its terminator relies on the zeroed spec. PreAddUser and AddUser run
  // under the same statement, and AddUser is not reached when the first one fails.
  void Create(const char* name, uint8_t kind) {
    AccountSpec spec{};
    std::memcpy(spec.name, name, std::strlen(name));
    spec.account_kind = kind;
    spec.require_ssl = kRequireUnchanged;
    AccountStatement st = Statement();
    int32_t last = 0;
    int32_t count = 0;
    if (table_.PreAddUser(st, spec, &last, &count) != 0 || table_.AddUser(st, spec) != 0) std::abort();
  }
  void Grant(const char* name, uint8_t database, uint32_t object) {
    GrantUserSpec user{};
    std::memcpy(user.name, name, std::strlen(name));
    GrantSpec grant{};
    grant.object_kind = static_cast<uint8_t>(GrantObjectKind::kTable);
    grant.bits = kSelect;
    grant.database = database;
    grant.object_id = object;
    AccountStatement st = Statement();
    if (table_.AlterUserAddAuthority(st, user, &grant, 0, false) != 0) std::abort();
  }

  std::vector<uint8_t> bytes_;
  SystemFileImage image_;
  // Must stay declared before blocks_, which is constructed from it; members are initialized in
  // declaration order.
  LockPair lock_;
  SystemBlocks blocks_{lock_};
  DataFileRegistry files_;
  UserTable table_;
  CBaseBson arena_;
  int64_t stamp_ = 10;
  uint32_t ann_ = 0;
  std::unordered_set<uint64_t> granted_;
};

// Built by the first benchmark that asks and shared by the others, so the set-up is done once and
// stays outside the timed loops. The fixture is not deleted, so no destructor runs at exit.
Fixture& Shared() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_CheckTablePrivilege_Halfway(benchmark::State& state) {
  const Fixture& f = Shared();
  int32_t column = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.table().CheckTablePrivilege(f.ann(), DatabaseOf(50), TableOf(50), kSelect, &column));
  }
}
BENCHMARK(BM_CheckTablePrivilege_Halfway);

void BM_CheckTablePrivilege_NotGranted(benchmark::State& state) {
  const Fixture& f = Shared();
  int32_t column = 0;
  for (auto _ : state) {
    // Database 1 does hold grants (n = 0, 4, 8 and so on, 25 of them), so for those the table id
    // alone tells the lookup apart.
    benchmark::DoNotOptimize(f.table().CheckTablePrivilege(f.ann(), 1, 0x7777, kSelect, &column));
  }
}
BENCHMARK(BM_CheckTablePrivilege_NotGranted);

void BM_UnorderedSet_Halfway(benchmark::State& state) {
  const Fixture& f = Shared();
  const uint64_t key = uint64_t{DatabaseOf(50)} << 32 | TableOf(50);
  for (auto _ : state) benchmark::DoNotOptimize(f.granted().count(key));
}
BENCHMARK(BM_UnorderedSet_Halfway);

void BM_UnorderedSet_NotGranted(benchmark::State& state) {
  const Fixture& f = Shared();
  const uint64_t key = uint64_t{1} << 32 | 0x7777;
  for (auto _ : state) benchmark::DoNotOptimize(f.granted().count(key));
}
BENCHMARK(BM_UnorderedSet_NotGranted);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
