#include "server/sql/functions/function_table.h"

#include <array>
#include <initializer_list>

#include "server/sql/functions/base64_functions.h"
#include "server/sql/functions/digest_functions.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/named_lock_functions.h"
#include "server/sql/functions/choice_functions.h"
#include "server/sql/functions/cast_functions.h"
#include "server/sql/functions/clock_functions.h"
#include "server/sql/functions/control_flow_functions.h"
#include "server/sql/functions/date_arithmetic_functions.h"
#include "server/sql/functions/date_conversion_functions.h"
#include "server/sql/functions/date_text_functions.h"
#include "server/sql/functions/date_value_functions.h"
#include "server/sql/functions/inet_functions.h"
#include "server/sql/functions/json_functions.h"
#include "server/sql/functions/math_functions.h"
#include "server/sql/functions/week_functions.h"
#include "server/sql/functions/number_text_functions.h"
#include "server/sql/functions/numeric_functions.h"
#include "server/sql/functions/rand_function.h"
#include "server/sql/functions/regexp_function.h"
#include "server/sql/functions/round_functions.h"
#include "server/sql/functions/session_functions.h"
#include "server/sql/functions/sequence_functions.h"
#include "server/sql/functions/sleep_function.h"
#include "server/sql/functions/text_case_functions.h"
#include "server/sql/functions/text_join_functions.h"
#include "server/sql/functions/text_list_functions.h"
#include "server/sql/functions/text_measure_functions.h"
#include "server/sql/functions/text_piece_functions.h"
#include "server/sql/functions/text_search_functions.h"
#include "server/sql/functions/text_trim_functions.h"

namespace trelun {
namespace {

using BodyTable = std::array<FunctionBody, 256>;

struct Tables {
  std::array<BodyTable, kMaxFixedArguments + 1> by_count{};
  BodyTable any_count{};
  BodyTable json{};
  std::array<CallGroup, 256> group{};
  std::array<int8_t, 256> fold_arity{};
};

struct Body {
  uint8_t code;
  FunctionBody body;
};

// Gives the codes the pending body in `table`, and their calls to `group`.
constexpr void Pending(Tables& t, BodyTable& table, CallGroup group, std::initializer_list<int> codes) {
  for (int code : codes) {
    table[static_cast<size_t>(code)] = &PendingBody;
    t.group[static_cast<size_t>(code)] = group;
  }
}

constexpr void Built(BodyTable& table, std::initializer_list<Body> bodies) {
  for (const Body& b : bodies) table[b.code] = b.body;
}

// The text functions, by their argument counts (an omitted optional argument
// comes as an absent operand).
constexpr void BuildTextBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.by_count[1], {{fc::kCharLength, CharLengthBody},
                        {fc::kLength, LengthBody},
                        {fc::kBitLength, BitLengthBody},
                        {fc::kAscii, AsciiBody},
                        {fc::kOrd, OrdBody},
                        {fc::kQuote, QuoteBody},
                        {fc::kReverse, ReverseBody},
                        {fc::kLtrim, LtrimBody},
                        {fc::kRtrim, RtrimBody},
                        {fc::kSpace, SpaceBody}});
  Built(t.by_count[2], {{fc::kLeft, LeftBody},
                        {fc::kRight, RightBody},
                        {fc::kPosition, PositionBody},
                        {fc::kRepeat, RepeatBody},
                        {fc::kInstr, InstrBody},
                        {fc::kStrcmp, StrcmpBody}});
  Built(t.by_count[3], {{fc::kReplace, ReplaceBody},
                        {fc::kSubstring, SubstringBody},
                        {fc::kMid, SubstringBody},
                        {fc::kTrim, TrimBody},
                        {fc::kSubstringIndex, SubstringIndexBody},
                        {fc::kLocate, LocateBody},
                        {fc::kLpad, LpadBody},
                        {fc::kRpad, RpadBody}});
  Built(t.by_count[4], {{fc::kInsert, InsertBody}});
  Built(t.any_count, {{fc::kConcat, ConcatBody}, {fc::kConcatWs, ConcatWsBody}});
  Built(t.by_count[2], {{fc::kFindInSet, FindInSetBody}});
  Built(t.by_count[5], {{fc::kExportSet, ExportSetBody}});
  Built(t.any_count,
        {{fc::kElt, EltBody}, {fc::kField, FieldBody}, {fc::kMakeSet, MakeSetBody}, {fc::kChar, CharBody}});
}

