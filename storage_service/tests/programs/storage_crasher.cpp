// Crashes under the persistence service's crash handler, for the tests:
//   storage_crasher <log folder> <DEBUG_DUMP_FILE value>
// It logs one line into its own log in the folder first, so that the log
// file exists, then installs the handler with a header whose parameter 15
// is the given value, and takes the signal of a fault.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/own_log.h"
#include "storage_service/storage_crash_handler.h"

int main(int argc, char** argv) {
  using namespace trelun;
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  std::vector<uint8_t> bytes(kSystemFirstBlockOffset);
  SystemFileImage header(bytes.data(), bytes.size());
  WriteSystemFileGeometry(header, kSystemFirstBlockOffset, 1);
  if (WriteSystemParameter(header, 15, std::atoi(argv[2]), 1) != 0) return 2;

  storage_service::OwnLog log;
  log.SetFolder(folder);
  log.AddLogLine("storage_crasher", 0, 3, 1, "about to crash");
  log.Flush();
  if (!storage_service::InstallStorageCrashHandler(folder, header, log.file_path())) return 2;
  std::raise(SIGSEGV);
  return 0;
}
