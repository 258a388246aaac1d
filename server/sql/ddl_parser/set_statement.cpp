// SET: every assignment becomes one AlterSystemValue under an ALTER head
// (group 2, action 21), the last assignment first; SET PASSWORD becomes a
// SetPasswordRecord (group 3, action 10). Nothing is assigned while the
// statement is parsed: literals, DEFAULT and character-set names are
// stored as values, any other value as an expression the executor
// evaluates once the rights are checked.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/expr_parse_state.h"
#include "core/session/admin_statement_records.h"
#include "core/text/text_compare.h"
#include "core/values/cell/number_text.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/ddl_parser/set_variable_types.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr int32_t kIsolationRepeatableRead = 0;
constexpr int32_t kIsolationReadCommitted = 1;
constexpr int32_t kIsolationSerializable = 2;
constexpr int32_t kIsolationReadUncommitted = 3;

// One value as the record stores it.
struct StoredValue {
  uint8_t type = 0;
  uint8_t isDefault = 0;
  uint32_t expression = 0;
  int64_t number = 0;          // INT and BIGINT
  std::string_view text;       // text (without its NUL)
};

class SetParser {
 public:
  SetParser(ServerSqlParser& parser, TokenList& list, char* statementText)
      : p_(parser), list_(list), w_(parser, list), statementText_(statementText) {}

  int32_t Run() {
    if (int32_t rc = AppendDdlObject(p_, kAdminGroupSystem, kSystemActionVariables, head_); rc != kOk) return rc;
    if (w_.Count() == 0) return w_.Fail(kSetKeywordMissing, 0);
    if (PasswordAt(0) || (IsScopeWord(0) && PasswordAt(1))) return Password(PasswordAt(0) ? 0 : 1);
    int32_t at = 0;
    while (true) {
      if (int32_t rc = Assignment(at); rc != kOk) return rc;
      if (at == w_.Count()) return kOk;
      if (!w_.IsChar(at, ',')) return w_.Fail(kSetKeywordMissing, at);
      ++at;
    }
  }

 private:
  bool PasswordAt(int32_t at) const { return w_.Is(at, "PASSWORD"); }
  bool IsScopeWord(int32_t at) const {
    return w_.Is(at, "GLOBAL") || w_.Is(at, "SESSION") || w_.Is(at, "LOCAL") || w_.Is(at, "PERSIST") ||
           w_.Is(at, "PERSIST_ONLY");
  }
  bool IsAssignOperator(int32_t at) const { return w_.IsChar(at, '=') || w_.Word(at) == ":="; }

  AssignmentScope ScopeOf(int32_t at) const {
    if (w_.Is(at, "GLOBAL") || w_.Is(at, "PERSIST") || w_.Is(at, "PERSIST_ONLY")) return AssignmentScope::kGlobal;
    return AssignmentScope::kSession;
  }

  // One assignment from `at`; `at` receives the word after it.
  int32_t Assignment(int32_t& at) {
    // A scope word stays in force for the assignments after it.
    while (IsScopeWord(at)) scope_ = ScopeOf(at++);
    if (w_.IsChar(at, '@') && w_.IsChar(at + 1, '@')) return SystemVariableWithSigns(at);
    if (w_.IsChar(at, '@')) return UserVariable(at);
    if (w_.Is(at, "NAMES")) return Names(at);
    if (w_.Is(at, "CHARSET")) return CharacterSet(at, at + 1);
    if (w_.Is(at, "CHARACTER") && w_.Is(at + 1, "SET")) return CharacterSet(at, at + 2);
    if (w_.Is(at, "TRANSACTION")) return Transaction(at);
    return SystemVariable(at, scope_);
  }

