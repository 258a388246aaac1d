// Plays the server's side of a cached table file against the running
// TrelunStorage of the instance in TRELUN_HOME, with the real buffer cache
// and its flush half.
//   cache_flush_server commit <file> <block> <seed> <stamp> <committed path>
//       reads the block through its Map entry, rewrites its rows area
//       (pattern <seed>), commits the change at <stamp>, writes the block's
//       bytes as committed to <committed path>, flushes everything and
//       prints "flushed <result>"; then waits to be killed
//   cache_flush_server read <file> <block> <out path>
//       reads the block through its Map entry into a fresh copy, writes its
//       bytes to <out path> and prints "loaded <result>"
// Exit 2: bad arguments; 3: the cache could not be attached; 4: the block
// could not be read; 5: the bytes could not be written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "server/storage/tests/support/cache_server_stand_in.h"

namespace {

using trelun::CacheBlockGuard;
using trelun::storage::testing::CacheServerStandIn;

bool WriteBytes(const std::string& path, const uint8_t* bytes, int32_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), size);
  return static_cast<bool>(out);
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool commit = command == "commit" && argc == 7;
  if (!commit && !(command == "read" && argc == 5)) return 2;
  const auto file = static_cast<uint8_t>(atoi(argv[2]));
  const auto block = static_cast<uint32_t>(atoll(argv[3]));
  CacheServerStandIn server;
  if (server.Start(file) != 0) return 3;
  CacheBlockGuard guard(&server.cache());
  const int32_t loaded = server.Load(block, &guard);
  if (!commit) {
    if (loaded != 0) return 4;
    if (!WriteBytes(argv[4], guard.descriptor->DataAddress(), guard.descriptor->GetBlockSize())) return 5;
    printf("loaded %d\n", loaded);
    return 0;
  }
  if (loaded != 0) return 4;
  server.CommitChange(guard, static_cast<uint32_t>(atoi(argv[4])), atoll(argv[5]));
  if (!WriteBytes(argv[6], guard.descriptor->DataAddress(), guard.descriptor->GetBlockSize())) return 5;
  const int32_t flushed = server.cache().io().FlushAll();
  printf("flushed %d\n", flushed);
  fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
