#include "server/host/statement_runs/table_copy_run.h"

#include <cstring>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/host_write_inputs.h"
#include "server/host/transactions/lock_tables_gate.h"
#include "server/host/transactions/lock_tables_registry.h"
#include "server/sql/exec/maintenance/table_grant_statements.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/statement_engine.h"
#include "server/protocol/mysql/statement_executor.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// What the row copy left for the client: its conditions, its refusal's
// texts, its figures. The statements after it (the swap, the clean-up)
// begin their own diagnostics; these are put back at the end.
struct CopyResult {
  DiagnosticsArea diagnostics;
  std::string error_argument;
  std::string error_suffix;
  uint64_t rows = 0;
  std::string info;
};

// A row the copy refuses is answered as MySQL answers ALTER TABLE where
// the codes allow: a text that does not fit is "Data truncated" (1265), a
// NULL left in a column made NOT NULL "Invalid use of NULL value" (1138);
// other refusals are the INSERT's.
int32_t AlterRefusal(int32_t code) {
  if (code == kDataTooLongForColumn) return kDataTruncated;
  return code == kInsertNotNullFieldIsNull ? kInvalidUseOfNull : code;
}

class TableCopy {
 public:
  TableCopy(const TableCopyParts& parts, mysql::CMySQLSession& session, std::string schema, std::string table,
            int32_t object_id, std::string final_schema, std::string final_table)
      : parts_(parts),
        session_(session),
        schema_(std::move(schema)),
        table_(std::move(table)),
        final_schema_(std::move(final_schema)),
        final_table_(std::move(final_table)),
        new_name_(kAlterTablePrefix + std::string("new-") + std::to_string(object_id)),
        object_id_(object_id) {}

  int32_t Run(const std::vector<AlterColumnClause>& clauses, mysql::StatementOutcome* outcome) {
    // What a crash left behind from an earlier ALTER of this table goes
    // first: a copy not yet swapped in, or the rows a swap replaced.
    own_ = session_.record().diagnostics;
    (void)Nested("DROP TABLE IF EXISTS " + Name(new_name_) + ", " + Name(OldName(object_id_)));
    // That clean-up's notes are not the statement's.
    session_.record().diagnostics = own_;
    CopiedTable copy;
    int32_t code = LockAndRead(clauses, copy);
    if (code != kOk) {
      if (locked_) (void)parts_.locks->Unlock(session_.record().id());
      return code;
    }
    code = Nested(CreateTableText(copy, schema_, new_name_));
    if (code != kOk) {
      (void)parts_.locks->Unlock(session_.record().id());
      return Keep(code);
    }
    // Keys are made invisible again once both tables are locked: a key
    // change by a session holding table locks must name a table it locked
    // for writing.
    if (code == kOk) code = LockBoth(copy);
    for (const std::string& text : InvisibleKeyTexts(copy, schema_, new_name_)) {
      if (code == kOk && (code = Nested(text)) != kOk) Keep(code);
    }
    if (code == kOk) code = CopyRows(copy);
    if (code == kOk) {
      code = Nested("RENAME TABLE " + Name(table_) + " TO " + Name(old_name_) + ", " + Name(new_name_) + " TO " +
                    FinalName());
      if (code != kOk) Keep(code);
    }
    if (code == kOk) {
      // The table under its name has the grants it had; one that no
      // longer applies (a column grant of a dropped column) is not kept.
      const DiagnosticsArea swapped = session_.record().diagnostics;
      for (const std::string& grant : grants_) (void)Nested(grant);
      session_.record().diagnostics = swapped;
      // The swap is done: the old rows go; a failure here leaves only a
      // hidden table behind, not the user's.
      (void)Nested("DROP TABLE " + Name(old_name_));
    } else {
      // Without its lock on the new table the session may not drop it.
      if (!both_locked_ && locked_) locked_ = !parts_.locks->Unlock(session_.record().id());
      (void)Nested("DROP TABLE IF EXISTS " + Name(new_name_));
    }
    if (locked_) (void)parts_.locks->Unlock(session_.record().id());
    Restore();
    if (code != kOk) return code;
    outcome->affected_rows = result_.rows;
    outcome->info_length = std::min(result_.info.size(), sizeof outcome->info);
    std::memcpy(outcome->info, result_.info.data(), outcome->info_length);
    return kOk;
  }

