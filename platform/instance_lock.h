#pragma once
// A lock that at most one process holds, such as "one persistence service
// per instance": an exclusive flock on a lock file. The kernel drops it when
// the holding process ends in any way, so a crash never leaves it taken.
//
// The lock file stays in place when released: removing it while another
// process waits to open it would let two processes lock two different files.
#include <string>
#include <string_view>

namespace trelun::platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the named lock of the instance ("Global\TrelunSvc" is the file
  // "TrelunSvc.lock" of the instance folder) without waiting. Returns 0,
  // EWOULDBLOCK when another holder has it (another process, or another
  // InstanceLock of this one), EINVAL for a bad name, or another errno value.
  [[nodiscard]] int Acquire(std::string_view name);
  // The same with a lock file at the given path (created 0600 if missing).
  [[nodiscard]] int AcquireFile(const std::string& path);
  void Release();

  bool held() const { return fd_ >= 0; }
  // The lock file while held, else empty.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace trelun::platform
