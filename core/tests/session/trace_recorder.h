/*
 * Records by standing in as the installed trace ring for its own lifetime, with one index across
 * the three vectors describing one message.
 */
#pragma once
// Records the message codes logged while it is installed.
#include <string>
#include <vector>

#include "core/log/trace.h"

namespace trelun::testing {

class TraceRecorder : public TraceRing {
 public:
  TraceRecorder() { InstallTraceRing(this); }
  // Leaves no ring installed, not the one before it, so recorders must not nest.
  ~TraceRecorder() override { InstallTraceRing(nullptr); }

  bool Accepts(int32_t) const override { return true; }
  void Write(const char* name, uint32_t, int32_t, MessageCode code, const char* text) override {
    codes.push_back(code);
    names.emplace_back(name);
    texts.emplace_back(text);
  }

  std::vector<MessageCode> codes;
  std::vector<std::string> names;
  std::vector<std::string> texts;
};

}  // namespace trelun::testing
