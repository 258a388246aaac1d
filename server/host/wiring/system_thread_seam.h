#pragma once
// The system thread as the host starts it: the system manager's thread with
// a session of its own ("SystemThread"), an alternate stack for the crash
// handler, and the purge of every turn, to which other parts add what they
// retire (the dictionary's deferred frees first).
#include <functional>
#include <mutex>
#include <vector>

#include "server/system/sessions/session_create.h"
#include "server/system/system_thread.h"

namespace trelun {

// The session id of the system thread.
inline constexpr uint32_t kSystemThreadSessionId = 2;

class HostSystemThread final : public SystemThreadSeam {
 public:
  HostSystemThread(CSessionManage& sessions, SessionParameterReader read) : sessions_(sessions), read_(read) {}

  // Adds work to every turn's purge; before Start.
  void AddPurgeHook(std::function<void()> hook) { purge_.push_back(std::move(hook)); }

  [[nodiscard]] int32_t Start(CSystemManage& manage) override;
  void Stop(uint32_t wait_ms) override { thread_.Stop(wait_ms); }
  bool running() const { return thread_.running(); }
  // The thread's session while it runs, else null.
  SessionInfo* session() const { return session_; }

 private:
  void Begin();
  void End();

  CSessionManage& sessions_;
  SessionParameterReader read_;
  std::vector<std::function<void()>> purge_;
  SessionInfo* session_ = nullptr;
  SystemThread thread_;
};

}  // namespace trelun
