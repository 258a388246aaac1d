#pragma once
// Collects what the code under test logs, by installing itself as the
// log's trace ring for the life of the object.
#include <mutex>
#include <string>
#include <vector>

#include "core/log/trace.h"

namespace trelun::storage_service::testing {

class LogCapture : public TraceRing {
 public:
  LogCapture() { InstallTraceRing(this); }
  ~LogCapture() override { InstallTraceRing(nullptr); }

  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(code);
    texts_.push_back(text);
  }

  int Count(MessageCode code) const {
    std::lock_guard<std::mutex> hold(mutex_);
    int count = 0;
    for (MessageCode logged : codes_) count += logged == code;
    return count;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<MessageCode> codes_;
  std::vector<std::string> texts_;
};

}  // namespace trelun::storage_service::testing
