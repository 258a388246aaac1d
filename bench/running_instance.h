#pragma once
// A new instance made by trelun-config in a temporary folder, with both
// services running, stopped and removed when the object goes; for the
// benchmarks that visit the real TrelunService (TRELUN_BENCH_BIN_DIR names
// the build's programs).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_listener.h"
#include "platform/paths.h"
#include "platform/socket.h"

namespace trelun::mysql {

namespace bench_instance_fs = std::filesystem;

inline const std::string kBin = TRELUN_BENCH_BIN_DIR;

inline int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline uint16_t FreePort() {
  platform::Socket socket;
  if (platform::Socket::Listen("127.0.0.1", 0, 1, &socket) != platform::SocketStatus::kOk) return 0;
  return socket.LocalPort();
}

// A free port other than `taken`.
inline uint16_t NativePort(uint16_t taken) {
  uint16_t port = FreePort();
  while (port == taken) port = FreePort();
  return port;
}

// A new instance with both services running, stopped and removed at the end.
struct RunningInstance {
  std::string home;
  std::string object_folder;
  uint16_t port = 0;
  bool running = false;

  RunningInstance() {
    std::string pattern = (bench_instance_fs::temp_directory_path() / "trelun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    home = pattern + "/";
    setenv("TRELUN_HOME", home.c_str(), 1);
    object_folder = platform::InstanceObjectFolder();
    port = FreePort();
    std::ofstream(home + "password") << kPassword << "\n";
    running = Run(kBin + "/trelun-config create " + home + "inst --preset single --system-size 4 --cache-size 32" +
                  " --table-size 16 --index-size 16 --mysql-port " + std::to_string(port) + " --port " +
                  std::to_string(NativePort(port)) + " --password-file " +
                  home + "password --yes") == 0 &&
              Run(kBin + "/trelun-config start " + home + "inst") == 0;
    home += "inst/";
    setenv("TRELUN_HOME", home.c_str(), 1);
  }
  ~RunningInstance() {
    (void)Run(kBin + "/trelun-config stop " + home);
    std::error_code error;
    bench_instance_fs::remove_all(platform::InstanceObjectFolder(), error);
    bench_instance_fs::remove_all(object_folder, error);
    bench_instance_fs::remove_all(bench_instance_fs::path(home).parent_path().parent_path(), error);
  }
};

}  // namespace trelun::mysql