  // @@name, @@GLOBAL.name, @@SESSION.name: the scope holds for this
  // assignment only.
  int32_t SystemVariableWithSigns(int32_t& at) {
    at += 2;
    AssignmentScope scope = scope_;
    if (w_.IsChar(at + 1, '.')) {
      if (!IsScopeWord(at)) return w_.Fail(kSetKeywordMissing, at);
      scope = ScopeOf(at);
      at += 2;
    }
    return SystemVariable(at, scope);
  }

  // The end of the value that starts at `at`: the first "," outside
  // parentheses, or the end of the words.
  int32_t ValueEnd(int32_t at) const {
    int32_t depth = 0;
    for (int32_t i = at; i < w_.Count(); ++i) {
      if (w_.IsChar(i, '(')) ++depth;
      if (w_.IsChar(i, ')')) --depth;
      if (depth == 0 && w_.IsChar(i, ',')) return i;
    }
    return w_.Count();
  }

  int32_t ParseExpression(int32_t first, int32_t end, uint32_t& root) {
    return ParseExpressionWords(p_, list_, first, end, root);
  }

  // name = value, name := value.
  int32_t SystemVariable(int32_t& at, AssignmentScope scope) {
    const int32_t nameAt = at;
    if (!w_.IsNameWord(nameAt) || w_.List().kinds[nameAt] == TokenKind::kQuoted) {
      return w_.Fail(kSetKeywordMissing, nameAt);
    }
    const std::string_view name = w_.Word(nameAt);
    if (name.size() > static_cast<size_t>(kVariableNameField)) return w_.Fail(kSetKeywordMissing, nameAt);
    if (!IsAssignOperator(nameAt + 1) || !w_.Has(nameAt + 2)) return w_.Fail(kSetKeywordMissing, nameAt + 1);
    const int32_t first = nameAt + 2;
    const int32_t end = ValueEnd(first);
    if (first == end) return w_.Fail(kSetKeywordMissing, first);
    at = end;
    const SetVariableType type = SetVariableTypeOf(name);
    if (type == SetVariableType::kEventScheduler) return EventScheduler(first, end);
    StoredValue value;
    if (int32_t rc = ReadValue(type, first, end, value); rc != kOk) return rc;
    return Append(name, scope, value);
  }

  int32_t ReadValue(SetVariableType type, int32_t first, int32_t end, StoredValue& value) {
    if (end - first == 1) {
      if (w_.Is(first, "DEFAULT")) {
        value.type = kStoredInt;
        value.isDefault = 1;
        return kOk;
      }
      if (w_.Is(first, "NULL")) {
        if (type == SetVariableType::kCharset || type == SetVariableType::kCollation) {
          return w_.Fail(kSetKeywordMissing, first);
        }
        value.type = kStoredNull;
        return kOk;
      }
      if (type == SetVariableType::kCharsetOrNull) type = SetVariableType::kCharset;
      if (type == SetVariableType::kCharset || type == SetVariableType::kCollation) return NamedSet(type, first, value);
      if (ReadLiteral(type, first, value)) return kOk;
    }
    value.type = 0;
    return ParseExpression(first, end, value.expression);
  }

  int32_t NamedSet(SetVariableType type, int32_t at, StoredValue& value) {
    uint8_t id = 0;
    const int32_t rc = type == SetVariableType::kCharset ? LookUpCharsetWord(p_, list_, at, id)
                                                         : LookUpCollationWord(p_, list_, at, id);
    if (rc != kOk) return rc;
    value.type = kStoredInt;
    value.number = id;
    return kOk;
  }

  static bool IsSwitchWord(std::string_view word, int64_t& number) {
    if (EqualsNoCase(word, "ON") || EqualsNoCase(word, "TRUE")) {
      number = 1;
      return true;
    }
    if (EqualsNoCase(word, "OFF") || EqualsNoCase(word, "FALSE")) {
      number = 0;
      return true;
    }
    return false;
  }

