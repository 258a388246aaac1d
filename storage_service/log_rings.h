#pragma once
// The two shared log rings and their three events, as the persistence
// service creates them at its start: the trace ring with its event, then the
// redo ring's data and room events and the redo ring. A new ring gets its
// header before any other process can open it; an existing ring (a server
// still attached across a restart of the persistence service) keeps its
// header, positions and unread data.
#include "formats/log_ring_view.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace trelun::storage_service {

class LogRings {
 public:
  // Creates or opens everything; false after logging the step that failed
  // (what was made before stays until destruction).
  [[nodiscard]] bool InitLogEnvironment();

  formats::LogRingView trace() const { return View(trace_ring_); }
  formats::LogRingView redo() const { return View(redo_ring_); }
  platform::NamedEvent& trace_event() { return trace_event_; }
  platform::NamedEvent& redo_data_event() { return redo_data_event_; }
  platform::NamedEvent& redo_room_event() { return redo_room_event_; }

 private:
  static formats::LogRingView View(const platform::SharedMemory& ring) {
    return formats::LogRingView(static_cast<std::byte*>(ring.data()), ring.size());
  }

  platform::SharedMemory trace_ring_;
  platform::SharedMemory redo_ring_;
  platform::NamedEvent trace_event_;
  platform::NamedEvent redo_data_event_;
  platform::NamedEvent redo_room_event_;
};

}  // namespace trelun::storage_service
