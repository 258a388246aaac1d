// Printing of the records of session and system statements: savepoints,
// USE, database options, data files and tablespaces, assignments of SET
// and ALTER SYSTEM, a storage's method, SET PASSWORD (whose clear text
// is never printed), PREPARE and EXECUTE, with the ALTER head and the CREATE record that lead
// to them.
#include <cstddef>
#include <cstring>

#include "core/session/admin_statement_records.h"
#include "core/session/prepared_statement_records.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// The ALTER head of CREATE/ALTER/DROP statements: group, action, the
// handle of its detail record and a 256-byte text.
constexpr size_t kAlterGroup = 0;
constexpr size_t kAlterAction = 1;
constexpr size_t kAlterDetail = 2;
constexpr size_t kAlterText = 6;
constexpr uint32_t kAlterHeadSize = static_cast<uint32_t>(StatementRecord::kObjectName);
constexpr uint32_t kAlterTextSize = kAlterHeadSize - kAlterText;
constexpr uint8_t kGroupDatabase = 33;
constexpr uint8_t kCreateDatabase = 9;

// The record kind of the detail an ALTER head of that group and action names.
std::string_view AlterDetailKind(uint8_t group, uint8_t action) {
  if (group == kAdminGroupUser && action == kUserActionSetPassword) return "SetPasswordRecord";
  if (group == kGroupDatabase) return "DatabaseOptions";
  if (group != kAdminGroupSystem) return "UnprintedAlterDetail";
  switch (action) {
    case kSystemActionSetParameter:
    case kSystemActionKillSession:
    case kSystemActionVariables: return "AlterSystemValue";
    case kSystemActionStorage: return "StorageMethodRecord";
    default: return "AlterSystemFile";
  }
}

void PrintAlterHead(RecordPrinter& out, const uint8_t* record) {
  const uint8_t group = record[kAlterGroup];
  const uint8_t action = record[kAlterAction];
  out.Field("group", group);
  out.Field("action", action);
  out.Link("detail", LoadRecord<uint32_t>(record + kAlterDetail), AlterDetailKind(group, action));
  out.Chars("text", record + kAlterText, kAlterTextSize);
}

void PrintCreateRecord(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<CreateRecord>(record);
  out.Field("kind", r.kind);
  out.Link("definition", r.definition, r.kind == kCreateDatabase ? "DatabaseOptions" : "UnprintedCreateDefinition");
  const uint32_t dataFile = r.data_file;
  const uint32_t treeFile = r.tree_file;
  const uint32_t keyValueFile = r.key_value_file;
  if (dataFile != 0) out.TextUntilZero("data_file", dataFile);
  if (treeFile != 0) out.TextUntilZero("tree_file", treeFile);
  if (keyValueFile != 0) out.TextUntilZero("key_value_file", keyValueFile);
}

void PrintSavepoint(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<SavepointRecord>(record);
  out.Field("transaction", r.transaction);
  out.SignedField("sequence", r.sequence);
  out.Reserved("reserved10", r.reserved10, sizeof r.reserved10);
  out.Chars("name", r.name, sizeof r.name);
}

void PrintTransactionStart(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<TransactionStartRecord>(record);
  out.Field("access", r.access);
  out.Reserved("reserved1", r.reserved1, sizeof r.reserved1);
}

void PrintUse(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<UseRecord>(record);
  out.Chars("database", r.database, sizeof r.database);
  out.Reserved("reserved64", r.reserved64, sizeof r.reserved64);
}

void PrintDatabaseOptions(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<DatabaseOptions>(record);
  out.Chars("name", r.name, sizeof r.name);
  out.Field("charset", r.charset);
  out.Field("collation", r.collation);
  out.Field("if_not_exists", r.if_not_exists);
  out.Reserved("reserved67", &r.reserved67, 1);
}

void PrintAlterSystemFile(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<AlterSystemFile>(record);
  out.Reserved("reserved0", r.reserved0, sizeof r.reserved0);
  out.SignedField("state", r.state);
  out.Field("file_number", r.file_number);
  out.Field("file_type", r.file_type);
  out.Reserved("reserved10", r.reserved10, sizeof r.reserved10);
  out.Chars("path", r.path, sizeof r.path);
  out.Chars("new_path", r.new_path, sizeof r.new_path);
  out.Chars("tablespace_name", r.tablespace_name, sizeof r.tablespace_name);
  out.SignedField("size", r.size);
  out.SignedField("add_option", r.add_option);
}

