#include "server/host/statement_runs/load_data_run.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/sql_mode.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"
#include "server/host/statement_runs/table_copy_run.h"
#include "server/host/transactions/transaction_control.h"
#include "server/protocol/mysql/local_file_transfer.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/statement_engine.h"
#include "server/protocol/mysql/statement_executor.h"
#include "server/sql/exec/load_file_rows.h"
#include "server/sql/exec/server_file_path.h"
#include "server/sql/front/load_data_statement.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// Rows go to the table in INSERT statements of about this many bytes.
constexpr size_t kBatchBytes = size_t{1} << 20;
constexpr uint16_t kRowMissingFields = 1261;
constexpr uint16_t kRowTruncated = 1262;

// A field as a string literal of the nested statement; with
// NO_BACKSLASH_ESCAPES only a doubled quote is special.
void AppendLiteral(const std::string& value, bool backslashes, std::string* out) {
  out->push_back('\'');
  for (char c : value) {
    if (c == '\'') {
      out->append("''");
    } else if (!backslashes) {
      out->push_back(c);
    } else if (c == '\\') {
      out->append("\\\\");
    } else if (c == '\0') {
      out->append("\\0");
    } else if (c == '\x1a') {
      out->append("\\Z");
    } else {
      out->push_back(c);
    }
  }
  out->push_back('\'');
}

// A SET expression cut into its text and the places that name a user
// variable or a column of the list, which each row fills with its field.
struct ExpressionPiece {
  std::string text;
  int32_t target = -1;  // index into the column list; -1: text alone
};

bool NameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

int32_t TargetNamed(const std::vector<LoadTarget>& targets, bool variable, std::string_view name) {
  for (size_t k = 0; k < targets.size(); ++k) {
    if (targets[k].variable != variable) continue;
    const bool same = variable ? targets[k].name == name
                               : targets[k].name.size() == name.size() &&
                                     strncasecmp(targets[k].name.data(), name.data(), name.size()) == 0;
    if (same) return static_cast<int32_t>(k);
  }
  return -1;
}

std::vector<ExpressionPiece> CutExpression(const std::string& text, const std::vector<LoadTarget>& targets) {
  std::vector<ExpressionPiece> pieces(1);
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted piece stays as it is; a backquoted name may be a column.
      const size_t start = at++;
      while (at < text.size() && text[at] != c) at += text[at] == '\\' && c != '`' ? 2 : 1;
      at = std::min(at + 1, text.size());
      const std::string_view quoted(text.data() + start, at - start);
      const int32_t target =
          c == '`' && quoted.size() >= 2 ? TargetNamed(targets, false, quoted.substr(1, quoted.size() - 2)) : -1;
      if (target >= 0) {
        pieces.push_back({{}, target});
        pieces.emplace_back();
      } else {
        pieces.back().text.append(quoted);
      }
      continue;
    }
    const bool variable = c == '@' && at + 1 < text.size() && text[at + 1] != '@';
    if (variable || (NameByte(c) && std::isdigit(static_cast<unsigned char>(c)) == 0 &&
                     (at == 0 || (!NameByte(text[at - 1]) && text[at - 1] != '@' && text[at - 1] != '.')))) {
      const size_t start = variable ? at + 1 : at;
      size_t end = start;
      while (end < text.size() && NameByte(text[end])) ++end;
      size_t after = end;
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])) != 0) ++after;
      const bool call = after < text.size() && (text[after] == '(' || text[after] == '.');
      const int32_t target =
          call && !variable ? -1 : TargetNamed(targets, variable, std::string_view(text.data() + start, end - start));
      if (target >= 0 || variable) {
        // A variable the list does not fill is NULL, as it is unset.
        pieces.push_back({{}, target >= 0 ? target : -2});
        pieces.emplace_back();
      } else {
        pieces.back().text.append(text, at, end - at);
      }
      at = end;
      continue;
    }
    pieces.back().text.push_back(c);
    ++at;
  }
  return pieces;
}

class LoadRun {
 public:
  LoadRun(const LoadDataParts& parts, mysql::CMySQLSession& session, const LoadDataStatement& statement)
      : parts_(parts), session_(session), statement_(statement) {}

