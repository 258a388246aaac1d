// A second process of an instance (TRELUN_HOME) that shares the
// configuration through the change queue, as the persistence service does.
//   config_peer set <ini> <section> <key> <value>    set and queue the change
//   config_peer expect <ini> <section> <key> <value> exit 0 when, after applying
//                                                    the queue, the key holds value
#include <cstring>
#include <string>

#include "core/config/config_helper.h"
#include "core/config/shared_config_area.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  trelun::ConfigHelper config;
  config.Load(argv[2]);
  if (!config.OpenSharedMemory()) return 3;
  if (std::strcmp(argv[1], "set") == 0) {
    return config.SetAndShare(argv[3], argv[4], argv[5], trelun::kOtherWriter) ? 0 : 1;
  }
  config.SyncSharedChanges(trelun::kOtherWriter);
  return config.GetText(argv[3], argv[4], "") == argv[5] ? 0 : 1;
}
