// SET text through the parser into a session's values. Input: a byte that
// picks the text an expression value evaluates to (or a failure), then the
// text after "SET ".
//
// Invariants:
//  - every parsed SET is answered with a result code of its own;
//  - a refused SET leaves the session's values as they were, byte for byte;
//  - an accepted one leaves the time zone NUL-terminated in its field and
//    every character-set code one the server names (or 0 for the results,
//    and for the database's when it follows the database), and only known
//    optimizer flags.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/optimizer_switch.h"
#include "server/catalog/views/charset_names.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/exec/set_session_variables.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/system/sessions/session_info.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

constexpr const char* kValues[] = {"ON", "OFF", "1", "utf8mb4", "gbk_bin", "+05:30", "SYSTEM",
                                   "READ-COMMITTED", "NO_ZERO_DATE,ANSI", "", "x", "semijoin=off,default",
                                   "mrr=on,mrr=off"};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

bool SameValues(const SessionInfo& session, const SessionSettings& settings, const SessionVariables& variables) {
  return std::memcmp(&session.settings, &settings, sizeof settings) == 0 &&
         std::memcmp(&session.variables, &variables, sizeof variables) == 0;
}

void CheckAccepted(const SessionInfo& session, std::string_view text) {
  const SessionVariables& v = session.variables;
  FUZZ_CHECK(std::memchr(v.time_zone, '\0', sizeof v.time_zone) != nullptr, fuzz::PrintHex("text", text));
  for (uint8_t code : {v.client_charset, v.connection_charset}) {
    FUZZ_CHECK(CharsetName(code) != nullptr, fuzz::PrintHex("text", text));
  }
  FUZZ_CHECK(v.results_charset == 0 || CharsetName(v.results_charset) != nullptr, fuzz::PrintHex("text", text));
  FUZZ_CHECK(CollationName(v.connection_collation) != nullptr, fuzz::PrintHex("text", text));
  FUZZ_CHECK(v.database_charset == 0 || CharsetName(v.database_charset) != nullptr, fuzz::PrintHex("text", text));
  FUZZ_CHECK(v.optimizer_switch < (uint32_t{1} << kOptimizerSwitchFlags), fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t pick = input.Byte();
  const std::string text = "SET " + std::string(input.Rest());
  FuzzParseSession parse_session(0, 33, 3);
  fuzz::ArenaParse parse;
  KeywordID first = 0;
  if (parse.Run(BuiltInStatementParsers(), text, parse_session, &first) != kOk || parse.parser.Head() == nullptr) {
    return 0;
  }
  const CServiceBson& arena = parse.arena;
  const uint32_t record = LoadRecord<uint32_t>(parse.parser.Head() + offsetof(StatementHeadRecord, first_record));
  const uint8_t* place = record != 0 ? arena.ConvertOffset2Addr(record) : nullptr;
  if (place == nullptr) return 0;
  const auto alter = LoadRecord<DdlObjectRecord>(place);
  if (alter.alter_sub_kind != kSystemActionVariables) return 0;

  SessionInfo session;
  const SessionSettings settings = session.settings;
  const SessionVariables variables = session.variables;
  const std::string value = kValues[pick % kValueCount];
  const EvaluateSetValue evaluate = [&](uint32_t, ValueCell& cell) {
    if (pick >= 0xF0) return kInvalidExpression;
    cell.SetStringRef(value.c_str(), static_cast<uint32_t>(value.size() + 1), 0);
    return kOk;
  };
  const int32_t code = ApplySetAssignments(arena, alter.detail, session, evaluate);
  if (code != kOk) {
    FUZZ_CHECK(SameValues(session, settings, variables), fuzz::PrintHex("text", text));
  } else {
    CheckAccepted(session, text);
  }
  return 0;
}
