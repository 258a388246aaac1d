// Random sequences of account, role and grant operations on the user table
// of a small system file. Each input is a list of 4-byte operations (code,
// two account choices, an argument). After each one: every live grant
// names a live account, every stored grant that is not deleted names a
// live account (and a live role), and the three checks end for every
// account. At the end a second table loaded from the file holds the same
// accounts with the same records and grants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/document/base_bson.h"
#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_walk.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/system_data_load.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

// One of these blocks holds the user records, so seven are left for whatever the operations store.
// The image is never enlarged.
constexpr int32_t kBlocks = 8;
// Few names make choices collide: adds meet names already taken, and drops and grants often hit an
// account that exists.
constexpr int kNames = 6;

// Makes the starting file in memory: a zeroed buffer, the geometry, one users block and in it one
// enabled account, root at localhost. No generated name equals root, so the operations never name
// that account as their target, though every check still walks over it.
std::vector<uint8_t> Build() {
  std::vector<uint8_t> bytes(static_cast<size_t>(kSystemFirstBlockOffset + kBlocks * int64_t{kSystemBlockSize}), 0);
  const SystemFileImage image(bytes.data(), bytes.size());
  WriteSystemFileGeometry(image, static_cast<int64_t>(bytes.size()), 1);
  SystemBlockRef users;
  (void)AllocateSystemBlock(image, system_kind::kUsers, 200, 1, &users);
  StoredUserRecord root{};
  std::snprintf(root.name, sizeof root.name, "root");
  std::snprintf(root.host, sizeof root.host, "localhost");
  root.enabled = 1;
  root.global_privileges = 0x3fffffff;
  AddedRecord added;
  (void)AddSystemRecord(image, users.data, {reinterpret_cast<const uint8_t*>(&root), sizeof root}, {}, 1, &added);
  return bytes;
}

// One loaded user table together with the file bytes behind it. Member order matters: image points
// into bytes and blocks refers to lock, so bytes and lock must be declared, and therefore built,
// first. Resizing bytes would leave image dangling.
struct Table {
  explicit Table(std::vector<uint8_t> from) : bytes(std::move(from)), image(bytes.data(), bytes.size()) {
    // The clock is a constant, so a load gives the same result for the same bytes and a failing
    // input can be replayed.
    SystemDataLoad load(nullptr, nullptr, [] { return int64_t{2}; });
    loaded = load.Load(image, {blocks, files, table}) == kOk;
    table.Bind(&blocks, nullptr);
  }
  std::vector<uint8_t> bytes;
  SystemFileImage image;
  LockPair lock;
  SystemBlocks blocks{lock};
  DataFileRegistry files;
  UserTable table;
  bool loaded = false;
};

// The top bit picks the prefix and the whole byte, top bit included, picks the number: 1 gives
// "u1", but 0x81 is 129 and 129 % 6 = 3, so it gives "r3".
std::string NameOf(uint8_t choice) { return std::string(choice & 0x80 ? "r" : "u") + std::to_string(choice % kNames); }
bool IsRole(uint8_t choice) { return (choice & 0x80) != 0; }

// The zeroed spec leaves the host empty and the copied two-character name NUL-terminated. Every
// lookup, drop and rename here passes the same empty host, so they reach the accounts added
// through this spec.
AccountSpec SpecOf(uint8_t choice) {
  AccountSpec spec{};
  const std::string name = NameOf(choice);
  std::memcpy(spec.name, name.data(), name.size());
  spec.require_ssl = kRequireUnchanged;
  spec.max_user_connections = kLimitUnchanged;
  spec.max_connections_per_hour = kLimitUnchanged;
  if (IsRole(choice)) {
    spec.account_kind = kAccountKindRole;
    spec.account_option = static_cast<uint8_t>(AccountOption::kAccountLock);
  }
  return spec;
}

GrantUserSpec GranteeOf(uint8_t choice) {
  GrantUserSpec spec{};
  const std::string name = NameOf(choice);
  std::memcpy(spec.name, name.data(), name.size());
  return spec;
}

// Gives 0 when no such account exists, so the role operations are also tried with an id that names
// no role.
uint32_t IdOf(const UserTable& table, uint8_t choice) {
  const LoadedAccount* account = table.FindAccount(NameOf(choice), "");
  return account != nullptr ? account->account_id : 0;
}

// Copies a record into the arena and returns its handle. A failed allocation gives 0, which is
// also the value for "no record".
uint32_t Add(CBaseBson& arena, const void* record, uint32_t size) {
  uint32_t offset = 0;
  uint8_t* at = nullptr;
  if (arena.AllocBuffer(size, offset, at) != 0) return 0;
  std::memcpy(at, record, size);
  return offset;
}

