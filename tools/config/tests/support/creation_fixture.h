#pragma once
// A repeatable creation for the tests: a fixed clock, database id, time
// zone, memory size and random source, events that are recorded, and a
// temporary home folder with a snapshot of everything in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/tests/support/test_files.h"
#include "tools/config/creation_environment.h"
#include "tools/config/creation_events.h"
#include "tools/config/instance_creation.h"

namespace trelun::testing {

// 2026-01-01 00:00:00 UTC as a file time.
inline constexpr uint64_t kFixedFileTime = 134116992000000000ull;
inline constexpr uint16_t kFixedDatabaseId = 0x5A17;
inline constexpr int32_t kFixedTimeZone = 8;
inline constexpr const char* kFixedPassword = "Fixed-Root-Pass-1";
inline constexpr uint64_t kFixedMemoryMb = 16384;
// The port another program holds.
inline constexpr uint16_t kTakenPort = 4200;

// Random bytes 0, 1, 2, ... so a generated password is known in advance.
inline CreationEnvironment FixedEnvironment() {
  CreationEnvironment environment;
  environment.file_time_now = [] { return kFixedFileTime; };
  environment.new_database_id = [](uint16_t* id) {
    *id = kFixedDatabaseId;
    return true;
  };
  environment.random_bytes = [next = uint8_t{0}](void* out, size_t size) mutable {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i) bytes[i] = next++;
    return true;
  };
  environment.time_zone_hours = [] { return kFixedTimeZone; };
  environment.physical_memory_bytes = [] { return kFixedMemoryMb * 1048576; };
  environment.port_in_use = [](uint16_t port) { return port == kTakenPort; };
  return environment;
}

class RecordedEvents : public CreationEvents {
 public:
  void Progress(int32_t percent, CreationStep) override { progress.push_back(percent); }
  void Notify(const CreationNotice& notice) override { notices.push_back(notice); }
  bool Confirm(const CreationWarning& warning) override {
    warnings.push_back(warning);
    return accept;
  }

  bool accept = true;
  std::vector<int32_t> progress;
  std::vector<CreationNotice> notices;
  std::vector<CreationWarning> warnings;
};

// Every name under a folder with its mode and, for files, its bytes.
inline std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> snapshot;
  if (!std::filesystem::exists(root)) return snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info;
    lstat(entry.path().c_str(), &info);
    std::string value = std::to_string(info.st_mode);
    if (entry.is_regular_file()) value += ":" + ReadBytes(entry.path());
    snapshot[std::filesystem::relative(entry.path(), root).string()] = value;
  }
  return snapshot;
}

class CreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(MakeTempFolder("trelun-config"));
    home_ = root_ / "home";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A request with the fixed password and explicit address.
  InstanceRequest Request() const {
    InstanceRequest request;
    request.folder = home_.string();
    request.local_ip = "192.168.1.20";
    request.password_given = true;
    request.password = kFixedPassword;
    return request;
  }

  int32_t Create(const InstanceRequest& request) {
    events_ = RecordedEvents{};
    events_.accept = accept_;
    return CreateLocalInstance(request, environment_, events_, &outcome_);
  }

  std::filesystem::path SystemFile(const char* name = "Trelun") const {
    return home_ / "Data" / name / "System.dbf";
  }

  std::filesystem::path root_;
  std::filesystem::path home_;
  CreationEnvironment environment_ = FixedEnvironment();
  RecordedEvents events_;
  bool accept_ = true;
  CreationOutcome outcome_;
};

}  // namespace trelun::testing
