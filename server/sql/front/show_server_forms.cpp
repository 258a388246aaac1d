// The SHOW forms over the server rather than the catalogue: diagnostics,
// engines, grants, sessions, profiles, and the replication forms that
// parse into no statement.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/front/show_form_texts.h"
#include "server/sql/front/show_parser.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun {
namespace {

// The kinds SHOW ENGINE records in its ShowArgument.
constexpr int32_t kKindEngineStatus = 312;
constexpr int32_t kKindEngineMutex = 407;

// The profile types SHOW PROFILE takes: one word, or two words.
struct ProfileType {
  const char* first;
  const char* second;  // null for a one-word type
};
// SkipProfileTypes looks a type up by its first word alone and its loop keeps the last match, so
// no two rows may begin with the same word.
constexpr ProfileType kProfileTypes[] = {
    {"ALL", nullptr},    {"CPU", nullptr},      {"IPC", nullptr},         {"MEMORY", nullptr}, {"SOURCE", nullptr},
    {"SWAPS", nullptr},  {"BLOCK", "IO"},       {"CONTEXT", "SWITCHES"}, {"PAGE", "FAULTS"},
};

}  // namespace

// Answers a form that has no query behind it: the head's class becomes kNothing and the statement
// is finished with no text parsed. The head is loaded, changed in one field and stored back, so
// its other fields stay as they were.
int32_t ShowParser::Empty() {
  StatementHeadRecord head = LoadRecord<StatementHeadRecord>(p_.Head());
  head.statement_class = static_cast<uint8_t>(StatementClass::kNothing);
  StoreRecord(p_.Head(), head);
  return p_.FinishStatement();
}

// For forms that take no tail: the word at g must be the last one, so in SHOW STORAGE ENGINES g is
// 1 and the count must be 2. The counter moves only once that holds.
int32_t ShowParser::Whole(int32_t g, std::string_view view_text, ComCounter counter) {
  if (t_.count != g + 1) return kShowStatementSyntaxError;
  CountCom(counter);
  return ParseText(view_text);
}

int32_t ShowParser::OnlyPlain(int32_t g, std::string_view view_text, std::string_view column, ComCounter counter) {
  if (g != 0) return kShowStatementSyntaxError;
  return Listed(view_text, 1, column, {}, counter);
}

// COUNT ( * ) fills words 0 to 3, so g is 4 and a tail begins at word 5; the plain form's tail
// begins at word 1. The empty column makes AppendTail refuse LIKE and WHERE and take only LIMIT.
int32_t ShowParser::Diagnostics(int32_t g, std::string_view rows, std::string_view count, ComCounter counter) {
  if (g == 4) return Listed(count, 5, {}, {}, counter);
  if (g != 0) return kShowStatementSyntaxError;
  return Listed(rows, 1, {}, {}, counter);
}

int32_t ShowParser::Engine(int32_t g) {
  if (g != 0 || t_.count != 3 || !(w_.Is(1, "INNODB") || w_.Is(1, "TRELUN"))) return kShowStatementSyntaxError;
  ShowNames names;
  if (w_.Is(2, "STATUS")) {
    names.kind = kKindEngineStatus;
    CountCom(ComCounter::kShowEngineStatus);
  } else if (w_.Is(2, "MUTEX")) {
    names.kind = kKindEngineMutex;
    CountCom(ComCounter::kShowEngineMutex);
  } else {
    return kShowStatementSyntaxError;
  }
  // STATUS and MUTEX run the same text; the kind in this argument is what tells them apart.
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return ParseText(show_texts::kEngineStatus);
}

// Reads an account from word at up to the last word, with nothing allowed after it. CURRENT_USER,
// with or without (), leaves both names empty; a user alone fills object; user@host is three words
// and puts the host in database. GRANTS FOR a@b thus counts five words, with at 2.
int32_t ShowParser::ReadAccount(int32_t at, ShowNames& names) {
  const int32_t n = t_.count;
  const bool current = n > at && w_.Is(at, "CURRENT_USER") &&
                       (n == at + 1 || (n == at + 3 && w_.Opens(at + 1) && w_.Closes(at + 2)));
  if (current) return kOk;
  if (n != at + 1 && n != at + 3) return kShowStatementSyntaxError;
  if (p_.GetAccountName(t_.words[at], t_.lengths[at], names.object) == 0) return kShowStatementSyntaxError;
  if (n == at + 3 &&
      (!IsWord(at + 1, "@") || p_.GetAccountName(t_.words[at + 2], t_.lengths[at + 2], names.database) == 0)) {
    return kShowStatementSyntaxError;
  }
  return kOk;
}

