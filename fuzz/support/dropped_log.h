#pragma once
// A trace ring that drops every message: targets whose code logs each
// damaged record install it once, since nobody reads those lines here.
#include "core/log/trace.h"

namespace trelun::fuzz {

class DroppedLog final : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return false; }
  void Write(const char*, uint32_t, int32_t, MessageCode, const char*) override {}
};

// Installs one DroppedLog for the process (the first call does).
inline void DropTraceMessages() {
  static DroppedLog* log = [] {
    auto* ring = new DroppedLog();
    InstallTraceRing(ring);
    return ring;
  }();
  (void)log;
}

}  // namespace trelun::fuzz
