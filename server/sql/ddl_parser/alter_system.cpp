// ALTER SYSTEM: data files (ADD, DROP, MODIFY), a parameter (SET), the end
// of a session (KILL SESSION), a standby's activation and a storage's
// method, each one detail record under the ALTER head. Word 0 is SYSTEM.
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

// These counts include SYSTEM itself: SYSTEM SET name = 5 is five words, SYSTEM KILL SESSION 7 is
// four.
constexpr int32_t kSetWords = 5;
constexpr int32_t kKillWords = 4;
constexpr int32_t kActivateWords = 3;
constexpr int32_t kStorageWords = 5;
constexpr int32_t kStorageWithBufferWords = 7;

// Run picks the form by word 1, and each form sets the head's action and fills its own detail, if
// it has one. The head is held as an arena handle and read afresh when its fields are needed.
class AlterSystemParser {
 public:
  AlterSystemParser(ServerSqlParser& parser, TokenList& list, uint32_t ddlObject)
      : p_(parser), w_(parser, list), head_(ddlObject) {}

  int32_t Run() {
    if (w_.Is(1, "ADD")) return Files(kSystemActionAddFile);
    if (w_.Is(1, "DROP")) return Files(kSystemActionDropFile);
    if (w_.Is(1, "MODIFY")) return Files(kSystemActionModifyFile);
    if (w_.Is(1, "SET")) return SetParameter();
    if (w_.Is(1, "KILL")) return KillSession();
    if (w_.Is(1, "ACTIVATE")) return ActivateStandby();
    if (w_.Is(1, "STORAGE")) return Storage();
    return w_.Fail(kAlterSyntaxError, 1);
  }

 private:
  void SetAction(uint8_t action) { SetDdlAction(p_, head_, action); }

  // The action is set before the detail is appended, so it stays in the head even if the append or
  // a later word fails.
  int32_t AppendDetail(uint8_t action, uint32_t size, uint32_t& detail) {
    SetAction(action);
    return AppendDdlDetail(p_, head_, size, detail);
  }

  // A literal after a keyword: 509 when the keyword stands last, 513 when
  // the word is no quoted text or does not fit.
  int32_t Literal(int32_t at, char* out, int32_t room) const {
    if (!w_.Has(at)) return w_.Fail(kAlterSyntaxError, at);
    if (!CopyFileLiteral(w_, at, out, room)) return w_.Fail(kExpectedString, at);
    return kOk;
  }

  int32_t Files(uint8_t action) {
    uint32_t detail = 0;
    if (int32_t rc = AppendDetail(action, sizeof(AlterSystemFile), detail); rc != kOk) return rc;
    AlterSystemFile file{};
    // The result is held back until the record is written, so on a syntax error the detail still
    // carries the fields read up to that word.
    const int32_t rc = FileWords(action, file);
    WriteRecord(*p_.arena, detail, file);
    return rc;
  }

  int32_t FileWords(uint8_t action, AlterSystemFile& file) {
    // Steps by two because most items are a keyword and its literal. The items may come in any
    // order, and a repeated one overwrites the earlier value.
    for (int32_t at = 2; at < w_.Count(); at += 2) {
      if (const uint8_t type = DataFileTypeOf(w_, at, action == kSystemActionModifyFile); type != 0) {
        file.file_type = type;
        // ADD names a file that is to be made, so its path goes to new_path. DROP and MODIFY name
        // an existing one in path, and MODIFY fills new_path from TO.
        char* path = action == kSystemActionAddFile ? file.new_path : file.path;
        if (int32_t rc = Literal(at + 1, path, sizeof file.path); rc != kOk) return rc;
      } else if (w_.Is(at, "TABLESPACE")) {
        if (int32_t rc = Literal(at + 1, file.tablespace_name, sizeof file.tablespace_name); rc != kOk) return rc;
        if (action == kSystemActionModifyFile) file.state = kAlterSystemFileState;
      } else if (action == kSystemActionModifyFile && w_.Is(at, "TO")) {
        if (int32_t rc = Literal(at + 1, file.new_path, sizeof file.new_path); rc != kOk) return rc;
      } else if (action != kSystemActionDropFile && GetNumericKind(w_.Word(at)) != kNumericNone &&
                 w_.List().kinds[at] != TokenKind::kQuoted) {
        file.size = ParseSizeValue(w_.Word(at));
        // With the size at word 4, `at` drops to 3 and the loop's step brings it to 5, the next
        // item.
        --at;  // a size is one word
      } else {
        return w_.Fail(action == kSystemActionDropFile ? kUpdateKeywordMissing : kAlterSyntaxError, at);
      }
    }
    return kOk;
  }