  // A literal of one word in the variable's type; false when the value
  // is left to the expression parser.
  bool ReadLiteral(SetVariableType type, int32_t at, StoredValue& value) const {
    const bool quoted = w_.List().kinds[at] == TokenKind::kQuoted;
    std::string_view word = w_.Word(at);
    if (quoted) {
      if (!w_.IsStringLiteral(at)) return false;
      word = word.substr(1, word.size() - 2);
    } else if (w_.List().kinds[at] == TokenKind::kOperator) {
      return false;
    }
    const bool integer = GetNumericKind(word) == kNumericInteger && word.size() <= 18;
    if (type == SetVariableType::kInt || type == SetVariableType::kBigint) {
      int64_t number = 0;
      if (integer) {
        number = TextToBigint(word);
      } else if (quoted || !IsSwitchWord(word, number)) {
        return false;
      }
      if (type == SetVariableType::kInt && (number > INT32_MAX || number < INT32_MIN)) return false;
      value.type = type == SetVariableType::kInt ? kStoredInt : kStoredBigint;
      value.number = number;
      return true;
    }
    // A text variable: a quoted literal, a number or a bare word as written.
    if (!quoted && !integer && GetNumericKind(word) != kNumericNone) return false;
    value.type = kStoredText;
    value.text = word;
    return true;
  }

  int32_t EventScheduler(int32_t first, int32_t end) {
    int64_t number = 0;
    const bool known = end - first == 1 && ((w_.IsInteger(first) && (w_.Integer(first) == 0 || w_.Integer(first) == 1)) ||
                                            (!w_.IsChar(first, '@') && IsSwitchWord(w_.Word(first), number)));
    if (!known) return w_.Fail(kUserEventValueIncorrect, first);
    if (w_.IsInteger(first)) number = w_.Integer(first);
    StoredValue value;
    value.type = kStoredInt;
    value.number = number;
    return Append("EVENT_SCHEDULER", AssignmentScope::kGlobal, value);
  }

  // @name = expression: evaluated by the executor, never while parsing.
  int32_t UserVariable(int32_t& at) {
    const int32_t nameAt = at + 1;
    if (!w_.IsNameWord(nameAt)) return w_.Fail(kSetKeywordMissing, nameAt);
    char upper[ServerSqlParser::kUpperNameBufferSize];
    int32_t length = 0;
    if (p_.GetUpperName(w_.List().words[nameAt], w_.List().lengths[nameAt], upper, length) != kOk || length <= 1) {
      return w_.Fail(kBadArgument, nameAt);
    }
    if (!IsAssignOperator(nameAt + 1) || !w_.Has(nameAt + 2)) return w_.Fail(kSetKeywordMissing, nameAt + 1);
    const int32_t first = nameAt + 2;
    const int32_t end = ValueEnd(first);
    if (first == end) return w_.Fail(kSetKeywordMissing, first);
    at = end;
    StoredValue value;
    if (int32_t rc = ParseExpression(first, end, value.expression); rc != kOk) return rc;
    value.text = std::string_view(upper, static_cast<size_t>(length - 1));
    return Append({}, AssignmentScope::kUserVariable, value);
  }

  // NAMES charset [COLLATE collation] | NAMES DEFAULT: the collation, when
  // named, is a record of its own after the character set's.
  int32_t Names(int32_t& at) {
    const std::string_view word = w_.Word(at);
    if (int32_t rc = CharacterSet(at, at + 1, word); rc != kOk) return rc;
    if (!w_.Is(at, "COLLATE")) return kOk;
    if (!w_.IsNameWord(at + 1)) return w_.Fail(kSetKeywordMissing, at + 1);
    StoredValue collation;
    if (int32_t rc = NamedSet(SetVariableType::kCollation, at + 1, collation); rc != kOk) return rc;
    at += 2;
    return Append("COLLATION_CONNECTION", scope_, collation);
  }

