#pragma once
// Collects what is logged while it lives, for tests that expect a message.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/trace.h"

namespace trelun::testing {

class TraceCapture : public TraceRing {
 public:
  struct Line {
    int32_t code;
    std::string text;
  };

  TraceCapture() { InstallTraceRing(this); }
  ~TraceCapture() override { InstallTraceRing(nullptr); }

  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({code, text});
  }
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Has(int32_t code, const std::string& text) {
    for (const Line& line : Lines()) {
      if (line.code == code && line.text == text) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace trelun::testing
