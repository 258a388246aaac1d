#include "tools/config/cli_texts.h"

#include "platform/system_error.h"

namespace trelun {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ErrorText(int64_t error) { return platform::SystemErrorText(static_cast<int>(error)); }

}  // namespace

std::string NoticeText(const CreationNotice& n) {
  const std::string& s = n.subject;
  switch (n.key) {
    case NoticeKey::kNameInvalid:
      return "instance name " + Quoted(s) +
             " is not allowed: it must be one folder name (no '/', not '.' or '..', no control characters) "
             "of at most 31 bytes of UTF-8";
    case NoticeKey::kNotDigits: return "--" + s + ": the value must be a number of decimal digits";
    case NoticeKey::kNumberTooLarge: return "--" + s + ": the value is too large";
    case NoticeKey::kSystemFileTooSmall: return "--" + s + ": the system file must be at least 4 MB";
    case NoticeKey::kPortInvalid: return "--" + s + ": a port is a number from 1 to 65535";
    case NoticeKey::kPortsEqual:
      return "the native protocol and the MySQL protocol would both listen on port " + std::to_string(n.number) +
             ": give each its own (--port, --mysql-port)";
    case NoticeKey::kPortTaken:
      return "another program listens on the MySQL port " + std::to_string(n.number) +
             " (a local MariaDB or MySQL server, say): give a free one with --mysql-port";
    case NoticeKey::kAddressInvalid: return "--" + s + ": an IPv4 address is written A.B.C.D";
    case NoticeKey::kPresetInvalid: return "preset " + std::to_string(n.number) + " does not exist";
    case NoticeKey::kPasswordEmpty: return "the root password must not be empty";
    case NoticeKey::kPathTooLong:
      return "the database path " + Quoted(s) + " is too long: at most " + std::to_string(n.number) + " bytes fit";
    case NoticeKey::kPathNotUsable: return "the folder " + Quoted(s) + " cannot be used: " + ErrorText(n.number);
    case NoticeKey::kFileNameInvalid: return "the configured system file name " + Quoted(s) + " is not one file name";
    case NoticeKey::kConfigUnreadable:
      return Quoted(s) + " cannot be read" + (n.number != 0 ? ": " + ErrorText(n.number) : std::string(" as a configuration file"));
    case NoticeKey::kConfigCannotHold:
      return "the configuration key " + Quoted(s) + " cannot be written so that it reads back as its value";
    case NoticeKey::kInstanceExists: return "the instance " + Quoted(s) + " exists already";
    case NoticeKey::kNoRoom:
      return "the disk of " + Quoted(s) + " has " + std::to_string(n.number) + " MB free, too little for the system file";
    case NoticeKey::kFileExists: return Quoted(s) + " exists already and is never overwritten";
    case NoticeKey::kWriteFailed:
      return (s.empty() ? std::string("the creation") : Quoted(s)) + " failed: " + ErrorText(n.number) +
             "; what this run created was removed";
    case NoticeKey::kLayoutFailed: return "the system file could not be laid out (code " + std::to_string(n.number) + ")";
    case NoticeKey::kRandomSourceFailed: return "the random source failed: " + ErrorText(n.number);
    case NoticeKey::kUndoFailed: return Quoted(s) + " could not be taken back: " + ErrorText(n.number);
  }
  return "unknown notice";
}

std::string WarningText(const CreationWarning& warning) {
  const std::string value = std::to_string(warning.value);
  const std::string bound = std::to_string(warning.bound);
  switch (warning.key) {
    case WarningKey::kLargeServiceSmallCache:
      return "a cache of " + value + " MB does not suit the large service preset (" + bound +
             " MB or more is advised)";
    case WarningKey::kLargeServiceFewLogGroups:
      return value + " redo log groups do not suit the large service preset (" + bound + " or more are advised)";
    case WarningKey::kStandardServiceSmallCache:
      return "a cache of " + value + " MB does not suit the standard service preset (" + bound +
             " MB or more is advised)";
    case WarningKey::kCacheOverMemory:
      return "a cache of " + value + " MB is larger than this machine's memory (" + bound + " MB)";
  }
  return "unknown warning";
}

const char* StepText(CreationStep step) {
  switch (step) {
    case CreationStep::kWritingConfiguration: return "writing the configuration";
    case CreationStep::kCreatingFolders: return "creating the instance folder";
    case CreationStep::kWritingSystemFile: return "writing the system file";
    case CreationStep::kWritingInstanceFiles: return "writing the instance's files";
    case CreationStep::kDone: return "done";
  }
  return "";
}

}  // namespace trelun