  int32_t ReadFile(std::string* data) {
    const ServerFileSettings& files = *parts_.files;
    if (statement_.local) {
      if (!files.local_infile || !mysql::ClientSendsLocalFiles(session_)) return kLocalInfileRefused;
      exchanged_ = true;
      return mysql::ReceiveLocalFile(session_, statement_.file_name, files.largest_file, data);
    }
    // A server-side file: only for an account holding FILE, only inside
    // the configured folder, never asked of the client instead.
    if (!parts_.holds_file_right()) {
      session_.SetErrorArgument("FILE");
      return kPrivilegeNeeded;
    }
    std::string path;
    if (!ServerFilePath(files.secure_file_priv, statement_.file_name, &path)) return kSecureFilePriv;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      session_.SetErrorArgument(statement_.file_name);
      return kLoadFileNotFound;
    }
    if (static_cast<uint64_t>(info.st_size) > files.largest_file) {
      ::close(fd);
      return kLocalFileTooLarge;
    }
    data->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data->size()) {
      const ssize_t n = ::read(fd, data->data() + done, data->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    data->resize(done);
    return kOk;
  }

  // The column list: the statement's, else the table's columns in order.
  int32_t ReadTargets() {
    targets_ = statement_.targets;
    if (!targets_.empty()) return kOk;
    EpochGuard epoch;
    const mysql::CMySQLSession& session = session_;
    const MySqlLoginPart& part = session.part();
    const DatabaseInfo* database =
        statement_.database.empty()
            ? (part.database[0] != '\0' ? parts_.dictionary->GetDatabase(part.database_number) : nullptr)
            : parts_.dictionary->FindDatabase(statement_.database.c_str());
    if (database == nullptr && statement_.database.empty()) return kNoDatabaseSelected;
    const ObjectInfo* table =
        database != nullptr ? parts_.dictionary->FindObject(statement_.table.c_str(), database->m_nDatabaseNo) : nullptr;
    if (table == nullptr || table->m_pFieldInfo == nullptr) {
      session_.SetErrorArgument(statement_.table);
      return kTableNotFound;
    }
    for (uint32_t k = 0; k < table->m_nFieldNum && k < table->m_nFieldArraySize; ++k) {
      const FieldInfo& field = table->m_pFieldInfo[k];
      if (field.m_nFieldNo == 0) continue;
      targets_.push_back({false, std::string(ReadTextField(field.m_sFieldName))});
    }
    return kOk;
  }

  int32_t Load(std::string_view data) {
    for (const LoadAssignment& assignment : statement_.assignments) {
      expressions_.push_back(CutExpression(assignment.expression, targets_));
    }
    const SessionInfo& record = session_.record();
    conditions_.BeginStatement(true, record.variables.max_error_count, record.variables.sql_notes != 0);
    const uint32_t mode = record.settings.sql_mode;
    strict_ = (mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
    backslashes_ = (mode & sql_mode::kNoBackslashEscapes) == 0;
    head_ = statement_.duplicates == LoadDuplicates::kReplace ? "REPLACE INTO " : "INSERT ";
    // The client goes on sending the file whatever the server meets: a
    // duplicate in a LOCAL load is passed over, as IGNORE would.
    if (statement_.duplicates == LoadDuplicates::kIgnore ||
        (statement_.local && statement_.duplicates == LoadDuplicates::kError)) {
      head_ += "IGNORE ";
      ignore_ = true;
    }
    if (statement_.duplicates != LoadDuplicates::kReplace) head_ += "INTO ";
    if (!statement_.database.empty()) head_ += QuotedName(statement_.database) + ".";
    head_ += QuotedName(statement_.table) + " (";
    bool first = true;
    for (const LoadTarget& target : targets_) {
      if (target.variable) continue;
      head_ += (first ? "" : ",") + QuotedName(target.name);
      first = false;
    }
    for (const LoadAssignment& assignment : statement_.assignments) {
      head_ += (first ? "" : ",") + QuotedName(assignment.column);
      first = false;
    }
    head_ += ") VALUES ";
    LoadFileRows rows(statement_.format, data);
    std::vector<LoadField> fields;
    size_t count = 0;
    for (uint64_t skipped = 0; skipped < statement_.skip_lines && rows.Next(&fields, &count); ++skipped) {
    }
    batch_ = head_;
    size_t in_batch = 0;
    while (rows.Next(&fields, &count)) {
      ++records_;
      if (const int32_t code = CheckWidth(count); code != kOk) return code;
      AppendRow(fields, count);
      ++in_batch;
      if (batch_.size() >= kBatchBytes) {
        if (const int32_t code = Flush(in_batch); code != kOk) return code;
        in_batch = 0;
      }
    }
    return in_batch > 0 ? Flush(in_batch) : kOk;
  }

  void Answer(mysql::StatementOutcome* outcome) const {
    const uint64_t deleted = statement_.duplicates == LoadDuplicates::kReplace && affected_ > records_
                                 ? affected_ - records_ : 0;
    const uint64_t skipped = ignore_ && records_ > affected_ ? records_ - affected_ : 0;
    outcome->affected_rows = affected_;
    const int length =
        std::snprintf(outcome->info, sizeof outcome->info, "Records: %llu  Deleted: %llu  Skipped: %llu  Warnings: %u",
                      static_cast<unsigned long long>(records_), static_cast<unsigned long long>(deleted),
                      static_cast<unsigned long long>(skipped), conditions_.statement_count());
    outcome->info_length = std::min(static_cast<size_t>(std::max(length, 0)), sizeof outcome->info - 1);
  }

  bool exchanged() const { return exchanged_; }
  DiagnosticsArea& conditions() { return conditions_; }

 private:
  // A line with fewer or more fields than the list: a warning for each
  // column left without one (or for the line cut), or, in strict mode
  // without IGNORE, the statement's error.
  int32_t CheckWidth(size_t count) {
    if (count == targets_.size()) return kOk;
    const bool missing = count < targets_.size();
    if (strict_ && !ignore_) {
      session_.SetErrorArgument(std::to_string(records_));
      return missing ? kLoadRowMissingFields : kLoadRowTruncated;
    }
    char message[128];
    const unsigned long long row = records_;
    if (!missing) {
      std::snprintf(message, sizeof message,
                    "Row %llu was truncated; it contained more data than there were input columns", row);
      conditions_.Add(ConditionLevel::kWarning, kRowTruncated, message);
      return kOk;
    }
    std::snprintf(message, sizeof message, "Row %llu doesn't contain data for all columns", row);
    for (size_t k = count; k < targets_.size(); ++k) conditions_.Add(ConditionLevel::kWarning, kRowMissingFields, message);
    return kOk;
  }

  void AppendField(const std::vector<LoadField>& fields, size_t count, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= count || fields[static_cast<size_t>(index)].null) {
      batch_ += "NULL";
    } else {
      AppendLiteral(fields[static_cast<size_t>(index)].value, backslashes_, &batch_);
    }
  }

  void AppendRow(const std::vector<LoadField>& fields, size_t count) {
    if (batch_.size() > head_.size()) batch_ += ',';
    batch_ += '(';
    bool first = true;
    for (size_t k = 0; k < targets_.size(); ++k) {
      if (targets_[k].variable) continue;
      if (!first) batch_ += ',';
      first = false;
      // A column the line has no field for takes its default.
      if (k >= count) {
        batch_ += "DEFAULT";
      } else {
        AppendField(fields, count, static_cast<int32_t>(k));
      }
    }
    for (const std::vector<ExpressionPiece>& pieces : expressions_) {
      if (!first) batch_ += ',';
      first = false;
      batch_ += '(';
      for (const ExpressionPiece& piece : pieces) {
        if (piece.target == -1) {
          batch_ += piece.text;
        } else {
          AppendField(fields, count, piece.target);
        }
      }
      batch_ += ')';
    }
    batch_ += ')';
  }

  int32_t Flush(size_t rows) {
    (void)rows;
    mysql::StatementRun run;
    const int32_t code = parts_.nested->RunNested(session_, batch_, &run);
    // The INSERT's own conditions (values cut or converted) are the load's.
    conditions_.Append(session_.record().diagnostics);
    batch_ = head_;
    if (code != kOk) return code;
    affected_ += run.affected_rows;
    return kOk;
  }

  const LoadDataParts& parts_;
  mysql::CMySQLSession& session_;
  const LoadDataStatement& statement_;
  std::vector<LoadTarget> targets_;
  std::vector<std::vector<ExpressionPiece>> expressions_;
  std::string head_;
  std::string batch_;
  bool ignore_ = false;
  bool strict_ = false;
  bool backslashes_ = true;
  bool exchanged_ = false;
  uint64_t records_ = 0;
  uint64_t affected_ = 0;
  DiagnosticsArea conditions_;
};

}  // namespace