// The functions that choose one of their arguments.
constexpr void BuildChoiceBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.by_count[1], {{fc::kIsNull, IsNullBody}});
  Built(t.by_count[2], {{fc::kNullIf, NullIfBody}, {fc::kNvl, NvlBody}, {fc::kNameConst, NameConstBody}});
  Built(t.any_count, {{fc::kGreatest, GreatestBody}, {fc::kLeast, LeastBody}});
  Built(t.by_count[2], {{fc::kIfNull, IfNullBody}});
  Built(t.by_count[3], {{fc::kIf, IfBody}});
  Built(t.by_count[2], {{fc::kConvert, CastBody}, {fc::kCast, CastBody}});
  Built(t.any_count, {{fc::kCoalesce, CoalesceBody}, {fc::kCase, CaseBody}, {fc::kIntervalList, IntervalListBody}});
}

// The numeric functions and number text.
constexpr void BuildNumericBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.by_count[0], {{fc::kPi, PiBody}});
  Built(t.by_count[1], {{fc::kAbs, AbsBody},
                        {fc::kCeil, CeilBody},
                        {fc::kFloor, FloorBody},
                        {fc::kSqrt, SqrtBody},
                        {fc::kExp, ExpBody},
                        {fc::kLogarithm, LogarithmBody},
                        {fc::kSign, SignBody},
                        {fc::kRand, RandBody}});
  Built(t.by_count[2], {{fc::kMod, ModBody},
                        {fc::kPower, PowerBody},
                        {fc::kRound, RoundBody},
                        {fc::kTruncate, TruncateBody},
                        {fc::kLog, LogBody}});
  Built(t.by_count[1], {{fc::kBin, BinBody}, {fc::kOct, OctBody}, {fc::kHex, HexBody}, {fc::kUnhex, UnhexBody}});
  Built(t.by_count[2], {{fc::kFormat, FormatBody}});
  Built(t.by_count[3], {{fc::kConv, ConvBody}});
  Built(t.by_count[1], {{fc::kTrig, TrigBody},
                        {fc::kBitCount, BitCountBody},
                        {fc::kCrc32, Crc32Body},
                        {fc::kInetAton, InetAtonBody},
                        {fc::kInetNtoa, InetNtoaBody}});
  Built(t.by_count[2], {{fc::kAtan, AtanBody}});
}

// The named-lock functions. Their argument counts are checked by the call
// (a name, and GET_LOCK's time-out).
constexpr void BuildNamedLockBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.any_count, {{fc::kGetLock, GetLockBody},
                      {fc::kIsFreeLock, IsFreeLockBody},
                      {fc::kReleaseLock, ReleaseLockBody},
                      {fc::kIsUsedLock, IsUsedLockBody}});
  Built(t.by_count[0], {{fc::kReleaseAllLocks, ReleaseAllLocksBody}});
}

// The clock, DATE and TIME, the date parts and the date formats.
constexpr void BuildDateBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.by_count[0], {{fc::kNow, NowBody},
                        {fc::kCurrentDate, CurrentDateBody},
                        {fc::kCurrentTime, CurrentTimeBody},
                        {fc::kUtcDate, UtcDateBody},
                        {fc::kUtcTime, UtcTimeBody},
                        {fc::kUtcTimestamp, UtcTimestampBody}});
  Built(t.by_count[1], {{fc::kNow, NowBody},
                        {fc::kCurrentTime, CurrentTimeBody},
                        {fc::kUtcTime, UtcTimeBody},
                        {fc::kUtcTimestamp, UtcTimestampBody},
                        {fc::kDate, DateBody}, {fc::kTime, TimeBody}, {fc::kDateParts, DatePartBody}});
  Built(t.by_count[2], {{fc::kToChar, ToCharBody}});
}

