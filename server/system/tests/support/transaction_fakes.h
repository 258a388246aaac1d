#pragma once
// A clock moved by hand and session hooks answered from a table, for the
// tests of stamps, lock queues and table locks.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun::testing {

struct ManualClock : TransactionClock {
  std::atomic<uint64_t> file_time{0};
  std::atomic<uint64_t> monotonic_ns{1'000'000'000};
  uint64_t FileTime() override { return file_time.load(); }
  uint64_t MonotonicNs() override { return monotonic_ns.load(); }
  void AdvanceMs(uint64_t ms) { monotonic_ns += ms * 1'000'000; }
};

// The file time of a UTC date and time.
inline uint64_t FileTimeOfUtc(int64_t unix_seconds) { return platform::FileTimeFromUnix(unix_seconds); }

struct FakeSessions : ISessionHooks {
  std::mutex mutex;
  std::map<int32_t, SessionTransaction*> sessions;
  std::map<const SessionTransaction*, int32_t> states;  // CheckSessionState answers
  int64_t oldest_needed = INT64_MAX;                    // INT64_MAX: nobody needs anything

  void Add(SessionTransaction* session) {
    std::lock_guard<std::mutex> lock(mutex);
    sessions[session->session_id] = session;
  }
  void SetState(const SessionTransaction* session, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    states[session] = code;
  }
  int32_t CheckSessionState(SessionTransaction* session) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = states.find(session);
    return it == states.end() ? 0 : it->second;
  }
  SessionTransaction* FindSession(int32_t id) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }
  int64_t OldestNeededStamp(int64_t oldest_open) override {
    std::lock_guard<std::mutex> lock(mutex);
    return oldest_needed == INT64_MAX ? oldest_open : oldest_needed;
  }
};

struct FakeCluster : IClusterHooks {
  uint8_t state = 0;
  int32_t answer = 0;
  int64_t asked = 0;
  uint8_t NodeState() override { return state; }
  int32_t AskHorizon(int64_t candidate) override {
    asked = candidate;
    return answer;
  }
};

struct RecordingFlush : ICacheFlushStamps {
  std::vector<int64_t> stamps;
  void AddFlushTimestamp(int64_t stamp) override { stamps.push_back(stamp); }
};

}  // namespace trelun::testing
