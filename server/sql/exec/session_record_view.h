#pragma once
// The session functions' view of a real session: the session record the
// host keeps for the connection. The statement's owner makes one per
// statement and hands it to the function dispatch.
#include <cstdint>
#include <string_view>

#include "server/sql/functions/named_lock_functions.h"
#include "server/sql/functions/session_view.h"

namespace trelun {

struct SchemaServices;
struct ServiceStopFlags;
struct SessionInfo;

class SessionRecordView final : public SessionView {
 public:
  // `stop` may be null (no service flags: only the session's own kill
  // mark counts). Both outlive the view.
  SessionRecordView(SessionInfo& session, const ServiceStopFlags* stop) : session_(session), stop_(stop) {}

  // The named-lock table this session takes its locks in, and the waits
  // GET_LOCK stands in (either null: the lock functions have no table).
  void UseNamedLocks(CUserLockTable* table, const LockWaitServices* waits) {
    named_locks_.table = table;
    named_locks_.caller.session = &session_;
    named_locks_.services = waits;
  }
  // The longest text result (max_allowed_packet when the statement began).
  void SetLargestResultText(uint64_t bytes) { largest_result_text_ = bytes; }
  // Where NEXTVAL takes its values (the schema services); null: none.
  void SetSequences(const SchemaServices* schema) { schema_ = schema; }

  uint32_t ConnectionId() const override;
  std::string_view LoginUser() const override;
  std::string_view LoginHost() const override;
  std::string_view AccountUser() const override;
  std::string_view AccountHostPattern() const override;
  bool HasDatabase() const override;
  std::string_view Database() const override;
  // What the statement before this one left in the record: the executor
  // writes the counts only once a statement has ended.
  int64_t FoundRows() const override;
  int64_t RowCount() const override;
  int64_t LastInsertId() const override;
  void SetLastInsertId(int64_t id) override;
  std::string_view VersionText() const override;
  // When the session's command started (its record's stamp).
  int64_t StatementInstant() const override;
  const NamedLockAccess* NamedLocks() const override {
    return named_locks_.table != nullptr && named_locks_.services != nullptr ? &named_locks_ : nullptr;
  }
  uint64_t LargestResultText() const override { return largest_result_text_; }
  uint8_t ConnectionCollation() const override;
  // The kill mark the session table raises for KILL and KILL QUERY (and a
  // deadlock victim's), or the service going down.
  bool KillRequested() const override;
  // Of the session's current database; CURRVAL is the session's own.
  int32_t NextSequenceValue(std::string_view name, int64_t& value) override;
  int32_t CurrentSequenceValue(std::string_view name, int64_t& value) override;

 private:
  SessionInfo& session_;
  const ServiceStopFlags* stop_;
  NamedLockAccess named_locks_;
  const SchemaServices* schema_ = nullptr;
  uint64_t largest_result_text_ = kDefaultMaxAllowedPacket;
};

}  // namespace trelun
