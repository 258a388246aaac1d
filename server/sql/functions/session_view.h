#pragma once
// What the session functions read of the calling session. The session
// record implements it; tests implement a fake. Texts stay valid for the
// statement.
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"
#include "server/system/system_parameters.h"

namespace trelun {

struct NamedLockAccess;

class SessionView {
 public:
  virtual ~SessionView() = default;
  virtual uint32_t ConnectionId() const = 0;
  // The names recorded at login: the user and the host the client came
  // from (its host text, or its address when the host text is empty).
  virtual std::string_view LoginUser() const = 0;
  virtual std::string_view LoginHost() const = 0;
  // The account the login matched: its user name and host pattern (may be
  // empty).
  virtual std::string_view AccountUser() const = 0;
  virtual std::string_view AccountHostPattern() const = 0;
  // False when no database is selected.
  virtual bool HasDatabase() const = 0;
  virtual std::string_view Database() const = 0;
  // FOUND_ROWS and ROW_COUNT of the statement before (the session record
  // keeps them); a view that keeps none answers kCountUnknown, and the
  // functions answer "not built yet".
  static constexpr int64_t kCountUnknown = INT64_MIN;
  virtual int64_t FoundRows() const = 0;
  virtual int64_t RowCount() const = 0;
  virtual int64_t LastInsertId() const = 0;
  virtual void SetLastInsertId(int64_t id) = 0;
  // The server's version text, which the greeting sends too.
  virtual std::string_view VersionText() const = 0;
  // The instant the statement started, in FILETIME ticks (100 ns since
  // 1601-01-01 UTC): NOW and its kin give it for every row and call. 0 when
  // the caller has none (the functions then read the clock).
  virtual int64_t StatementInstant() const { return 0; }
  // The named-lock table and this session as its owner; null where the
  // session takes no named locks (the lock functions then answer kNullArgument).
  virtual const NamedLockAccess* NamedLocks() const { return nullptr; }
  // The session's collation_connection (its number): the collation a
  // literal text has. 0: none known.
  virtual uint8_t ConnectionCollation() const { return 0; }
  // The longest text a string function may give (the server's
  // max_allowed_packet): a longer result is NULL with a warning.
  virtual uint64_t LargestResultText() const { return kDefaultMaxAllowedPacket; }
  // True once the session or its statement has been asked to stop (KILL):
  // long waits look at it between slices.
  virtual bool KillRequested() const { return false; }
  // name.NEXTVAL and name.CURRVAL of a sequence of the session's current
  // database: kOk with `value`, else the refusal (kSequenceDoesNotExist,
  // kSequenceAtMaximum, kSequenceNoSessionValue for a CURRVAL before the
  // session's first NEXTVAL of it). A view without sequences answers
  // kUnderDevelopment.
  virtual int32_t NextSequenceValue(std::string_view name, int64_t& value) {
    (void)name;
    value = 0;
    return kUnderDevelopment;
  }
  virtual int32_t CurrentSequenceValue(std::string_view name, int64_t& value) { return NextSequenceValue(name, value); }
};

}  // namespace trelun