 private:
  std::string Name(const std::string& table) const { return QuotedName(schema_) + "." + QuotedName(table); }
  // The name the new table takes: the old one's, or a RENAME's beside the
  // clauses.
  std::string FinalName() const {
    if (final_table_.empty()) return Name(table_);
    return QuotedName(final_schema_.empty() ? schema_ : final_schema_) + "." + QuotedName(final_table_);
  }
  // The old table's hidden name once the table with id `replacement` took
  // its place: the next ALTER of that table finds it by its own id.
  static std::string OldName(int32_t replacement) {
    return kAlterTablePrefix + std::string("old-") + std::to_string(replacement);
  }

  int32_t Nested(const std::string& text) {
    last_ = mysql::StatementRun{};
    session_.SetInnerStatementsChecked(true);
    const int32_t code = parts_.nested->RunNested(session_, text, &last_);
    session_.SetInnerStatementsChecked(false);
    return code;
  }

  // The last statement's diagnostics and texts are the ones the client gets.
  int32_t Keep(int32_t code) {
    result_.diagnostics = session_.record().diagnostics;
    result_.error_argument.assign(session_.error_argument());
    result_.error_suffix.assign(session_.error_suffix());
    kept_ = true;
    return code;
  }
  // The client gets the kept statement's conditions and figures (all of
  // them counted, also past the limit of those kept), then the statement's
  // own, raised as it was bound (a key cut to fit, a key kept by IF NOT
  // EXISTS).
  void Restore() {
    if (!kept_) return;
    DiagnosticsArea& area = session_.record().diagnostics;
    area = result_.diagnostics;
    for (size_t k = 0; k < own_.kept(); ++k) {
      const Condition& condition = own_.condition(k);
      area.Add(condition.level, condition.code, condition.Message());
    }
    session_.SetErrorArgument(result_.error_argument);
    session_.SetErrorSuffix(result_.error_suffix);
  }

  // The table write-locked by this session, every transaction that used it
  // ended, and then read: no change of another session is left out of the
  // copy or made to the table the swap replaces. The clauses apply to the
  // table as it is once locked.
  int32_t LockAndRead(const std::vector<AlterColumnClause>& clauses, CopiedTable& copy) {
    const std::vector<TableUse> table = {TableUse{object_id_, true}};
    int32_t code = parts_.locks->Lock(session_.record().id(), table, SessionLockWait(session_.record(), *parts_.stop));
    locked_ = code == kOk;
    if (code != kOk) return code;
    // Held across the wait: the descriptor stays while the lock waits.
    EpochGuard epoch;
    const DatabaseInfo* database = parts_.dictionary->FindDatabase(schema_.c_str());
    ObjectInfo* object =
        database != nullptr ? parts_.dictionary->FindObject(table_.c_str(), database->m_nDatabaseNo) : nullptr;
    // Another statement replaced the table before the lock was granted.
    if (object == nullptr || object->m_nObjectID != object_id_) {
      session_.SetErrorArgument(table_);
      return kTableNotFound;
    }
    if (code = parts_.wait_for_users(*object); code != kOk) return code;
    copy = CopyOfTable(*object, parts_.file_name);
    // A table renamed by the ALTER leaves its grants with the old name.
    if (parts_.accounts != nullptr && final_table_.empty()) {
      grants_ = TableGrantStatements(*parts_.accounts, *object, Name(table_));
    }
    std::string named;
    code = ApplyAlterClauses(clauses, copy, &named);
    if (code != kOk) session_.SetErrorArgument(named);
    return code;
  }

  // Both tables written by this session alone until the swap; the added
  // columns' fillers read from the table made.
  int32_t LockBoth(CopiedTable& copy) {
    int32_t made = 0;
    {
      EpochGuard epoch;
      const DatabaseInfo* database = parts_.dictionary->FindDatabase(schema_.c_str());
      const ObjectInfo* object =
          database != nullptr ? parts_.dictionary->FindObject(new_name_.c_str(), database->m_nDatabaseNo) : nullptr;
      if (object == nullptr) return kTableNotFound;
      made = object->m_nObjectID;
      old_name_ = OldName(made);
      SetImplicitFillers(*object, copy);
    }
    const std::vector<TableUse> tables = {TableUse{object_id_, true}, TableUse{made, true}};
    const int32_t code = parts_.locks->Lock(session_.record().id(), tables, SessionLockWait(session_.record(), *parts_.stop));
    locked_ = code == kOk;
    both_locked_ = locked_;
    return code;
  }