  // A character-set name or DEFAULT at `valueAt`, recorded under `name`.
  int32_t CharacterSet(int32_t& at, int32_t valueAt, std::string_view name = "CHARACTER") {
    if (!w_.IsNameWord(valueAt)) return w_.Fail(kSetKeywordMissing, valueAt);
    StoredValue value;
    if (w_.Is(valueAt, "DEFAULT")) {
      value.type = kStoredInt;
      value.isDefault = 1;
    } else if (int32_t rc = NamedSet(SetVariableType::kCharset, valueAt, value); rc != kOk) {
      return rc;
    }
    at = valueAt + 1;
    return Append(name, scope_, value);
  }

  // TRANSACTION characteristic [, characteristic]: ISOLATION LEVEL ...,
  // READ ONLY, READ WRITE. The scope byte tells the executor whether the
  // next transaction (none) or the session's (SESSION, GLOBAL) changes.
  int32_t Transaction(int32_t& at) {
    ++at;
    while (true) {
      if (w_.Is(at, "ISOLATION") && w_.Is(at + 1, "LEVEL")) {
        int32_t level = 0;
        int32_t words = 0;
        if (!IsolationLevel(at + 2, level, words)) return w_.Fail(kSetKeywordMissing, at + 2);
        StoredValue value;
        value.type = kStoredInt;
        value.number = level;
        if (int32_t rc = Append("TX_ISOLATION", scope_, value); rc != kOk) return rc;
        at += 2 + words;
      } else if (w_.Is(at, "READ") && (w_.Is(at + 1, "ONLY") || w_.Is(at + 1, "WRITE"))) {
        StoredValue value;
        value.type = kStoredText;
        value.text = w_.Is(at + 1, "ONLY") ? "1" : "0";
        const std::string_view name =
            scope_ == AssignmentScope::kNone ? std::string_view(kNextTransactionReadOnly) : "TX_READ_ONLY";
        if (int32_t rc = Append(name, scope_, value); rc != kOk) return rc;
        at += 2;
      } else {
        return w_.Fail(kSetKeywordMissing, at);
      }
      if (at == w_.Count()) return kOk;
      if (!w_.IsChar(at, ',')) return w_.Fail(kSetKeywordMissing, at);
      ++at;
    }
  }

  bool IsolationLevel(int32_t at, int32_t& level, int32_t& words) const {
    words = 2;
    if (w_.Is(at, "REPEATABLE") && w_.Is(at + 1, "READ")) {
      level = kIsolationRepeatableRead;
    } else if (w_.Is(at, "READ") && w_.Is(at + 1, "COMMITTED")) {
      level = kIsolationReadCommitted;
    } else if (w_.Is(at, "READ") && w_.Is(at + 1, "UNCOMMITTED")) {
      level = kIsolationReadUncommitted;
    } else if (w_.Is(at, "SERIALIZABLE")) {
      level = kIsolationSerializable;
      words = 1;
    } else {
      return false;
    }
    return true;
  }

