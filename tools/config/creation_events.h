#pragma once
// What the creation tells its front end, in place of a window's status line,
// progress bar and message boxes: progress, notices (one per refusal or
// failure, with the value it concerns) and warnings that the operator may
// decline. The library never prints; the program renders these as text.
#include <cstdint>
#include <string>

namespace trelun {

enum class CreationStep : uint8_t {
  kWritingConfiguration,
  kCreatingFolders,
  kWritingSystemFile,
  kWritingInstanceFiles,
  kDone,
};

enum class NoticeKey : uint8_t {
  kNameInvalid,          // subject: the name
  kNotDigits,            // subject: the parameter's name
  kNumberTooLarge,       // subject: the parameter's name
  kSystemFileTooSmall,   // subject: the parameter's name
  kPortInvalid,          // subject: the parameter's name
  kPortsEqual,           // number: the port both protocols would take
  kPresetInvalid,        // number: the preset index
  kAddressInvalid,       // subject: the option's name
  kPasswordEmpty,
  kPathTooLong,          // subject: the path; number: the bytes it may have
  kPathNotUsable,        // subject: the path; number: errno
  kFileNameInvalid,      // subject: the "systemfile" key's value
  kConfigUnreadable,     // subject: the path; number: errno (0: malformed)
  kConfigCannotHold,     // subject: the key that would not read back as written
  kInstanceExists,       // subject: the instance name
  kNoRoom,               // subject: the folder; number: its free MB
  kFileExists,           // subject: the path
  kWriteFailed,          // subject: the path; number: errno
  kLayoutFailed,         // number: the layout's result code
  kRandomSourceFailed,   // number: errno
  kUndoFailed,           // subject: the path left behind; number: errno
  kPortTaken,            // number: the MySQL port another program listens on
};

struct CreationNotice {
  NoticeKey key;
  std::string subject;
  int64_t number = 0;
};

enum class WarningKey : uint8_t {
  kLargeServiceSmallCache,      // value: cache MB; bound: the advised least
  kLargeServiceFewLogGroups,    // value: log groups; bound: the advised least
  kStandardServiceSmallCache,   // value: cache MB; bound: the advised least
  kCacheOverMemory,             // value: cache MB; bound: the machine's memory in MB
};

struct CreationWarning {
  WarningKey key;
  int64_t value = 0;
  int64_t bound = 0;
};

class CreationEvents {
 public:
  virtual ~CreationEvents() = default;
  // percent runs from 0 to 100.
  virtual void Progress(int32_t percent, CreationStep step) = 0;
  virtual void Notify(const CreationNotice& notice) = 0;
  // True to go on, false to stop before anything is written.
  virtual bool Confirm(const CreationWarning& warning) = 0;
};

}  // namespace trelun
