/*
 * Starts the system manager's thread with three callbacks added to its parts: one opens the
 * thread's session, one unregisters it, one runs the purge hooks.
 */
#include "server/host/wiring/system_thread_seam.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/crash_handler.h"

namespace trelun {

int32_t HostSystemThread::Start(CSystemManage& manage) {
  SystemThreadParts parts = SystemThreadPartsOf(manage);
  parts.purge = [this] {
    // Hooks run in the order they were added, and no lock guards the list, so it must be complete
    // before the thread starts.
    for (const auto& hook : purge_) hook();
  };
  parts.thread_begin = [this] { Begin(); };
  parts.thread_end = [this] { End(); };
  return thread_.StartWith(std::move(parts));
}

void HostSystemThread::Begin() {
  (void)platform::PrepareCrashStackForThread();
  SessionInfo* session = nullptr;
  if (int32_t rc = CreateSystemSession(sessions_, read_, kSystemThreadSessionId, "SystemThread", &session); rc != kOk) {
    // The thread still serves the persistence service; only the lookups of
    // its own session find nothing.
    Trace("MemStorageThread", kLogSystemThreadCouldNotCreateSession, rc);
    return;
  }
  // Set only after creation succeeded, so session() stays null otherwise.
  session_ = session;
}

void HostSystemThread::End() { UnregisterSession(sessions_, &session_); }

}  // namespace trelun