// The value after the fixed part, as its type says.
void PrintAssignedValue(RecordPrinter& out, const AlterSystemValue& r) {
  const uint32_t at = out.Handle() + kAlterSystemValueFixed;
  const uint8_t* bytes = nullptr;
  if (r.scope == static_cast<uint8_t>(AssignmentScope::kUserVariable)) {
    out.TextUntilZero("variable", at);
  } else if (r.value_type == kStoredInt && out.Bytes(at, sizeof(int32_t), bytes)) {
    out.SignedField("value", LoadRecord<int32_t>(bytes));
  } else if (r.value_type == kStoredBigint && out.Bytes(at, sizeof(int64_t), bytes)) {
    out.SignedField("value", LoadRecord<int64_t>(bytes));
  } else if (r.value_type == kStoredText) {
    out.TextUntilZero("value", at);
  }
}

void PrintAlterSystemValue(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<AlterSystemValue>(record);
  out.Field("value_type", r.value_type);
  out.SignedField("parameter", r.parameter);
  out.Field("scope", r.scope);
  out.Field("is_default", r.is_default);
  out.Chars("name", r.name, sizeof r.name);
  out.Link("next", r.next, "AlterSystemValue");
  out.Link("expression", r.expression, "ExprNode");
  PrintAssignedValue(out, r);
}

void PrintStorageMethod(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<StorageMethodRecord>(record);
  out.SignedField("method", r.method);
  out.SignedField("buffer_size", r.buffer_size);
}

// The clear text is neither printed nor followed: a dump can reach a log.
void PrintSetPassword(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<SetPasswordRecord>(record);
  out.Chars("user", r.user, sizeof r.user);
  out.Field("password_given", r.password_head[0] != 0 ? 1 : 0);
  out.Reserved("reserved60", r.reserved60, sizeof r.reserved60);
  out.Field("password_form", r.password_form);
  out.Reserved("reserved67", r.reserved67, sizeof r.reserved67);
  out.Chars("host", r.host, sizeof r.host);
  out.Field("password_text", r.password != 0 ? 1 : 0);
  out.Reserved("reserved144", r.reserved144, sizeof r.reserved144);
}

void PrintSqlPrepare(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<SqlPrepareRecord>(record);
  out.Chars("name", r.name, sizeof r.name);
  out.Field("text_length", r.text_length);
  out.TextAt("text", r.text, r.text_length + 1);
}

void PrintSqlExecute(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<SqlExecuteRecord>(record);
  out.Chars("name", r.name, sizeof r.name);
  out.Field("variable_count", r.variable_count);
  if (r.variable_count != 0) out.TextAt("variables", r.variables, r.variables_size);
}

constexpr RecordPrinterRow kRows[] = {
    {"SqlPrepareRecord", sizeof(SqlPrepareRecord), PrintSqlPrepare},
    {"SqlExecuteRecord", sizeof(SqlExecuteRecord), PrintSqlExecute},
    {"DdlObjectRecord", kAlterHeadSize, PrintAlterHead},
    {"CreateRecord", sizeof(CreateRecord), PrintCreateRecord},
    {"SavepointRecord", sizeof(SavepointRecord), PrintSavepoint},
    {"TransactionStartRecord", sizeof(TransactionStartRecord), PrintTransactionStart},
    {"UseRecord", sizeof(UseRecord), PrintUse},
    {"DatabaseOptions", sizeof(DatabaseOptions), PrintDatabaseOptions},
    {"AlterSystemFile", sizeof(AlterSystemFile), PrintAlterSystemFile},
    {"AlterSystemValue", sizeof(AlterSystemValue), PrintAlterSystemValue},
    {"StorageMethodRecord", sizeof(StorageMethodRecord), PrintStorageMethod},
    {"SetPasswordRecord", sizeof(SetPasswordRecord), PrintSetPassword},
};

constexpr uint8_t Class(StatementClass c) { return static_cast<uint8_t>(c); }

constexpr FirstRecordRow kFirsts[] = {
    {Class(StatementClass::kBegin), "TransactionStartRecord"},
    {Class(StatementClass::kRollback), "SavepointRecord"},
    {Class(StatementClass::kSavepoint), "SavepointRecord"},
    {Class(StatementClass::kReleaseSavepoint), "SavepointRecord"},
    {Class(StatementClass::kUse), "UseRecord"},
    {Class(StatementClass::kAdministration), "DdlObjectRecord"},
    {Class(StatementClass::kCreate), "CreateRecord"},
};

}  // namespace

std::span<const RecordPrinterRow> SessionStatementPrinters() { return kRows; }
std::span<const FirstRecordRow> SessionStatementFirstRecords() { return kFirsts; }

}  // namespace trelun
