#pragma once
// The server's crash handler: a crash writes the log entry (code 100000000,
// with the stack trace) to TrelunService.log of the program folder and,
// once the system file is attached and system parameter 15
// (DEBUG_DUMP_FILE) is not 0, the dump "Log/TrelunService<time>.dmp" under
// the database path; then the process ends and TrelunStorage starts it
// again. Each server thread gives itself an alternate stack first, so that a
// stack overflow is reported too.
#include <string>

namespace trelun {

class SystemFileImage;

// Installs the handler (again, once the system file is attached); false
// when it cannot be installed.
bool InstallServiceCrashHandler(const SystemFileImage* image);

// The dump pattern under a database path.
std::string ServiceDumpPattern(const std::string& database_path);

}  // namespace trelun
