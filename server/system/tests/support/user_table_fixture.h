#pragma once
// A user table loaded from the system file a new instance gets (root at
// "localhost" with the fixed test password), with the statement records the
// parser and binder would write built in an arena, and readers of the
// stored account and grant records.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/system_data_load.h"

namespace trelun::testing {

inline constexpr const char* kRootPassword = "Fixed-Root-Pass-1";

inline std::vector<uint8_t> NewInstanceSystemFile() {
  std::ifstream in(TRELUN_NEW_SYSTEM_FILE, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes(8 * 1024 * 1024);
  uLongf length = bytes.size();
  EXPECT_EQ(uncompress(bytes.data(), &length, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
  bytes.resize(length);
  return bytes;
}

// Records of one statement, appended to its arena.
class StatementArena {
 public:
  // Handle 0 means "none": the first bytes are never handed out.
  StatementArena() { (void)Add(uint64_t{0}); }
  template <typename Record>
  uint32_t Add(const Record& record) {
    uint32_t offset = 0;
    uint8_t* at = nullptr;
    EXPECT_EQ(arena_.AllocBuffer(sizeof record, offset, at), 0);
    std::memcpy(at, &record, sizeof record);
    return offset;
  }
  uint32_t Text(std::string_view text) {
    uint32_t offset = 0;
    uint8_t* at = nullptr;
    EXPECT_EQ(arena_.AllocBuffer(static_cast<uint32_t>(std::max<size_t>(text.size() + 1, 24)), offset, at), 0);
    std::memcpy(at, text.data(), text.size());
    return offset;
  }
  const CBaseBson* arena() const { return &arena_; }

 private:
  CBaseBson arena_;
};

// Copies a name or host into its field (an empty view may have no data).
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline AccountSpec UserSpec(std::string_view name, std::string_view host = {}, uint32_t password = 0) {
  AccountSpec spec{};
  CopyField(spec.name, name);
  CopyField(spec.host, host);
  spec.password_text = password;
  spec.password_form = password != 0 ? kPasswordFormText : kPasswordFormNone;
  MarkOptionsUnchanged(spec);
  return spec;
}

inline GrantUserSpec Grantee(std::string_view name, std::string_view host = {}) {
  GrantUserSpec spec{};
  CopyField(spec.name, name);
  CopyField(spec.host, host);
  return spec;
}

inline GrantSpec Privileges(GrantObjectKind kind, uint32_t bits, uint8_t database = 0, uint32_t object_id = 0) {
  GrantSpec spec{};
  spec.object_kind = static_cast<uint8_t>(kind);
  spec.bits = bits;
  spec.database = database;
  spec.object_id = object_id;
  return spec;
}

class UserTableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = NewInstanceSystemFile();
    image_ = SystemFileImage(bytes_.data(), bytes_.size());
    ASSERT_EQ(load_.Load(image_, {blocks_, files_, table_}), kOk);
    table_.Bind(&blocks_, &catalogue_);
    root_ = table_.FindAccount("root", "localhost")->account_id;
  }

  AccountStatement Statement() {
    AccountStatement st;
    st.stamp = ++stamp_;
    st.arena = arena_.arena();
    return st;
  }

  // CREATE USER or ROLE with both phases: the result of the second phase
  // (the first's deferred result in *deferred).
  int32_t Create(AccountSpec spec, int32_t* deferred = nullptr) {
    AccountStatement st = Statement();
    int32_t last_block = 0;
    int32_t count = 0;
    if (int32_t rc = table_.PreAddUser(st, spec, &last_block, &count); rc != kOk) return rc;
    if (deferred != nullptr) *deferred = st.deferred_result;
    return table_.AddUser(st, spec);
  }
  int32_t CreateUser(std::string_view name, std::string_view password = {}, std::string_view host = {}) {
    return Create(UserSpec(name, host, password.empty() ? 0 : arena_.Text(password)));
  }
  int32_t CreateRole(std::string_view name) {
    AccountSpec spec = UserSpec(name);
    spec.account_kind = kAccountKindRole;
    spec.account_option = static_cast<uint8_t>(AccountOption::kAccountLock);
    return Create(spec);
  }
  int32_t Grant(std::string_view name, const GrantSpec& grant) {
    AccountStatement st = Statement();
    return table_.AlterUserAddAuthority(st, Grantee(name), &grant, 0, false);
  }
  int32_t Revoke(std::string_view name, const GrantSpec& revoke) {
    AccountStatement st = Statement();
    return table_.AlterUserDropAuthority(st, Grantee(name), &revoke, 0);
  }
  int32_t GrantRole(std::string_view name, std::string_view role, bool admin = false) {
    AccountStatement st = Statement();
    return table_.AlterUserAddAuthority(st, Grantee(name), nullptr, IdOf(role), admin);
  }
  int32_t RevokeRole(std::string_view name, std::string_view role) {
    AccountStatement st = Statement();
    return table_.AlterUserDropAuthority(st, Grantee(name), nullptr, IdOf(role));
  }
  int32_t Drop(std::string_view name, uint8_t kind = kAccountKindUser, std::string_view host = {}) {
    AccountStatement st = Statement();
    return table_.DropUser(st, name, host, false, kind);
  }

  uint32_t IdOf(std::string_view name, std::string_view host = {}) {
    const LoadedAccount* account = table_.FindAccount(name, host);
    return account != nullptr ? account->account_id : 0;
  }

  // The stored record of a live account.
  StoredUserRecord UserRecord(std::string_view name, std::string_view host = {}) {
    StoredUserRecord record{};
    const LoadedAccount* account = table_.FindAccount(name, host);
    EXPECT_NE(account, nullptr) << name;
    if (account == nullptr) return record;
    int32_t offset = 0;
    uint8_t* block = nullptr;
    EXPECT_EQ(blocks_.ConvertDataID2Offset(account->data_id, &offset, &block), kOk);
    std::memcpy(&record, block + offset, sizeof record);
    return record;
  }

  // Every record of a kind, as stored (deleted ones included).
  std::vector<std::vector<uint8_t>> Records(OBJECTID kind) const {
    std::vector<std::vector<uint8_t>> out;
    EXPECT_EQ(ForEachSystemRecord(image_, kind,
                                  [&](const SystemBlockRef&, int32_t, uint8_t* record) {
                                    out.emplace_back(record, record + RecordKindOf(kind).record_size);
                                    return 0;
                                  }),
              kOk);
    return out;
  }
  std::vector<StoredGrantRecord> GrantRecords() const {
    std::vector<StoredGrantRecord> out;
    for (const auto& bytes : Records(system_kind::kGrants)) {
      StoredGrantRecord g;
      std::memcpy(&g, bytes.data(), sizeof g);
      out.push_back(g);
    }
    return out;
  }
  int64_t KindStamp(OBJECTID kind) const {
    return LoadUnaligned<int64_t>(image_.header() + ObjectMapEntryOffset(kind), offsetof(ObjectMapEntry, last_change));
  }

  std::vector<uint8_t> bytes_;
  SystemFileImage image_;
  LockPair attach_lock_;
  LockPair catalogue_;
  SystemBlocks blocks_{attach_lock_};
  DataFileRegistry files_;
  UserTable table_;
  SystemDataLoad load_{nullptr, nullptr, [] { return int64_t{0x5000}; }};
  StatementArena arena_;
  int64_t stamp_ = 0x10000;
  uint32_t root_ = 0;
};

}  // namespace trelun::testing