// One operation; its result is not judged, only what it leaves.
void Run(UserTable& table, CBaseBson& arena, int64_t stamp, const uint8_t* op) {
  AccountStatement st;
  st.stamp = stamp;
  st.arena = &arena;
  const uint8_t a = op[1];
  const uint8_t b = op[2];
  const uint8_t arg = op[3];
  GrantSpec grant{};
  // One privilege bit picked by b, plus 0x80 when the argument's top bit is set. For b = 9 and arg
  // = 0x80 this is 0x200 | 0x80 = 0x280.
  grant.bits = (1u << (b % 32)) | (arg & 0x80 ? 0x80 : 0);
  // Databases run from 1 to 3 and object ids from 0x101 to 0x103, a small range that overlaps what
  // CheckLinks asks about. An arg of 0x52 gives 5 % 3 = 2, so database 3, and object 0x102.
  grant.database = static_cast<uint8_t>(1 + (arg >> 4) % 3);
  grant.object_id = (arg & 0x3) == 0 ? 0 : 0x100 + (arg & 0x3);
  grant.grant_option = arg & 0x4 ? 1 : 0;
  switch (arg & 0x3) {
    case 0: grant.object_kind = static_cast<uint8_t>(arg & 0x8 ? GrantObjectKind::kGlobal : GrantObjectKind::kDatabase); break;
    case 1: grant.object_kind = static_cast<uint8_t>(GrantObjectKind::kTable); break;
    default: {
      // Only bits 7 to 10 are kept for a column grant. With b = 3 the bit 0x8 is masked away, and
      // the next line puts 0x80 in its place so that the column never carries an empty privilege.
      ColumnGrantSpec column{0, grant.bits & 0x780, grant.object_id, static_cast<uint8_t>(1 + b % 4), grant.database, {}};
      if (column.bit == 0) column.bit = 0x80;
      // The records nest by handle, so the innermost goes in first: the list entry needs the
      // column's handle, and the grant needs the list's.
      ColumnListEntry list{0, Add(arena, &column, sizeof column)};
      grant.objects = Add(arena, &list, sizeof list);
      grant.object_kind = static_cast<uint8_t>(GrantObjectKind::kColumns);
    }
  }
  // Codes 0 to 3 give adding and dropping two values each. Code 0 adds a user and code 1 a role,
  // whatever the top bit of a says.
  switch (op[0] % 10) {
    case 0:
    case 1: {
      AccountSpec spec = SpecOf(op[0] % 10 == 1 ? (a | 0x80) : (a & 0x7F));
      int32_t last_block = 0;
      int32_t count = 0;
      // The add follows only when the preliminary step accepts the same spec under the same
      // statement.
      if (table.PreAddUser(st, spec, &last_block, &count) == kOk) (void)table.AddUser(st, spec);
      break;
    }
    case 2:
    case 3:
      (void)table.DropUser(st, NameOf(a), "", b & 1, IsRole(a) ? kAccountKindRole : kAccountKindUser);
      break;
    // Codes 4 and 5 pass a role id and no grant spec; 6 and 7 pass a grant spec and role id 0.
    // Setting the top bit of b makes the lookup use a role name.
    case 4: (void)table.AlterUserAddAuthority(st, GranteeOf(a), nullptr, IdOf(table, b | 0x80), arg & 1); break;
    case 5: (void)table.AlterUserDropAuthority(st, GranteeOf(a), nullptr, IdOf(table, b | 0x80)); break;
    case 6: (void)table.AlterUserAddAuthority(st, GranteeOf(a), &grant, 0, false); break;
    case 7: (void)table.AlterUserDropAuthority(st, GranteeOf(a), &grant, 0); break;
    // The two prefixes are independent, so a user may be asked to take an "r" name, or the name it
    // already has.
    case 8: (void)table.RenameUser(st, NameOf(a), "", NameOf(b), ""); break;
    default: {
      AccountSpec spec = SpecOf(a);
      spec.account_option = arg % 12;
      spec.lifetime_days = static_cast<int16_t>(b);
      (void)table.AlterUserChangeExpire(st, spec);
    }
  }
}

