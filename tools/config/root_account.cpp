#include "tools/config/root_account.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/digest/sha1_digest.h"
#include "core/text/password_scramble.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"

namespace trelun {
namespace {

// The native hash fills the three reserved fields from offset 152.
constexpr size_t kNativeHashAt = offsetof(SystemUserRecord, reserved_152);
static_assert(offsetof(SystemUserRecord, reserved_172) - kNativeHashAt == kSha1DigestSize);
static_assert(sizeof(SystemUserRecord::password) >= kScrambledPasswordSize);

constexpr uint8_t kNativeHashLength = kSha1DigestSize;
constexpr uint8_t kPasswordGivenAsText = 2;

int32_t SecondsSinceAccountEpoch(uint64_t file_time) {
  if (file_time < kAccountEpochFileTime) return 0;
  return static_cast<int32_t>((file_time - kAccountEpochFileTime) / 10000000ull);
}

}  // namespace

int32_t FillRootRecord(std::string_view password, uint16_t database_id, uint64_t created_file_time,
                       std::span<uint8_t, sizeof(SystemUserRecord)> record) {
  uint8_t* r = record.data();
  std::memset(r, 0, record.size());
  LAYOUT_STORE(r, SystemUserRecord, created_seconds, SecondsSinceAccountEpoch(created_file_time));
  LAYOUT_STORE(r, SystemUserRecord, reserved_10, kNativeHashLength);
  LAYOUT_STORE(r, SystemUserRecord, enabled, uint8_t{1});
  LAYOUT_STORE(r, SystemUserRecord, reserved_14, kPasswordGivenAsText);
  auto text = [r](size_t at) { return reinterpret_cast<char*>(r + at); };
  if (int32_t rc = WriteTextField(text(offsetof(SystemUserRecord, name)), sizeof(SystemUserRecord::name), "root");
      rc != kOk) {
    return rc;
  }
  if (int32_t rc = WriteTextField(text(offsetof(SystemUserRecord, host)), sizeof(SystemUserRecord::host), "localhost");
      rc != kOk) {
    return rc;
  }
  unsigned char scrambled[kScrambledPasswordSize];
  if (int32_t rc = ScramblePassword(password.data(), password.size(), database_id, scrambled); rc != kOk) return rc;
  std::memcpy(r + offsetof(SystemUserRecord, password), scrambled, sizeof scrambled);
  LAYOUT_STORE(r, SystemUserRecord, global_privileges, kRootGlobalPrivileges);
  DoubleSha1(password.data(), password.size(), r + kNativeHashAt);
  return kOk;
}

}  // namespace trelun
