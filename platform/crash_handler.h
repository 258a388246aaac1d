#pragma once
// The crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it writes
// a log entry and the stack trace to a dump file named with the local time,
// then ends the process with the same signal. A crash is never turned into a
// normal return: the service that watches the process restarts it.
//
// The handler runs on an alternate signal stack, so that a stack overflow is
// reported too. Each thread needs its own alternate stack: the installing
// thread gets one, other threads call PrepareCrashStackForThread when they
// start. Everything the handler needs (names, time-zone offset, the unwinder)
// is prepared at installation; the handler itself only uses
// async-signal-safe calls.
#include <string>

namespace trelun::platform {

struct CrashHandlerSettings {
  // The dump file, a pattern whose number fields take the local year,
  // month, day, hour, minute and second (see FormatTimedPath), e.g.
  // JoinPath(ProgramFolder(), "Log/TrelunService%04d%02d%02d%02d%02d%02d.dmp").
  // Its folder is created at installation.
  std::string dump_path_pattern;
  // When not empty, the log entry is appended to this file as well.
  std::string log_path;
  // The operation name of the log entry.
  std::string operation_name = "ExceptionHandler";
  // False: only the log entry is written (to log_path and standard error),
  // no dump file.
  bool write_dump = true;
};

// Installs the handler (again, with new settings, when called twice). False
// with errno set when the pattern is not valid (EINVAL) or a folder, the
// stack or a signal action cannot be set up.
bool InstallCrashHandler(const CrashHandlerSettings& settings);

// Changes the file the log entry is appended to (empty: none), for a log
// that moves to a new file while the handler is installed. False when the
// path is too long (the previous one stays).
bool SetCrashLogPath(const std::string& log_path);

// Gives the calling thread its alternate signal stack (freed when the thread
// ends). False with errno set when it cannot be allocated.
bool PrepareCrashStackForThread();

}  // namespace trelun::platform