  // Appends one assignment and puts it at the head of the list.
  int32_t Append(std::string_view name, AssignmentScope scope, const StoredValue& value) {
    uint32_t bytes = 0;
    switch (value.type) {
      case kStoredInt: bytes = sizeof(int32_t); break;
      case kStoredBigint: bytes = sizeof(int64_t); break;
      case kStoredText: bytes = static_cast<uint32_t>(value.text.size()) + 1; break;
      default: bytes = scope == AssignmentScope::kUserVariable ? static_cast<uint32_t>(value.text.size()) + 1 : 0;
    }
    uint8_t* record = nullptr;
    uint32_t handle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, AlterSystemValueSize(bytes), record, handle); rc != kOk) return rc;
    DdlObjectRecord head = ReadRecord<DdlObjectRecord>(*p_.arena, head_);
    record[offsetof(AlterSystemValue, value_type)] = value.type;
    record[offsetof(AlterSystemValue, scope)] = static_cast<uint8_t>(scope);
    record[offsetof(AlterSystemValue, is_default)] = value.isDefault;
    if (!name.empty()) std::memcpy(record + offsetof(AlterSystemValue, name), name.data(), name.size());
    const uint32_t previous = head.detail;
    StoreRecord(record + offsetof(AlterSystemValue, next), previous);
    StoreRecord(record + offsetof(AlterSystemValue, expression), value.expression);
    uint8_t* stored = record + offsetof(AlterSystemValue, value);
    if (value.type == kStoredInt) {
      StoreRecord(stored, static_cast<int32_t>(value.number));
    } else if (value.type == kStoredBigint) {
      StoreRecord(stored, value.number);
    } else if (!value.text.empty()) {
      std::memcpy(stored, value.text.data(), value.text.size());
    }
    head.detail = handle;
    WriteRecord(*p_.arena, head_, head);
    return kOk;
  }

  // SET PASSWORD [FOR account] = 'text' | PASSWORD('text'): the statement's
  // only assignment.
  int32_t Password(int32_t at) {
    DdlObjectRecord head = ReadRecord<DdlObjectRecord>(*p_.arena, head_);
    head.alter_kind = kAdminGroupUser;
    head.alter_sub_kind = kUserActionSetPassword;
    WriteRecord(*p_.arena, head_, head);
    uint32_t detail = 0;
    if (int32_t rc = AppendDdlDetail(p_, head_, sizeof(SetPasswordRecord), detail); rc != kOk) return rc;
    if (w_.Count() < at + 3) return w_.Fail(kSetKeywordMissing, at);
    SetPasswordRecord record{};
    ++at;
    if (w_.Is(at, "FOR")) {
      ++at;
      if (int32_t rc = Account(at, record); rc != kOk) return rc;
    }
    if (!w_.IsChar(at, '=')) return w_.Fail(kSetKeywordMissing, at);
    ++at;
    int32_t secret = at;
    if (w_.Is(at, "PASSWORD")) {
      if (!w_.IsChar(at + 1, '(') || !w_.IsChar(at + 3, ')') || w_.Count() != at + 4) {
        return w_.Fail(kSetKeywordMissing, at + 1);
      }
      secret = at + 2;
    } else if (w_.Count() != at + 1) {
      return w_.Fail(kSetKeywordMissing, at + 1);
    }
    const int32_t rc = StorePassword(secret, record);
    WriteRecord(*p_.arena, detail, record);
    HideSecret(secret);
    return rc;
  }

  // FOR user[@host]; `at` receives the word after the account.
  int32_t Account(int32_t& at, SetPasswordRecord& record) const {
    if (!AccountPart(at, record.user, kAccountUserLimit)) return w_.Fail(kSetKeywordMissing, at);
    ++at;
    if (!w_.IsChar(at, '@')) return kOk;
    ++at;
    if (!AccountPart(at, record.host, sizeof record.host - 1)) return w_.Fail(kSetKeywordMissing, at);
    ++at;
    return kOk;
  }

  // A user or host name of at most `limit` bytes, whole: a longer one is
  // refused, never cut.
  bool AccountPart(int32_t at, char* out, size_t limit) const {
    if (!w_.Has(at)) return false;
    const std::string_view word = w_.Word(at);
    const bool quoted = !word.empty() && (word.front() == '\'' || word.front() == '"' || word.front() == '`');
    const size_t written = quoted && word.size() >= 2 ? word.size() - 2 : word.size();
    char name[ServerSqlParser::kNameBufferSize];
    if (written > limit || p_.GetAccountName(word.data(), static_cast<int32_t>(word.size()), name) == 0) return false;
    const size_t length = std::strlen(name);
    if (length != written) return false;
    std::memcpy(out, name, length);
    return true;
  }

  int32_t StorePassword(int32_t at, SetPasswordRecord& record) {
    if (!w_.Has(at)) return w_.Fail(kSetKeywordMissing, at);
    const int32_t room = w_.List().lengths[at] + 1 > static_cast<int32_t>(sizeof record.password_head)
                             ? w_.List().lengths[at] + 1
                             : static_cast<int32_t>(sizeof record.password_head);
    uint8_t* text = nullptr;
    uint32_t handle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, static_cast<uint32_t>(room), text, handle); rc != kOk) return rc;
    char* out = reinterpret_cast<char*>(text);
    if (p_.GetPasswordText(w_.List().words[at], w_.List().lengths[at], out, room) != 1) {
      return w_.Fail(kGrantStatementSyntaxError, at);
    }
    std::memcpy(record.password_head, out, std::min(sizeof record.password_head, std::strlen(out)));
    record.password_form = kClearTextPassword;
    record.password = handle;
    return kOk;
  }

  // The clear text leaves the word list and the statement's text copies:
  // only the record keeps it, until the statement ends. The head's copy is
  // masked only where it holds the same bytes (an executed statement's
  // head keeps the EXECUTE text).
  void HideSecret(int32_t at) {
    if (!w_.Has(at)) return;
    std::memset(w_.List().words[at], 0, static_cast<size_t>(w_.List().lengths[at]));
    if (statementText_ == nullptr) return;
    const size_t offset = static_cast<size_t>(w_.List().offsets[at]);
    const size_t stop = static_cast<size_t>(at + 1 < w_.Count() ? w_.List().offsets[at + 1] : w_.List().end);
    if (stop <= offset) return;
    char* head = HeadTextCopy();
    const bool sameInHead = head != nullptr && strnlen(head, stop) >= stop &&
                            std::memcmp(head + offset, statementText_ + offset, stop - offset) == 0;
    for (size_t i = offset; i < stop; ++i) {
      const char c = statementText_[i];
      if (c == '\'' || c == '"' || c == ' ' || c == ')') continue;
      statementText_[i] = '*';
      if (sameInHead) head[i] = '*';
    }
  }

  char* HeadTextCopy() const {
    uint8_t* head = p_.Head();
    if (head == nullptr) return nullptr;
    return reinterpret_cast<char*>(head + head[offsetof(StatementHeadRecord, text_offset)]);
  }

  ServerSqlParser& p_;
  TokenList& list_;
  const DdlWords w_;
  char* statementText_;
  uint32_t head_ = 0;
  AssignmentScope scope_ = AssignmentScope::kNone;
};

}  // namespace

