// A stand-in for the server's row changes in the persistence tests: opens
// a memory data file's region and the system file's by name, rewrites row 1
// of the file's test block and stamps the change as the server does, then,
// unless told "nosave", posts storage command 2 and waits (up to 10 s) for
// the answer 32.
//   row_changer <mapping name> <row text> <stamp> [nosave]
// Exit code: 0 done, 1 a region is missing, 2 no answer.
#include <cstdlib>
#include <string>

#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_mapping.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/support/persistence_rows.h"

int main(int argc, char** argv) {
  using namespace trelun;
  if (argc < 4) return 3;
  platform::SharedMemory data;
  platform::SharedMemory system;
  if (data.Open(argv[1]) != 0 || system.Open(kSystemFileMappingName) != 0) return 1;
  auto* image = static_cast<uint8_t*>(data.data());
  auto* header = static_cast<uint8_t*>(system.data());
  const int64_t stamp = std::strtoll(argv[3], nullptr, 0);
  storage_service::testing::PutRow(image + storage_service::testing::TestBlockOffset(), 1, argv[2], stamp);
  storage_service::testing::MarkRowChange(image, header, stamp);
  if (argc > 4 && std::string(argv[4]) == "nosave") return 0;
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kSave);
  platform::NamedEvent event;
  if (event.CreateOrOpen(kStorageEventName, platform::ResetMode::kAuto) == 0) event.Set();
  for (int i = 0; i < 10000; ++i) {
    if (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) == storage_command::kDone) return 0;
    platform::SleepMs(1);
  }
  return 2;
}
