#pragma once
// Which catalogue entries a session may see. A system session sees all; a
// client session sees a user object when its account may show databases or
// select on the whole server, or when a grant covers the object, and a
// database when one of its grants reaches it (information_schema always).
#include <cstdint>

namespace trelun {

class LoadedAccountStore;
struct SessionInfo;

class ViewRights {
 public:
  // Decides the global rights once; `accounts` may be null (then only a
  // system session sees anything).
  ViewRights(const SessionInfo* session, const LoadedAccountStore* accounts);

  // The session's user number names an account (always for a system session).
  bool known() const { return known_; }
  bool SeesObject(uint8_t database_no, int32_t object_id) const;
  bool SeesDatabase(uint8_t database_no) const;
  // One of `bits` held on the whole object (globally, on its database or
  // on it), not on some of its columns only.
  bool HoldsOnObject(uint8_t database_no, int32_t object_id, uint32_t bits) const;

 private:
  const LoadedAccountStore* accounts_ = nullptr;
  uint32_t account_id_ = 0;
  bool system_ = false;
  bool known_ = false;
  bool all_objects_ = false;
  bool all_databases_ = false;
};

}  // namespace trelun
