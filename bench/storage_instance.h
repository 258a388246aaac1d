#pragma once
// What the commit benchmarks share: a new instance (trelun-config create)
// in which only TrelunStorage runs, this process attached to it as its
// server; and the fair baseline of a commit, pwrite + fdatasync of the 24
// record bytes on a file in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/temporary_instance.h"
#include "platform/service/service_control.h"
#include "platform/socket.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"

namespace trelun::bench {

// A port nothing listens on: creation refuses a MySQL port another program
// holds (a local MariaDB's 3306, say); the server never runs here.
inline std::string FreeMySqlPort() {
  platform::Socket probe;
  if (platform::Socket::Listen("127.0.0.1", 0, 1, &probe) != platform::SocketStatus::kOk) return "3306";
  return std::to_string(probe.LocalPort());
}

struct StorageInstance {
  // `prepare` may change the instance's files before TrelunStorage starts.
  explicit StorageInstance(const std::function<bool(const std::string& home)>& prepare = {}) {
    const std::string bin = TRELUN_BENCH_BIN_DIR;
    const std::string home = TheInstance().home + "/inst";
    std::ofstream(TheInstance().home + "/password") << "Bench-Password-1\n";
    if (std::system((bin + "/trelun-config create " + home + " --preset single --system-size 4 --cache-size 32" +
                     " --table-size 16 --index-size 16 --log-groups 3 --mysql-port " + FreeMySqlPort() +
                     " --password-file " + TheInstance().home +
                     "/password --yes >/dev/null 2>&1")
                        .c_str()) != 0) {
      return;
    }
    setenv("TRELUN_HOME", (home + "/").c_str(), 1);
    if (prepare && !prepare(home)) return;
    if (std::system((bin + "/TrelunStorage /RegServer >/dev/null 2>&1").c_str()) != 0) return;
    if (platform::StartService("TrelunStorage", 60000) != platform::ServiceResult::kOk) return;
    manage = std::make_unique<CSystemManage>(SystemManageSettings{}, fakes.seams());
    ready = manage->InitData() == 0;
  }
  ~StorageInstance() {
    manage.reset();
    (void)platform::StopService("TrelunStorage", 60000);  // the folder goes with the instance anyway
  }

  testing::FakeSeams fakes;
  std::unique_ptr<CSystemManage> manage;
  bool ready = false;
};

// The baseline's loop: each iteration writes the next 24 bytes of the
// thread's own file and syncs them.
inline void PwriteFdatasyncLoop(benchmark::State& state) {
  const std::string path = TheInstance().home + "/bare" + std::to_string(state.thread_index()) + ".bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  char bytes[24] = {};
  off_t at = 0;
  for (auto _ : state) {
    if (pwrite(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) std::abort();
    if (fdatasync(fd) != 0) std::abort();
    at += sizeof bytes;
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace trelun::bench
