// A table made after another was dropped takes the dropped table's blocks
// from the free blocks. The table file's Map, which names each block's
// owner, reaches the disk on its own path, before the blocks a still open
// transaction filled: after a kill of both services the disk can name the
// new table the owner of blocks whose bytes are still the dropped table's
// rows. Those rows must never come back as the new table's.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/cached_file.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::MapEntry;

class RecycledBlockKill : public ClientStatements {
 protected:
  // Block number -> owner, as the table file's Map on disk says now.
  std::map<uint32_t, uint32_t> OwnersOnDisk() {
    std::ifstream in(home_ + "Data/Trelun/tables.dbf", std::ios::binary);
    std::map<uint32_t, uint32_t> owners;
    std::vector<char> unit(formats::kCachedFileUnit);
    if (!in.read(unit.data(), static_cast<std::streamsize>(unit.size()))) return owners;
    int64_t at = Field<int32_t>(unit, offsetof(CachedFileHeader, FirstMapPosition));
    for (int hops = 0; at > 0 && hops < 1000; ++hops) {
      in.seekg(at);
      if (!in.read(unit.data(), static_cast<std::streamsize>(unit.size()))) break;
      if (std::memcmp(unit.data(), formats::kMapBlockTag, 4) != 0) break;
      const int32_t used = Field<int32_t>(unit, offsetof(FileMapBlock, UsedEntries));
      for (int32_t n = 0; n < used && n < formats::kMapEntriesPerBlock; ++n) {
        const size_t entry = formats::kMapEntriesOffset + static_cast<size_t>(n) * formats::kCachedMapEntrySize;
        const auto number = Field<uint32_t>(unit, entry + offsetof(MapEntry, BlockNumber));
        if (number != 0) owners[number] = Field<uint32_t>(unit, entry + offsetof(MapEntry, OwnerTableId));
      }
      at = Field<int64_t>(unit, offsetof(FileMapBlock, NextPosition));
    }
    return owners;
  }
  template <typename T>
  static T Field(const std::vector<char>& bytes, size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  }
};

TEST_F(RecycledBlockKill, ADroppedTablesRowsNeverComeBackInTheTableThatTookItsBlocks) {
  ASSERT_EQ(Run("CREATE TABLE other (id INT PRIMARY KEY)").error, 0u);
  ASSERT_EQ(Run("CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(100))").error, 0u);
  for (int first = 1; first <= 6000; first += 2000) {
    std::string insert = "INSERT INTO a VALUES ";
    for (int id = first; id < first + 2000; ++id) {
      insert += (id > first ? "," : "") + ("(" + std::to_string(id) + ",'row of a " + std::to_string(id) + "')");
    }
    ASSERT_EQ(Run(insert).error, 0u);
  }
  // A clean stop writes everything: a's rows are in its blocks on disk.
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  // a owns the most blocks (other has one).
  std::map<uint32_t, int> blocks_of;
  const std::map<uint32_t, uint32_t> before = OwnersOnDisk();
  for (const auto& [block, owner] : before) {
    if (owner != 0) ++blocks_of[owner];
  }
  uint32_t a_id = 0;
  for (const auto& [owner, count] : blocks_of) {
    if (a_id == 0 || count > blocks_of[a_id]) a_id = owner;
  }
  ASSERT_NE(a_id, 0u);
  ASSERT_GE(blocks_of[a_id], 2);

  ASSERT_EQ(Run("DROP TABLE a").error, 0u);
  ASSERT_EQ(Run("CREATE TABLE b (id INT PRIMARY KEY, v VARCHAR(100))").error, 0u);
  // An open transaction fills b from a's old blocks.
  MYSQL* writer = OtherClient();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(Run(writer, "BEGIN").error, 0u);
  std::string insert = "INSERT INTO b VALUES ";
  for (int id = 100000; id < 100300; ++id) {
    insert += (id > 100000 ? "," : "") + ("(" + std::to_string(id) + ",'row of b')");
  }
  ASSERT_EQ(Run(writer, insert).error, 0u);
  // Commits elsewhere make the file's Map reach the disk, naming b the
  // owner of one of a's old blocks; b's rows, not committed, stay in the
  // cache.
  int next_id = 1;
  const bool taken_on_disk = WaitUntil([&] {
    if (Run("INSERT INTO other VALUES (" + std::to_string(next_id++) + ")").error != 0) return false;
    for (const auto& [block, owner] : OwnersOnDisk()) {
      const auto was = before.find(block);
      if (was != before.end() && was->second == a_id && owner != 0 && owner != a_id) return true;
    }
    return false;
  });
  ASSERT_TRUE(taken_on_disk) << "the Map naming b never reached the disk";
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  // b never had a committed row: none of a's rows may show there.
  EXPECT_EQ(One("SELECT COUNT(*) FROM b"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM b WHERE v LIKE 'row of a%'"), "0");
  ASSERT_EQ(Run("INSERT INTO b VALUES (1, 'after')").error, 0u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM b"), "1");
}

}  // namespace
}  // namespace trelun::e2e