int32_t ShowParser::Grants(int32_t g) {
  if (g != 0) return kShowStatementSyntaxError;
  ShowNames names;
  // SHOW GRANTS alone skips ReadAccount and so records the same empty names as FOR CURRENT_USER.
  if (t_.count != 1) {
    if (!w_.Is(1, "FOR")) return kShowStatementSyntaxError;
    if (int32_t rc = ReadAccount(2, names); rc != kOk) return rc;
  }
  CountCom(ComCounter::kShowGrants);
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return ParseText(show_texts::kGrants);
}

int32_t ShowParser::Processlist(int32_t g) {
  // Any known account sees its own sessions; the list shows the others'
  // only with PROCESS, as MySQL's does.
  if (int32_t rc = CheckServerRight(0); rc != kOk) return rc;
  const bool plain = g == 0 && t_.count == 1;
  const bool full = g == 1 && w_.Is(0, "FULL") && t_.count == 2;
  if (!plain && !full) return kShowStatementSyntaxError;
  CountCom(ComCounter::kShowProcesslist);
  return ParseText(full ? show_texts::kFullProcesslist : show_texts::kProcesslist);
}

// The types are checked and stepped over but add nothing to the text. In PROFILE CPU, BLOCK IO FOR
// QUERY 2 LIMIT 5 the skip leaves i at 5, on FOR, so the number is word 7 and LIMIT is word 8.
int32_t ShowParser::Profile(int32_t g) {
  if (g != 0) return kShowStatementSyntaxError;
  int32_t i = 1;
  if (int32_t rc = SkipProfileTypes(i); rc != kOk) return rc;
  CountCom(ComCounter::kShowProfile);
  ShowText text;
  if (i >= t_.count) return Finish(text.Append(show_texts::kProfile), text);
  if (w_.Is(i, "LIMIT")) {
    if (!text.Append(show_texts::kProfile) || !text.Append(" ")) return kShowStatementSyntaxError;
    if (int32_t rc = AppendTail(i, text, "Status", {}); rc != kOk) return rc;
    return ParseGenerated(text);
  }
  // FOR QUERY n.
  if (!w_.Is(i + 1, "QUERY") || i + 2 >= t_.count || t_.kinds[i + 2] == TokenKind::kQuoted) {
    p_.MarkErrorWord(t_, i);
    return kShowStatementSyntaxError;
  }
  ShowNames names;
  const std::string_view number(t_.words[i + 2], static_cast<size_t>(t_.lengths[i + 2]));
  // The number goes into the text unquoted, so nothing but digits may pass, and >= leaves a byte
  // free after them in names.object.
  if (number.size() >= sizeof names.object || !IsDigits(number)) {
    p_.MarkErrorWord(t_, i);
    return kShowStatementSyntaxError;
  }
  std::memcpy(names.object, number.data(), number.size());
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  bool fits = text.Append(show_texts::kProfile) && text.Append(" WHERE QUERY_ID = ") && text.Append(number);
  if (i + 3 < t_.count) {
    if (!w_.Is(i + 3, "LIMIT")) return kShowStatementSyntaxError;
    if (int32_t rc = AppendTail(i + 3, text, {}, {}); rc != kOk) return rc;
  }
  return Finish(fits, text);
}

bool ShowParser::IsDigits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// On success i stands at the end, on FOR or on LIMIT. Profile counts on this: once it has dealt
// with the end and LIMIT, only FOR is left.
int32_t ShowParser::SkipProfileTypes(int32_t& i) {
  while (i < t_.count && !w_.Is(i, "FOR") && !w_.Is(i, "LIMIT")) {
    const ProfileType* type = nullptr;
    for (const ProfileType& candidate : kProfileTypes) {
      if (w_.Is(i, candidate.first)) type = &candidate;
    }
    if (type == nullptr) return kShowStatementSyntaxError;
    i += 1;
    if (type->second != nullptr) {
      if (!w_.Is(i, type->second)) return kShowStatementSyntaxError;
      i += 1;
    }
    // A comma, the end, or FOR or LIMIT ending the list.
    if (IsWord(i, ",")) {
      i += 1;
    } else if (i < t_.count && !w_.Is(i, "FOR") && !w_.Is(i, "LIMIT")) {
      return kShowStatementSyntaxError;
    }
  }
  return kOk;
}

}  // namespace trelun
