#include "server/system/sessions/pre_login_pool.h"

#include <algorithm>

namespace trelun {

PreLoginPool::Entry PreLoginPool::Enter(uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry entry;
  if (members_.size() >= 2ull * size_) return entry;
  entry.admitted = true;
  members_.push_back(Member{id, false});
  if (members_.size() - evicted_ <= size_) return entry;
  // The oldest not yet told to end makes room; there is one, as more than
  // size_ members are not.
  const auto oldest = std::find_if(members_.begin(), members_.end(), [](const Member& m) { return !m.evicted; });
  oldest->evicted = true;
  ++evicted_;
  entry.evict_id = oldest->id;
  return entry;
}

void PreLoginPool::Leave(uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = std::find_if(members_.begin(), members_.end(), [id](const Member& m) { return m.id == id; });
  if (found == members_.end()) return;
  if (found->evicted) --evicted_;
  members_.erase(found);
}

uint32_t PreLoginPool::held() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<uint32_t>(members_.size());
}

}  // namespace trelun
