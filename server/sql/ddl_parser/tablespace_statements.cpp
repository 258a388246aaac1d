// CREATE TABLESPACE (a tablespace is made as an added data file of a
// given kind) and ALTER TABLESPACE, into the AlterSystemFile record.
#include <climits>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/size_text.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

// The options after the path: INITIAL_SIZE [=] n sets the size; USE and
// the three words after it, WAIT alone, and any other word with its value
// (or "=" and its value) are stepped over.
void ReadTablespaceOptions(const DdlWords& w, int32_t at, AlterSystemFile& file) {
  while (at < w.Count()) {
    if (w.Is(at, "INITIAL_SIZE")) {
      const int32_t value = w.IsChar(at + 1, '=') ? at + 2 : at + 1;
      if (GetNumericKind(w.Word(value)) != kNumericNone) file.size = ParseSizeValue(w.Word(value));
      at = value + 1;
    } else if (w.Is(at, "USE")) {
      at += 4;
    } else if (w.Is(at, "WAIT")) {
      at += 1;
    } else {
      at += w.IsChar(at + 1, '=') ? 3 : 2;
    }
  }
}

}  // namespace

uint8_t DataFileTypeOf(const DdlWords& w, int32_t at, bool systemFile) {
  if (w.Is(at, "DATAFILE")) return kDataFile;
  if (w.Is(at, "TREEFILE")) return kTreeFile;
  if (w.Is(at, "KVFILE")) return kKeyValueFile;
  if (w.Is(at, "TABLEFILE")) return kTableFile;
  if (w.Is(at, "INDEXFILE")) return kIndexFile;
  if (systemFile && w.Is(at, "SYSFILE")) return kSystemDataFile;
  return 0;
}

void SetDdlAction(ServerSqlParser& parser, uint32_t ddlObject, uint8_t action) {
  DdlObjectRecord head = ReadRecord<DdlObjectRecord>(*parser.arena, ddlObject);
  head.alter_sub_kind = action;
  WriteRecord(*parser.arena, ddlObject, head);
}

bool ReadNameField(const DdlWords& w, int32_t at, char (&out)[64]) {
  char name[ServerSqlParser::kNameBufferSize];
  if (!w.ReadName(at, name) || std::strlen(name) >= sizeof out) return false;  // the field keeps its NUL
  std::memcpy(out, name, sizeof out);
  return true;
}

bool ReadInt32(const DdlWords& w, int32_t at, int32_t& value) {
  if (!w.IsInteger(at) || w.Word(at).size() > 10) return false;
  const int64_t number = w.Integer(at);
  if (number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

bool CopyFileLiteral(const DdlWords& w, int32_t at, char* out, int32_t room) {
  if (!w.IsStringLiteral(at) || w.List().lengths[at] - 2 >= room) return false;
  return w.Parser().CopyStringLiteral(w.List().words[at], w.List().lengths[at], out, room) == 1;
}

int32_t ParseCreateTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  const DdlWords w(parser, words);
  uint32_t handle = 0;
  if (int32_t rc = AppendDdlDetail(parser, ddlObject, sizeof(AlterSystemFile), handle); rc != kOk) return rc;
  SetDdlAction(parser, ddlObject, kSystemActionAddFile);
  AlterSystemFile file{};
  int32_t rc = kOk;
  if (!ReadNameField(w, 1, file.tablespace_name)) {
    rc = w.Fail(kExpectedString, 1);
  } else if (!w.Is(2, "ADD")) {
    rc = w.Fail(kExpectedString, 2);
  } else if ((file.file_type = DataFileTypeOf(w, 3, false)) == 0) {
    rc = w.Fail(kCreateSyntaxError, 3);
  } else if (!CopyFileLiteral(w, 4, file.new_path, sizeof file.new_path)) {
    rc = w.Fail(kExpectedString, 4);
  } else {
    file.size = kDefaultTablespaceSize;
    ReadTablespaceOptions(w, 5, file);
  }
  WriteRecord(*parser.arena, handle, file);
  return rc;
}

int32_t ParseAlterTablespace(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  const DdlWords w(parser, words);
  if (w.Count() <= 1) return w.Fail(kAlterSyntaxError, w.Count());
  if (w.Is(0, "UNDO")) return kUnderDevelopment;
  if (w.Is(2, "ADD") || w.Is(2, "DROP")) return kUnderDevelopment;
  if (w.Is(2, "SET") || w.Is(2, "ENGINE") || w.Is(2, "ENCRYPTION")) return kNothingToAlter;
  if (!w.Is(2, "RENAME")) return w.Fail(kAlterSyntaxError, 2);
  if (w.Count() != 5 || !w.Is(3, "TO")) return w.Fail(kAlterSyntaxError, 3);
  const uint32_t handle = ReadRecord<DdlObjectRecord>(*parser.arena, ddlObject).detail;
  AlterSystemFile file{};
  char newName[64];
  if (!ReadNameField(w, 1, file.tablespace_name) || !ReadNameField(w, 4, newName)) return w.Fail(kExpectedString, 1);
  std::memcpy(file.new_path, newName, sizeof newName);
  file.state = kAlterSystemFileState;
  WriteRecord(*parser.arena, handle, file);
  SetDdlAction(parser, ddlObject, kSystemActionRenameTablespace);
  return kOk;
}

}  // namespace trelun