  // SET name = n: an INT parameter.
  int32_t SetParameter() {
    // The exact count makes words 2 to 4 present and rules out trailing ones. The error position
    // is the one just past the last word.
    if (w_.Count() != kSetWords) return w_.Fail(kAlterSyntaxError, w_.Count());
    uint32_t detail = 0;
    if (int32_t rc = AppendDetail(kSystemActionSetParameter, AlterSystemValueSize(4), detail); rc != kOk) return rc;
    const std::string_view name = w_.Word(2);
    if (!w_.IsNameWord(2) || w_.List().kinds[2] == TokenKind::kQuoted ||
        name.size() > static_cast<size_t>(kVariableNameField)) {
      return w_.Fail(kExpectedString, 2);
    }
    if (!w_.IsChar(3, '=')) return w_.Fail(kExpectedString, 3);
    int32_t value = 0;
    if (!ReadInt32(w_, 4, value)) return w_.Fail(kExpectedString, 4);
    return WriteValue(detail, name, value);
  }

  int32_t KillSession() {
    if (w_.Count() != kKillWords) return w_.Fail(kAlterSyntaxError, w_.Count());
    if (!w_.Is(2, "SESSION")) return w_.Fail(kAlterSyntaxError, 2);
    uint32_t detail = 0;
    if (int32_t rc = AppendDetail(kSystemActionKillSession, AlterSystemValueSize(4), detail); rc != kOk) return rc;
    int32_t session = 0;
    if (!ReadInt32(w_, 3, session)) return w_.Fail(kExpectedString, 3);
    // The empty name marks a value without a parameter, for which WriteValue stores value type 0.
    return WriteValue(detail, {}, session);
  }

  // Writes straight into the arena record, field by field, since its size depends on the value and
  // is not that of a plain struct. The address is taken and used here with no allocation in
  // between. The name is copied without a terminator, so one that fills the field ends with the
  // field.
  int32_t WriteValue(uint32_t detail, std::string_view name, int32_t value) {
    uint8_t* record = p_.arena->ConvertOffset2Addr(detail);
    if (record == nullptr) return kNullArgument;
    record[offsetof(AlterSystemValue, value_type)] = name.empty() ? 0 : kStoredInt;
    if (!name.empty()) std::memcpy(record + offsetof(AlterSystemValue, name), name.data(), name.size());
    StoreRecord(record + offsetof(AlterSystemValue, value), value);
    return kOk;
  }

  int32_t ActivateStandby() {
    if (w_.Count() != kActivateWords) return w_.Fail(kAlterSyntaxError, w_.Count());
    if (!w_.Is(2, "STANDBY")) return w_.Fail(kAlterSyntaxError, 2);
    // Activation has no detail record; the action in the head says it all.
    SetAction(kSystemActionActivateStandby);
    return kOk;
  }

  // STORAGE 'name' MOTHED n [BUFFERSIZE m]; the method word is spelled so.
  int32_t Storage() {
    // Only a lower bound here, enough to read words 2 to 4; the exact count is checked further
    // down.
    if (w_.Count() < kStorageWords) return w_.Fail(kAlterSyntaxError, w_.Count());
    DdlObjectRecord head = ReadRecord<DdlObjectRecord>(*p_.arena, head_);
    if (!CopyFileLiteral(w_, 2, head.text, sizeof head.text)) return w_.Fail(kExpectedString, 2);
    // The name must be written back before AppendDetail changes the head. Done afterwards, this
    // copy would put the old action and detail back.
    WriteRecord(*p_.arena, head_, head);
    uint32_t detail = 0;
    if (int32_t rc = AppendDetail(kSystemActionStorage, sizeof(StorageMethodRecord), detail); rc != kOk) return rc;
    if (!w_.Is(3, "MOTHED")) return w_.Fail(kAlterSyntaxError, 3);
    int32_t method = 0;
    // Stays 0 in the record when BUFFERSIZE is not given.
    int32_t bufferSize = 0;
    if (!ReadInt32(w_, 4, method)) return w_.Fail(kAlterSyntaxError, 4);
    if (w_.Count() >= kStorageWithBufferWords) {
      if (!w_.Is(5, "BUFFERSIZE")) return w_.Fail(kAlterSyntaxError, 5);
      if (!ReadInt32(w_, 6, bufferSize)) return w_.Fail(kAlterSyntaxError, 6);
    }
    // Refuses the lengths let through above: six words, where BUFFERSIZE would lack its number,
    // and eight or more, which have words after it.
    if (w_.Count() != kStorageWords && w_.Count() != kStorageWithBufferWords) return w_.Fail(kAlterSyntaxError, 7);
    // Reached only when all words are accepted; after an error above, the appended detail is left
    // without these values.
    WriteRecord(*p_.arena, detail, StorageMethodRecord{method, bufferSize});
    return kOk;
  }

  ServerSqlParser& p_;
  const DdlWords w_;
  uint32_t head_;
};

}  // namespace

int32_t ParseAlterSystem(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject, int32_t /*count*/) {
  AlterSystemParser alter(parser, words, ddlObject);
  return alter.Run();
}

}  // namespace trelun
