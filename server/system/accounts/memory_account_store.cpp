#include "server/system/accounts/memory_account_store.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/system/mysql_login_part.h"

namespace trelun {

uint32_t MemoryAccountStore::AddAccount(const AccountSpec& spec) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry& entry = entries_.emplace_back();
  entry.name = spec.name;
  entry.host = spec.host;
  LoginAccount& a = entry.account;
  a.user_id = static_cast<uint32_t>(entries_.size());
  a.enabled = spec.enabled;
  a.locked = spec.locked;
  a.ssl_required = spec.ssl_required;
  a.has_password = !spec.password.empty();
  a.auth_method = spec.auth_method;
  a.password_state = spec.password_state;
  a.own_lifetime_days = spec.own_lifetime_days;
  a.password_changed = spec.password_changed;
  a.privileges = spec.privileges;
  a.name = entry.name;
  a.host_pattern = entry.host;
  if (a.has_password) DoubleSha1(spec.password.data(), spec.password.size(), a.digest);
  entry.connections = std::make_unique<AccountConnectionState>();
  entry.connections->enabled = 1;
  entry.connections->max_user_connections = static_cast<uint16_t>(spec.max_user_connections);
  return a.user_id;
}

void MemoryAccountStore::AddDatabase(std::string name) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto number = static_cast<uint8_t>(kFirstUserDatabaseNumber + databases_.size());
  databases_.emplace(std::move(name), number);
}

MemoryAccountStore::Entry* MemoryAccountStore::Find(uint32_t user_id) {
  return user_id >= 1 && user_id <= entries_.size() ? &entries_[user_id - 1] : nullptr;
}

PasswordState MemoryAccountStore::StateOf(uint32_t user_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return user_id >= 1 && user_id <= entries_.size() ? entries_[user_id - 1].account.password_state
                                                    : PasswordState::kNeverExpires;
}

void MemoryAccountStore::FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const {
  candidates->clear();
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Entry& entry : entries_) {
    if (EqualsNoCase(entry.name, user)) candidates->push_back(entry.account);
  }
}

void MemoryAccountStore::MarkPasswordExpired(uint32_t user_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (Entry* entry = Find(user_id)) entry->account.password_state = PasswordState::kExpired;
}

int32_t MemoryAccountStore::UseDatabase(std::string_view name, MySqlLoginPart* session) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = databases_.find(name);
  if (name.size() >= sizeof session->database || found == databases_.end()) return kUnknownDatabaseOnUse;
  session->database_number = found->second;
  session->database_chosen = 1;
  std::memcpy(session->database, name.data(), name.size());
  session->database[name.size()] = '\0';
  return kOk;
}

uint32_t MemoryAccountStore::PrivilegesOf(uint32_t user_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return user_id >= 1 && user_id <= entries_.size() ? entries_[user_id - 1].account.privileges : 0;
}

void MemoryAccountStore::SetPrivileges(uint32_t user_id, uint32_t privileges) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (Entry* entry = Find(user_id)) entry->account.privileges = privileges;
}

bool MemoryAccountStore::AdmitConnection(uint32_t user_id, uint64_t now_file_time) {
  AccountConnectionState* state = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Entry* entry = Find(user_id);
    if (entry == nullptr) return false;
    state = entry->connections.get();
  }
  return CheckConnectionLimit(*state, now_file_time);
}

void MemoryAccountStore::ReleaseConnection(uint32_t user_id) {
  AccountConnectionState* state = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Entry* entry = Find(user_id);
    if (entry == nullptr) return;
    state = entry->connections.get();
  }
  ReleaseUserConnection(*state);
}

}  // namespace trelun