void WipeSetPassword(CBaseBson& arena, const uint8_t* headBytes) {
  if (headBytes == nullptr) return;
  const auto statement = LoadRecord<StatementHeadRecord>(headBytes);
  if (statement.statement_class != static_cast<uint8_t>(StatementClass::kAdministration)) return;
  const uint32_t first = statement.first_record;
  const uint8_t* alterBytes = first != 0 ? arena.ConvertOffset2Addr(first) : nullptr;
  if (alterBytes == nullptr) return;
  const auto alter = LoadRecord<DdlObjectRecord>(alterBytes);
  if (alter.alter_kind != kAdminGroupUser || alter.alter_sub_kind != kUserActionSetPassword || alter.detail == 0) return;
  uint8_t* record = arena.ConvertOffset2Addr(alter.detail);
  if (record == nullptr) return;
  const uint32_t text = LoadRecord<uint32_t>(record + offsetof(SetPasswordRecord, password));
  std::memset(record + offsetof(SetPasswordRecord, password_head), 0, sizeof(SetPasswordRecord::password_head));
  if (uint8_t* secret = text != 0 ? arena.ConvertOffset2Addr(text) : nullptr; secret != nullptr) {
    std::memset(secret, 0, std::strlen(reinterpret_cast<const char*>(secret)));
  }
}

int32_t ParseSet(ServerSqlParser& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  SetParser set(parser, list, *call.sharedText == 0 ? *call.text : nullptr);
  if (int32_t rc = set.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
