#pragma once
// Where a configuration object meets the other processes of its instance:
// the shared change area and the lock that serialises its use.
#include <cstdint>
#include <memory>

namespace trelun {

class ConfigChangeChannel {
 public:
  virtual ~ConfigChangeChannel() = default;
  // The area: kSharedConfigAreaSize bytes, 4-byte aligned, zero when new.
  virtual uint8_t* Area() = 0;
  // Takes the cross-process lock; false when it could not be had within its
  // bound (a peer that holds it too long), and then the caller goes on
  // without the queue.
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
};

// The channel of the current instance: the shared area and the semaphore
// "CONFIGHELPER", owner-only, joined when another process of the instance
// has already created them. Null when either cannot be had.
std::unique_ptr<ConfigChangeChannel> OpenInstanceChangeChannel();

}  // namespace trelun