// Date and time arithmetic, construction and conversion, weeks, and the
// percent-only text formats (the INTERVAL operand and the unit or type
// words of EXTRACT, GET_FORMAT and TIMESTAMPADD come as arguments).
constexpr void BuildDateArithmeticBodies(Tables& t) {
  namespace fc = function_code;
  Built(t.by_count[0], {{fc::kUnixTimestamp, UnixTimestampBody}});
  Built(t.by_count[1], {{fc::kLastDay, LastDayBody},
                        {fc::kFromDays, FromDaysBody},
                        {fc::kToDays, ToDaysBody},
                        {fc::kToSeconds, ToSecondsBody},
                        {fc::kSecToTime, SecToTimeBody},
                        {fc::kTimeToSec, TimeToSecBody},
                        {fc::kUnixTimestamp, UnixTimestampBody},
                        {fc::kFromUnixtime, FromUnixtimeBody},
                        {fc::kTimestamp, TimestampBody},
                        {fc::kWeek, WeekBody},
                        {fc::kYearWeek, YearWeekBody}});
  Built(t.by_count[2], {{fc::kInterval, IntervalBody},
                        {fc::kDateAdd, DateAddBody},
                        {fc::kDateSub, DateAddBody},
                        {fc::kDateDiff, DateDiffBody},
                        {fc::kAddTime, AddTimeBody},
                        {fc::kSubTime, AddTimeBody},
                        {fc::kTimeDiff, TimeDiffBody},
                        {fc::kDateParts, PeriodAddBody},
                        {fc::kPeriodDiff, PeriodDiffBody},
                        {fc::kMakeDate, MakeDateBody},
                        {fc::kFromUnixtime, FromUnixtimeBody},
                        {fc::kGetFormat, GetFormatBody},
                        {fc::kExtract, ExtractBody},
                        {fc::kTimestamp, TimestampBody},
                        {fc::kToDate, StrToDateBody},
                        {fc::kTimeFormat, TimeFormatBody},
                        {fc::kWeek, WeekBody},
                        {fc::kYearWeek, YearWeekBody}});
  Built(t.by_count[3], {{fc::kMakeTime, MakeTimeBody},
                        {fc::kConvertTz, ConvertTzBody},
                        {fc::kTimestampAdd, TimestampAddBody},
                        {fc::kTimestampDiff, TimestampDiffBody}});
}

// The JSON functions: one body per code, whatever the argument count (the
// parser checks the counts each takes).
constexpr void BuildJsonBodies(Tables& t) {
  Built(t.json, {{105, JsonMergePreserveBody}, {106, JsonExtractBody},   {109, JsonSetBody},
                 {110, JsonObjectBody},        {111, JsonArrayBody},     {112, JsonQuoteBody},
                 {113, JsonValidBody},         {114, JsonTypeBody},      {115, JsonDepthBody},
                 {116, JsonLengthBody},        {117, JsonKeysBody},      {120, JsonContainsBody},
                 {121, JsonContainsPathBody},  {122, JsonRemoveBody},    {123, JsonSetBody},
                 {125, JsonSetBody},           {126, JsonUnquoteBody},   {127, JsonPrettyBody},
                 {129, JsonSetBody},           {130, JsonSetBody},       {119, JsonMergePatchBody},
                 {124, JsonSearchBody},        {128, JsonStorageSizeBody}});
}

