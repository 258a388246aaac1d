/*
 * Counts failed password checks in one map, keyed by client address, user name and host pattern.
 * IsBlocked reads a count, RecordFailure raises it, and Clear and ClearAll remove entries, each
 * holding the mutex for its whole run. No timer is involved: an old entry is found expired by the
 * call that meets it.
 */
#include "server/system/accounts/failed_password_gate.h"

#include "core/text/ascii_fold.h"

namespace trelun {

// The 16 address bytes come first and have a fixed length, so they need no separator.
std::string FailedPasswordGate::KeyOf(std::string_view user, std::string_view host, const ClientAddress& client) {
  // User names and host patterns compare without regard to ASCII case, as
  // the accounts do; the NUL keeps "ab"@"c" apart from "a"@"bc".
  std::string key(reinterpret_cast<const char*>(client.bytes), sizeof client.bytes);
  key.reserve(key.size() + user.size() + 1 + host.size());
  for (char c : user) key.push_back(static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c))));
  key.push_back('\0');
  for (char c : host) key.push_back(static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c))));
  return key;
}

bool FailedPasswordGate::IsBlocked(std::string_view user, std::string_view host, const ClientAddress& client,
                                   uint64_t now_ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = entries_.find(KeyOf(user, host, client));
  if (found == entries_.end()) return false;
  if (Expired(found->second, now_ms)) {
    entries_.erase(found);
    return false;
  }
  // With the default limit of 16, a pair with 16 failures still passes and the 17th blocks it.
  return found->second.failures > max_errors_;
}

void FailedPasswordGate::RecordFailure(std::string_view user, std::string_view host, const ClientAddress& client,
                                       uint64_t now_ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string key = KeyOf(user, host, client);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    // Only a new key can need room; making it before the insert keeps the map within kMaxEntries.
    if (entries_.size() >= kMaxEntries) MakeRoom(now_ms);
    found = entries_.emplace(std::move(key), Entry{}).first;
  } else if (Expired(found->second, now_ms)) {
    found->second.failures = 0;
  }
  ++found->second.failures;
  found->second.last_failure_ms = now_ms;
}

void FailedPasswordGate::Clear(std::string_view user, std::string_view host, const ClientAddress& client) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.erase(KeyOf(user, host, client));
}

void FailedPasswordGate::ClearAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.clear();
}

size_t FailedPasswordGate::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

// Runs with mutex_ already held and must not lock it again. The scan for the oldest entry is
// reached only when no entry had expired.
void FailedPasswordGate::MakeRoom(uint64_t now_ms) {
  std::erase_if(entries_, [&](const auto& item) { return Expired(item.second, now_ms); });
  if (entries_.size() < kMaxEntries) return;
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.last_failure_ms < oldest->second.last_failure_ms) oldest = it;
  }
  entries_.erase(oldest);
}

}  // namespace trelun