int32_t RunLoadData(const LoadDataParts& parts, mysql::CMySQLSession& session, std::string_view text,
                    mysql::StatementOutcome* outcome) {
  if (parts.nested == nullptr || parts.dictionary == nullptr || parts.files == nullptr) return kUnderDevelopment;
  LoadDataStatement statement;
  int32_t offset = 0;
  if (const int32_t code = ParseLoadDataText(text, &statement, &offset); code != kOk) return code;
  const LoadFileFormat& format = statement.format;
  if (format.line_terminator.empty() || (format.field_terminator.empty() && !format.enclosed)) {
    return kLoadFormatNotSupported;
  }
  LoadRun run(parts, session, statement);
  std::string data;
  int32_t code = run.ReadTargets();
  // A LOCAL file is taken whatever happens next: the client sends it once
  // asked, and the connection must read it to stay in step.
  if (code == kOk || statement.local) {
    const int32_t read = run.ReadFile(&data);
    if (code == kOk) code = read;
  }
  outcome->packets_exchanged = run.exchanged();
  if (code != kOk) return code;
  SessionInfo& record = session.record();
  const DiagnosticsArea own = record.diagnostics;
  const bool own_transaction = !TransactionControl::InTransaction(record) && record.login.autocommit != 0;
  if (own_transaction) code = parts.begin(record);
  if (code == kOk) code = run.Load(data);
  if (code == kOk && own_transaction) code = parts.commit(record);
  if (code != kOk && own_transaction && TransactionControl::InTransaction(record)) parts.rollback(record);
  // The client hears the failing INSERT's error; a success counts the
  // conditions of every batch.
  if (code != kOk) return code;
  record.diagnostics = own;
  record.diagnostics.Append(run.conditions());
  run.Answer(outcome);
  return kOk;
}

}  // namespace trelun