// Which codes each group has a body for; those whose family is built point
// at their body.
constexpr Tables BuildTables() {
  Tables t;
  BodyTable& zero = t.by_count[0];
  BodyTable& one = t.by_count[1];
  BodyTable& two = t.by_count[2];
  BodyTable& three = t.by_count[3];
  const CallGroup by_count = CallGroup::kByCount;
  Pending(t, zero, by_count, {50, 58, 59, 60, 74, 75, 76, 77, 78, 79, 91, 92, 137, 138, 146, 155, 223, 224, 225, 244});
  Pending(t, one, by_count, {50,  52,  53,  61,  62,  63,  64,  71,  73,  134, 135, 137, 139, 147, 148, 149, 150, 153, 156,
                157, 158, 159, 162, 164, 165, 166, 168, 179, 180, 187, 188, 189, 191, 193, 195, 197, 204, 205,
                207, 210, 211, 213, 221, 222, 226, 227, 230, 245, 201, 229, 249, 250, 251, 253});
  Pending(t, two, by_count, {54,  55,  65,  66,  67,  69,  70,  72,  140, 141, 142, 144, 145, 154, 161, 163, 168, 169, 170, 171,
                173, 174, 181, 190, 192, 198, 202, 203, 206, 208, 212, 214, 215, 216, 217, 220, 231, 232, 235, 237,
                246, 200, 252, 228});
  Pending(t, three, by_count, {68, 131, 136, 167, 172, 175, 182, 183, 184, 186, 196, 199, 209, 218, 219});
  Pending(t, t.by_count[4], by_count, {143});
  Pending(t, t.by_count[5], by_count, {178});
  Pending(t, t.any_count, CallGroup::kAnyCount, {132, 133, 151, 152, 160, 176, 177, 185, 194, 233, 234, 240, 241, 242, 243, 247, 254});
  Pending(t, t.json, CallGroup::kJson, {105, 106, 109, 110, 111, 112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126,
                   127, 128, 129, 130});

  Built(zero, {{function_code::kDbTimezone, DbTimezoneBody},
               {function_code::kUser, UserBody},
               {function_code::kCurrentUser, CurrentUserBody},
               {function_code::kConnectionId, ConnectionIdBody},
               {function_code::kVersion, VersionBody},
               {function_code::kDatabase, DatabaseBody},
               {function_code::kFoundRows, FoundRowsBody},
               {function_code::kRowCount, RowCountBody},
               {function_code::kLastInsertId, LastInsertIdBody},
               {function_code::kUuid, UuidBody}});
  Built(one, {{function_code::kLower, LowerBody},
              {function_code::kUpper, UpperBody},
              {function_code::kLastInsertId, LastInsertIdBody},
              {function_code::kCharset, CharsetBody},
              {function_code::kMd5, Md5Body},
              {function_code::kSha1, Sha1Body},
              {function_code::kToBase64, ToBase64Body},
              {function_code::kFromBase64, FromBase64Body},
              {function_code::kCollation, CollationBody},
              {function_code::kCoercibility, CoercibilityBody},
              {function_code::kAnyValue, AnyValueBody},
              {function_code::kSleep, SleepBody},
              {function_code::kNextValue, NextValueBody},
              {function_code::kCurrentValue, CurrentValueBody}});
  Built(two, {{function_code::kSha2, Sha2Body},
              {function_code::kBenchmark, BenchmarkBody},
              {function_code::kRegexp, RegexpBody}});
  BuildTextBodies(t);
  BuildNumericBodies(t);
  BuildChoiceBodies(t);
  BuildNamedLockBodies(t);
  BuildDateBodies(t);
  BuildDateArithmeticBodies(t);
  BuildJsonBodies(t);

  for (int8_t& arity : t.fold_arity) arity = -1;
  // Folding: the codes the parsers evaluate while they parse, by the count
  // they evaluate them with. RAND and NOW change from call to call; WEEK
  // and YEARWEEK have no folded body: they stay for run time.
  for (int code : {59, 155}) t.fold_arity[static_cast<size_t>(code)] = 0;
  for (int code : {61, 62, 63, 64, 71, 73, 134, 135, 149, 150, 153, 157, 158, 159, 162, 164, 165, 166}) {
    t.fold_arity[static_cast<size_t>(code)] = 1;
  }
  for (int code : {54, 55, 65, 66, 67, 69, 70, 72, 154, 161, 163, 170, 171, 173, 174, 246}) {
    t.fold_arity[static_cast<size_t>(code)] = 2;
  }
  for (int code : {68, 131, 136, 167, 172}) t.fold_arity[static_cast<size_t>(code)] = 3;
  return t;
}

constexpr Tables kTables = BuildTables();

}  // namespace

int32_t PendingBody(const FunctionCall&, const ValueCell*, ValueCell&) { return kFunctionUnderDevelopment; }

CallGroup CallGroupOf(uint8_t code) { return kTables.group[code]; }

FunctionBody FindFunctionBody(uint8_t code, uint8_t count) {
  switch (kTables.group[code]) {
    case CallGroup::kAnyCount: return kTables.any_count[code];
    case CallGroup::kJson: return kTables.json[code];
    case CallGroup::kByCount: return count <= kMaxFixedArguments ? kTables.by_count[count][code] : nullptr;
    case CallGroup::kNone: return nullptr;
  }
  return nullptr;
}

int GetFunctionArity(uint8_t code) { return kTables.fold_arity[code]; }

}  // namespace trelun