void CheckLinks(const UserTable& table, const SystemFileImage& image) {
  for (const LoadedAccount* account = table.first_account(); account != nullptr; account = account->next.load()) {
    for (const GrantNode* node = account->first_grant(); node != nullptr; node = node->next.load()) {
      // Compares pointers, not just ids: a role dropped and replaced by another account object
      // under the same id would still be caught.
      FUZZ_CHECK(!node->role || table.FindAccount(node->role_account->account_id) == node->role_account,
                 std::fprintf(stderr, "a grant of %u names a dropped role\n", account->account_id));
    }
    // The answers are ignored; the calls only have to return, which a loop among role grants could
    // prevent.
    int32_t out = 0;
    (void)table.CheckUserPrivilege(account->account_id, 0x1, &out);
    (void)table.CheckTablePrivilege(account->account_id, 1, 0x101, 0x80, &out);
    (void)table.CheckTablePrivilege(account->account_id, 2, 0x102, 0, &out);
    (void)table.CheckDatabasePrivilege(account->account_id, 3, 0x10000);
  }
  const int32_t rc = ForEachSystemRecord(image, system_kind::kGrants, [&](const SystemBlockRef&, int32_t, uint8_t* r) {
    StoredGrantRecord g;
    std::memcpy(&g, r, sizeof g);
    if (g.deleted != 0) return 0;
    FUZZ_CHECK(table.FindAccount(g.account_id) != nullptr, std::fprintf(stderr, "a stored grant of %u\n", g.account_id));
    // The field bits_or_role is an account id only when role is set; otherwise it holds privilege
    // bits and must not be looked up.
    FUZZ_CHECK(g.role == 0 || table.FindAccount(g.bits_or_role) != nullptr,
               std::fprintf(stderr, "a stored grant of role %u\n", g.bits_or_role));
    return 0;
  });
  FUZZ_CHECK(rc == 0, std::fprintf(stderr, "the grant walk gave %d\n", rc));
}

using GrantKey = std::tuple<bool, uint8_t, uint8_t, uint32_t, uint32_t, uint8_t, uint32_t>;

// Reduces a grant chain to sorted plain values, since a reload may link the same grants in another
// order. Roles are compared by account id because their pointers differ between two tables.
std::vector<GrantKey> GrantsOf(const LoadedAccount& account) {
  std::vector<GrantKey> keys;
  for (const GrantNode* n = account.first_grant(); n != nullptr; n = n->next.load()) {
    keys.emplace_back(n->role, n->database, n->column, n->object_id, n->bits.load(), n->admin.load(),
                      n->role ? n->role_account->account_id : 0);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Loads a second table from its own copy of the bytes, so the first is untouched. Equal counts
// together with finding each account by id rule out extra accounts as well as lost ones.
void CheckReload(const UserTable& table, const std::vector<uint8_t>& bytes) {
  Table again(bytes);
  FUZZ_CHECK(again.loaded, std::fprintf(stderr, "the file does not load again\n"));
  FUZZ_CHECK(again.table.account_count() == table.account_count(),
             std::fprintf(stderr, "%zu accounts, %zu after a reload\n", table.account_count(),
                          again.table.account_count()));
  for (const LoadedAccount* account = table.first_account(); account != nullptr; account = account->next.load()) {
    const LoadedAccount* copy = again.table.FindAccount(account->account_id);
    FUZZ_CHECK(copy != nullptr, std::fprintf(stderr, "account %u lost\n", account->account_id));
    FUZZ_CHECK(std::memcmp(&copy->current().record, &account->current().record, sizeof(StoredUserRecord)) == 0,
               std::fprintf(stderr, "account %u reloads another record\n", account->account_id));
    FUZZ_CHECK(GrantsOf(*copy) == GrantsOf(*account),
               std::fprintf(stderr, "account %u reloads other grants\n", account->account_id));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DropTraceMessages();
  // Built once and kept for the whole run; each input works on its own copy, so no change carries
  // over to the next.
  static const std::vector<uint8_t>* pristine = new std::vector<uint8_t>(Build());
  Table t(*pristine);
  FUZZ_CHECK(t.loaded, std::fprintf(stderr, "the sample does not load\n"));
  CBaseBson arena;
  uint64_t none = 0;
  (void)Add(arena, &none, sizeof none);  // handle 0 names nothing
  int64_t stamp = 10;
  // At most 64 operations run, and one to three trailing bytes are ignored. Input shorter than
  // four bytes runs none and still goes through the reload check.
  for (size_t at = 0; at + 4 <= size && at < 4 * 64; at += 4) {
    Run(t.table, arena, ++stamp, data + at);
    CheckLinks(t.table, t.image);
  }
  CheckReload(t.table, t.bytes);
  DrainRetired();
  return 0;
}
