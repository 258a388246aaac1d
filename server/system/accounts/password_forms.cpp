#include "server/system/accounts/password_forms.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/digest/sha1_digest.h"
#include "core/net/connection_limits.h"
#include "core/text/password_scramble.h"
#include "platform/clock.h"
#include "server/system/accounts/account_store.h"

namespace trelun {

int32_t StorePasswordText(StoredUserRecord* record, std::string_view text, uint8_t plugin, uint16_t instance_number) {
  uint8_t scrambled[sizeof record->scrambled] = {};
  uint8_t hash[sizeof record->native_hash] = {};
  uint8_t hash_length = 0;
  if (!text.empty()) {
    if (int32_t rc = ScramblePassword(text.data(), text.size(), instance_number, scrambled); rc != kOk) return rc;
    if (plugin == kAuthNativePassword) {
      DoubleSha1(text.data(), text.size(), hash);
      hash_length = kSha1DigestSize;
    }
  }
  std::memcpy(record->scrambled, scrambled, sizeof scrambled);
  std::memcpy(record->native_hash, hash, sizeof hash);
  record->hash_length = hash_length;
  return kOk;
}

void StorePasswordHash(StoredUserRecord* record, const uint8_t* hash, uint8_t hash_length) {
  std::memset(record->scrambled, 0, sizeof record->scrambled);
  std::memcpy(record->native_hash, hash, sizeof record->native_hash);
  record->hash_length = hash_length == kSha1DigestSize ? hash_length : 0;
}

uint32_t PasswordChangeSecondsNow() { return ConnectionSecondOf(platform::FileTimeNow()); }

}  // namespace trelun
