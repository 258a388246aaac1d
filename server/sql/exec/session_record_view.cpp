#include "server/sql/exec/session_record_view.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/schema/sequences.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"
#include "server/system/version_text.h"

namespace trelun {
namespace {

}  // namespace

uint32_t SessionRecordView::ConnectionId() const { return session_.id(); }

// The login keeps the account's name: the name the client typed matched it.
std::string_view SessionRecordView::LoginUser() const { return AccountUser(); }

std::string_view SessionRecordView::LoginHost() const {
  const MySqlLoginPart& login = session_.login;
  if (login.host_name[0] != '\0') return ReadTextField(login.host_name);
  return ReadTextField(login.client.text);
}

std::string_view SessionRecordView::AccountUser() const { return ReadTextField(session_.login.user_name); }

std::string_view SessionRecordView::AccountHostPattern() const { return ReadTextField(session_.login.account_host); }

bool SessionRecordView::HasDatabase() const { return !Database().empty(); }

// The name as the session selected it, else as the database was created.
std::string_view SessionRecordView::Database() const {
  if (session_.database_name[0] != '\0') return ReadTextField(session_.database_name);
  const DatabaseInfo* database = session_.database.load(std::memory_order_acquire);
  if (database == nullptr) return {};
  return ReadTextField(database->m_sDatabaseName);
}

int64_t SessionRecordView::FoundRows() const { return session_.variables.found_rows; }

int64_t SessionRecordView::RowCount() const { return session_.variables.row_count; }

int64_t SessionRecordView::LastInsertId() const { return session_.variables.last_insert_id; }

void SessionRecordView::SetLastInsertId(int64_t id) { session_.variables.last_insert_id = id; }

std::string_view SessionRecordView::VersionText() const { return ServerVersionText(); }

uint8_t SessionRecordView::ConnectionCollation() const { return session_.variables.connection_collation; }

int64_t SessionRecordView::StatementInstant() const {
  return static_cast<int64_t>(session_.command_started_at.load(std::memory_order_acquire));
}

bool SessionRecordView::KillRequested() const {
  static const ServiceStopFlags kRunning;
  return SessionStateCode(session_, stop_ != nullptr ? *stop_ : kRunning) != kOk;
}

int32_t SessionRecordView::NextSequenceValue(std::string_view name, int64_t& value) {
  value = 0;
  if (schema_ == nullptr) return kUnderDevelopment;
  const uint8_t database = session_.database_number.load(std::memory_order_acquire);
  const int64_t stamp = session_.statement_stamp.load(std::memory_order_acquire);
  const int32_t rc = trelun::NextSequenceValue(*schema_, &session_.core, database, name, stamp, value);
  if (rc != kOk) return rc;
  session_.sequence_values.Remember(database, name, value);
  return kOk;
}

int32_t SessionRecordView::CurrentSequenceValue(std::string_view name, int64_t& value) {
  value = 0;
  if (schema_ == nullptr) return kUnderDevelopment;
  const uint8_t database = session_.database_number.load(std::memory_order_acquire);
  {
    const EpochGuard guard;
    if (FindSequence(*schema_->dictionary, database, name) == nullptr) return kSequenceDoesNotExist;
  }
  return session_.sequence_values.Find(database, name, value) ? kOk : kSequenceNoSessionValue;
}

}  // namespace trelun
