#pragma once
// What the operator asks for when creating an instance: its folder and
// name, a size preset, the eight sizes as typed (an empty one takes the
// default), the ports, this machine's address and the root password.
#include <array>
#include <cstdint>
#include <string>

namespace trelun {

// The eight size rows, in the order they are checked.
enum SizeRow : int32_t {
  kSystemFileRow,      // MB
  kMemoryDataRow,      // MB
  kMemoryIndexRow,     // MB
  kMemoryHashRow,      // MB
  kTableFileRow,       // MB
  kIndexFileRow,       // MB
  kCacheRow,           // MB
  kLogGroupsRow,       // active redo log groups
  kSizeRowCount,
};

enum class SizePreset : int32_t { kSingleMachine = 0, kStandardService = 1, kLargeService = 2 };
inline constexpr int32_t kPresetCount = 3;

// The smallest system file: room for the header, the map and the first
// seven blocks.
inline constexpr int32_t kSmallestSystemFileMb = 4;
inline constexpr const char* kDefaultInstanceName = "Trelun";
inline constexpr int32_t kDefaultListenPort = 3310;
inline constexpr int32_t kDefaultMySqlPort = 3306;

struct InstanceRequest {
  std::string folder;                  // the instance's home (TRELUN_HOME)
  std::string name = kDefaultInstanceName;
  int32_t preset = 0;                  // a SizePreset
  std::array<std::string, kSizeRowCount> sizes;  // as typed; empty: the default
  std::string listen_port;             // empty: the configuration's, else 3310
  std::string mysql_port;              // empty: the configuration's, else 3306
  std::string local_ip;                // empty: 255.255.255.255
  std::string listen_ip;               // empty: the configuration's, else every address (0.0.0.0)
  bool password_given = false;         // else a random one is generated
  std::string password;
};

// The option name of a row, as the program spells it ("system-size").
const char* SizeRowName(int32_t row);

// The default text of a row under a preset: the preset's cache and system
// file sizes, the common defaults for the rest.
const char* DefaultSizeText(int32_t preset, int32_t row);

// The configuration values the preset decides.
struct PresetKeys {
  const char* cluster;
  const char* connect_pools;
  const char* undo_area_mb;
};
const PresetKeys& PresetKeysOf(int32_t preset);

}  // namespace trelun
