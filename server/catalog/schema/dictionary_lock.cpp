#include "server/catalog/schema/dictionary_lock.h"

#include <algorithm>

#include "platform/clock.h"

namespace trelun {
namespace {

constexpr uint64_t kDictionaryRetryMs = 64;

// Enters the lock once, trying again every 64 ms until the bound: false
// when the bound passed first.
bool WaitForDictionaryLock(const SchemaServices& services) {
  const uint64_t start = platform::MonotonicMs();
  for (;;) {
    if (TryEnterOnce(*services.dictionary_lock)) return true;
    const uint64_t waited = platform::MonotonicMs() - start;
    if (waited >= services.dictionary_lock_wait_ms) return false;
    platform::SleepMs(static_cast<uint32_t>(
        std::min<uint64_t>(kDictionaryRetryMs, services.dictionary_lock_wait_ms - waited)));
  }
}

}  // namespace

DictionaryLock::DictionaryLock(const SchemaServices& services, CoreSessionContext* session)
    : entered_(WaitForDictionaryLock(services)) {
  if (!entered_) return;
  // Entered again (the lock is recursive) so that the session records it;
  // the bare entry of the wait is left at once.
  guard_.emplace(*services.dictionary_lock, session);
  LeaveLockPair(*services.dictionary_lock);
}

}  // namespace trelun
