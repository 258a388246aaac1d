/*
 * Installs itself as the trace ring when constructed and installs null when destroyed, so it does
 * not put back a ring that was there before. Captures should follow one another, not nest.
 */
#pragma once
// Collects the log lines written while it lives, for tests that check what
// was logged.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/trace.h"

namespace trelun::client::testing {

class TraceCapture : public TraceRing {
 public:
  TraceCapture() { InstallTraceRing(this); }
  ~TraceCapture() override { InstallTraceRing(nullptr); }
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The text is copied into the list, so the caller's buffer may change after the call. The lock
    // lets other threads log while a test reads.
    lines_.push_back({code, text});
  }
  bool Has(MessageCode code) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [code](const auto& line) { return line.first == code; });
  }
  std::string All() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line.second + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<MessageCode, std::string>> lines_;
};

}  // namespace trelun::client::testing
