#pragma once
// The accounts a privilege check reads: the account itself and every role
// it reaches through role grants, to any depth, each read once; a cycle of
// roles ends because a role already reached is not added again. The caller
// holds an EpochGuard.
#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <vector>

#include "server/system/accounts/loaded_account_store.h"

namespace trelun {

class ReachedAccounts {
 public:
  explicit ReachedAccounts(const LoadedAccount* start) { Add(start); }

  // False when the account was reached before (or memory ran out: a role
  // not followed only withholds rights).
  bool Add(const LoadedAccount* account) {
    if (Contains(account)) return false;
    if (inline_count_ < inline_.size()) {
      inline_[inline_count_++] = account;
      return true;
    }
    try {
      more_.push_back(account);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  size_t size() const { return inline_count_ + more_.size(); }
  const LoadedAccount* operator[](size_t i) const { return i < inline_.size() ? inline_[i] : more_[i - inline_.size()]; }

 private:
  bool Contains(const LoadedAccount* account) const {
    return std::find(inline_.begin(), inline_.begin() + inline_count_, account) != inline_.begin() + inline_count_ ||
           std::find(more_.begin(), more_.end(), account) != more_.end();
  }

  std::array<const LoadedAccount*, 16> inline_{};
  size_t inline_count_ = 0;
  std::vector<const LoadedAccount*> more_;
};

// Calls visit(account) for the account and each role it reaches, breadth
// first, until visit returns true; returns whether it did.
template <typename Visit>
bool AnyReachedAccount(const LoadedAccount* start, Visit&& visit) {
  ReachedAccounts reached(start);
  for (size_t i = 0; i < reached.size(); ++i) {
    const LoadedAccount* account = reached[i];
    if (visit(*account)) return true;
    for (const GrantNode* node = account->first_grant(); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      if (node->role && node->role_account != nullptr) (void)reached.Add(node->role_account);  // reached before
    }
  }
  return false;
}

}  // namespace trelun