  // The rows go over in runs of the old table's scan order, each run its
  // own statement and transaction: the copy's redo never has to fit in
  // the log at once (a copy of a large table as one transaction would be
  // refused with 1197), and a run whose redo would not fit goes again with
  // half the rows. The old table stays locked and unchanged meanwhile, so
  // its scan order holds from run to run; a crash between runs leaves only
  // the work table, which the next start drops. The client gets the runs'
  // conditions and figures as those of one copy.
  int32_t CopyRows(const CopiedTable& copy) {
    const std::string text = CopyRowsText(copy, schema_, table_, new_name_);
    DiagnosticsArea conditions;
    uint64_t copied = 0;
    uint32_t warnings = 0;
    uint64_t run = kTableCopyRun;
    bool first = true;
    for (;;) {
      const int32_t code = Nested(CopyRunText(text, copied, run));
      if (code == kRedoTransactionTooLarge && run > 1) {
        run /= 2;
        continue;
      }
      if (code != kOk) return Keep(AlterRefusal(code));
      const uint64_t rows = last_.affected_rows;
      const DiagnosticsArea& raised = session_.record().diagnostics;
      if (first) conditions = raised;
      else conditions.Append(raised);
      first = false;
      warnings += raised.statement_count();
      copied += rows;
      // Under autocommit off a run would stay open into the next one.
      if (session_.record().open_transaction != 0) {
        if (const int32_t ended = Nested("COMMIT"); ended != kOk) return Keep(ended);
      }
      if (rows < run) break;
    }
    Keep(kOk);
    result_.diagnostics = conditions;
    result_.rows = copied;
    char info[96];
    result_.info = InsertInfoText(static_cast<uint32_t>(copied), 0, warnings, info, sizeof info);
    return kOk;
  }

  const TableCopyParts& parts_;
  mysql::CMySQLSession& session_;
  const std::string schema_;
  const std::string table_;
  const std::string final_schema_;
  const std::string final_table_;
  const std::string new_name_;
  std::string old_name_;
  const int32_t object_id_;
  std::vector<std::string> grants_;
  mysql::StatementRun last_;
  DiagnosticsArea own_;  // the statement's, as the copy began
  CopyResult result_;
  bool kept_ = false;
  bool locked_ = false;
  bool both_locked_ = false;
};

}  // namespace

int32_t RunTableCopy(const TableCopyParts& parts, mysql::CMySQLSession& session, const AlterColumnStatement& statement,
                     mysql::StatementOutcome* outcome) {
  if (parts.nested == nullptr || parts.dictionary == nullptr || parts.locks == nullptr || parts.stop == nullptr ||
      !parts.wait_for_users || !parts.file_name) {
    return kUnderDevelopment;
  }
  // Under LOCK TABLES the new table could not be written: not carried out.
  if (parts.locks->Holds(session.record().id())) return kUnderDevelopment;
  const MySqlLoginPart& part = session.part();
  const std::string schema = statement.schema.empty() ? std::string(ReadTextField(part.database)) : statement.schema;
  int32_t object_id = 0;
  {
    EpochGuard epoch;
    const DatabaseInfo* database = parts.dictionary->FindDatabase(schema.c_str());
    if (database == nullptr) {
      session.SetErrorArgument(schema);
      return kUnknownDatabase;
    }
    const ObjectInfo* object = parts.dictionary->FindObject(statement.table.c_str(), database->m_nDatabaseNo);
    if (object == nullptr) {
      session.SetErrorArgument(statement.table);
      return kTableNotFound;
    }
    // The copy does not carry foreign keys yet: a table that has them or
    // that they reference is refused rather than left without them.
    if (object->m_pForeignKeys != nullptr || object->m_pReferencedBy != nullptr) return kForeignKeyNotSupported;
    object_id = object->m_nObjectID;
  }
  return TableCopy(parts, session, schema, statement.table, object_id, statement.new_schema, statement.new_table)
      .Run(statement.clauses, outcome);
}

}  // namespace trelun
