#pragma once
// The temporary tables of the sessions. A temporary table is an ordinary
// table of the dictionary under a name no user table can have ("#temp-",
// the owning session's id, a number of its own); each session keeps the
// names it gave its tables, so that in that session the name it wrote
// stands for its temporary table, before a permanent table of the same
// name, while every other session neither finds nor lists it. The session
// drops its tables when it ends, and a start drops any a crash left.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/catalog/dictionary/object_info.h"

namespace trelun {

inline constexpr char kTemporaryTablePrefix[] = "#temp-";

bool IsTemporaryTableName(const char* name);
inline bool IsTemporaryTable(const ObjectInfo& object) { return IsTemporaryTableName(object.m_sObjectName); }

// What a name stands for in the calling thread's session.
enum class TemporaryLookup : uint8_t {
  kAsWritten,  // the name itself
  kTemporary,  // the session's temporary table of that name (its hidden name given)
  kHidden,     // another session's temporary table: no table for this one
};

class CTemporaryTables {
 public:
  // The id of the session the calling thread runs, 0 for none; set once,
  // before any session runs.
  using SessionOfThread = std::function<uint32_t()>;
  void SetSessionSource(SessionOfThread source);

  // `hidden` receives kObjectNameSize + 1 bytes.
  TemporaryLookup Resolve(uint8_t database_no, const char* name, char* hidden) const;
  // The hidden name of the calling session's temporary table `name` in the
  // database: the one it has, else a new one, kept from now on. kOk;
  // kNullArgument without a session.
  [[nodiscard]] int32_t Claim(uint8_t database_no, const char* name, char* hidden);

  // The calling session's temporary table `name` is known as `new_name`
  // in `new_database_no` from now on; nothing when it has none.
  void Rename(uint8_t database_no, const char* name, uint8_t new_database_no, const char* new_name);

  struct Entry {
    uint32_t session = 0;
    uint8_t database_no = 0;
    std::string name;
    std::string hidden;
  };
  // The session's entries, which it no longer holds (its end).
  std::vector<Entry> TakeSession(uint32_t session);

 private:
  uint32_t CurrentSession() const;
  // The session's entry for the name, under lock_; null when none.
  const Entry* FindEntry(uint32_t session, uint8_t database_no, const char* name) const;
  Entry* FindEntry(uint32_t session, uint8_t database_no, const char* name);

  SessionOfThread session_of_thread_;
  std::atomic<int32_t> held_{0};
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  uint64_t next_number_ = 1;
};

}  // namespace trelun
