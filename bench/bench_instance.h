#pragma once
// A new instance made by trelun-config in a temporary folder with both
// services running, stopped and removed at the end; root logs in with
// kInstancePassword over `port`.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "platform/socket.h"
#include "platform/tests/support/reserved_port.h"

namespace trelun::bench {

inline constexpr char kInstancePassword[] = "bench-pw";

inline int RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline uint16_t FreePort() { return platform::testing::ReservePort(); }

struct RunningInstance {
  std::string bin;
  std::string home;
  std::string object_folder;
  uint16_t port = 0;
  bool running = false;

  // `sizes`: trelun-config's size options of the new instance.
  RunningInstance(const std::string& bin_folder, const std::string& sizes) : bin(bin_folder) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "trelun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    home = pattern + "/";
    setenv("TRELUN_HOME", home.c_str(), 1);
    object_folder = platform::InstanceObjectFolder();
    port = FreePort();
    uint16_t native = FreePort();
    while (native == port) native = FreePort();
    std::ofstream(home + "password") << kInstancePassword << "\n";
    running = RunQuietly(bin + "/trelun-config create " + home + "inst --preset single " + sizes + " --mysql-port " +
                         std::to_string(port) + " --port " + std::to_string(native) + " --password-file " + home +
                         "password --yes") == 0 &&
              RunQuietly(bin + "/trelun-config start " + home + "inst") == 0;
    home += "inst/";
    setenv("TRELUN_HOME", home.c_str(), 1);
  }
  ~RunningInstance() {
    namespace fs = std::filesystem;
    (void)RunQuietly(bin + "/trelun-config stop " + home);
    std::error_code error;
    fs::remove_all(platform::InstanceObjectFolder(), error);
    fs::remove_all(object_folder, error);
    fs::remove_all(fs::path(home).parent_path().parent_path(), error);
  }
  RunningInstance(const RunningInstance&) = delete;
  RunningInstance& operator=(const RunningInstance&) = delete;
};

}  // namespace trelun::bench
