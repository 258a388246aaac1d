#pragma once
// Slows down password guessing: failed password checks are counted per
// account (user name and host pattern) and client address (IPv6 included).
// Once a pair has failed more than the limit ("MaxPasswordError"), its
// logins are refused before the password is looked at until ten minutes
// have passed since its last failure; a successful login clears the pair,
// FLUSH PRIVILEGES every pair. Counting per pair keeps one guesser from
// locking out the account's users at other addresses and the other
// accounts behind the same address, and the time bound keeps a blocked
// pair from staying blocked until the server restarts.
//
// Times are passed in by the caller (monotonic milliseconds), so tests move
// the clock. The table is bounded: expired entries are dropped as they are
// met, and when it is full the entry with the oldest failure makes room.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/system/accounts/client_address.h"

namespace trelun {

inline constexpr uint32_t kDefaultMaxPasswordErrors = 16;
inline constexpr uint64_t kPasswordBlockMs = 10 * 60 * 1000;

class FailedPasswordGate {
 public:
  static constexpr size_t kMaxEntries = 65536;

  explicit FailedPasswordGate(uint32_t max_errors = kDefaultMaxPasswordErrors) : max_errors_(max_errors) {}

  // True when the account user@host has failed more than the limit from
  // the client within the block time before now_ms.
  bool IsBlocked(std::string_view user, std::string_view host, const ClientAddress& client, uint64_t now_ms);
  void RecordFailure(std::string_view user, std::string_view host, const ClientAddress& client, uint64_t now_ms);
  void Clear(std::string_view user, std::string_view host, const ClientAddress& client);
  // FLUSH: every pair starts again.
  void ClearAll();

  size_t size() const;

 private:
  struct Entry {
    uint32_t failures = 0;
    uint64_t last_failure_ms = 0;
  };

  static std::string KeyOf(std::string_view user, std::string_view host, const ClientAddress& client);
  bool Expired(const Entry& entry, uint64_t now_ms) const { return now_ms - entry.last_failure_ms >= kPasswordBlockMs; }
  void MakeRoom(uint64_t now_ms);

  const uint32_t max_errors_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace trelun
