/*
 * Maps SQL function words to one-byte codes and decides how many arguments a code takes. A token
 * becomes a code and sub-code in FunctionWordOfToken; ArityOf turns the code into a rule,
 * AcceptArgumentCount checks the written count against it, and OmittedArgumentsOf tells what was
 * left out. The last two must agree, since one records the full count and the other the gap.
 * FunctionWordText goes back from a code to a word. The table by keyword id is built once, at
 * first use; the other tables are constants.
 */
#include "core/parse/function_words.h"

#include <array>
#include <cstring>
#include <strings.h>

#include "core/common/result_codes.h"

namespace trelun {
namespace {

// One spelling of a function. Rows with equal code and sub-code are synonyms, and FunctionWordText
// gives back the first of them: 62 answers CEIL, not CEILING. The order of such rows therefore
// shows in its results.
struct WordRow {
  const char* word;
  // Never 0, which the lookups return for a word that is no function.
  uint8_t code;
  // Tells words of one code apart: 168 with 7 is YEAR, with 8 MONTH. 0 can be a real choice too,
  // as 50 with 0 is NOW.
  uint8_t sub_code;
};

// Every function word of the SQL dialect; the codes are part of the parse
// records (never renumber).
constexpr WordRow kWords[] = {
    {"SYSDATE", 50, 1}, {"NOW", 50, 0}, {"CURRENT_TIMESTAMP", 50, 0}, {"LOCALTIME", 50, 0},
    {"LOCALTIMESTAMP", 50, 0}, {"TO_CHAR", 54, 0}, {"DATE_FORMAT", 54, 1}, {"TO_DATE", 55, 0},
    {"STR_TO_DATE", 55, 1}, {"CHECKCHILD", 56, 0}, {"CURRENT_DATE", 58, 0}, {"CURDATE", 58, 0},
    {"DBTIMEZONE", 59, 0}, {"USER", 60, 0}, {"SYSTEM_USER", 60, 0}, {"SESSION_USER", 60, 0}, {"ABS", 61, 0},
    {"CEIL", 62, 0}, {"CEILING", 62, 0}, {"FLOOR", 63, 0}, {"LOWER", 64, 0}, {"LCASE", 64, 0}, {"MOD", 65, 0},
    {"NULLIF", 66, 0}, {"NVL", 67, 0}, {"NVL2", 68, 0}, {"POWER", 69, 0}, {"POW", 69, 0}, {"ROUND", 70, 0},
    {"SQRT", 71, 0}, {"TRUNCATE", 72, 0}, {"TRUNC", 72, 0}, {"UPPER", 73, 0}, {"UCASE", 73, 0},
    {"CURRENT_USER", 74, 0}, {"CONNECTION_ID", 75, 0}, {"VERSION", 76, 0}, {"DATABASE", 77, 0},
    {"SCHEMA", 77, 0}, {"FOUND_ROWS", 78, 0}, {"ROW_COUNT", 79, 0}, {"COUNT", 80, 0}, {"AVG", 81, 0},
    {"MIN", 82, 0}, {"MAX", 83, 0}, {"SUM", 84, 0}, {"GROUP_CONCAT", 85, 0}, {"BIT_AND", 86, 0},
    {"BIT_OR", 87, 0}, {"BIT_XOR", 88, 0}, {"JSON_ARRAYAGG", 89, 0}, {"JSON_OBJECTAGG", 90, 0},
    {"STARTNODEID", 91, 0}, {"ENDNODEID", 92, 0}, {"JSON_MERGE_PRESERVE", 105, 0}, {"JSON_MERGE", 105, 0},
    {"JSON_EXTRACT", 106, 0}, {"JSON_ARRAY_APPEND", 109, 0}, {"JSON_OBJECT", 110, 0}, {"JSON_ARRAY", 111, 0},
    {"JSON_QUOTE", 112, 0}, {"JSON_VALID", 113, 0}, {"JSON_TYPE", 114, 0}, {"JSON_DEPTH", 115, 0},
    {"JSON_LENGTH", 116, 0}, {"JSON_KEYS", 117, 0}, {"JSON_MERGE_PATCH", 119, 0}, {"JSON_CONTAINS", 120, 0},
    {"JSON_CONTAINS_PATH", 121, 0}, {"JSON_REMOVE", 122, 0}, {"JSON_REPLACE", 123, 0}, {"JSON_SEARCH", 124, 0},
    {"JSON_SET", 125, 0}, {"JSON_UNQUOTE", 126, 0}, {"JSON_PRETTY", 127, 0}, {"JSON_STORAGE_SIZE", 128, 0},
    {"JSON_INSERT", 129, 0}, {"JSON_ARRAY_INSERT", 130, 0}, {"REPLACE", 131, 0}, {"CONCAT", 132, 0},
    {"CASE", 133, 0}, {"CHAR_LENGTH", 134, 0}, {"CHARACTER_LENGTH", 134, 0}, {"LENGTH", 135, 0},
    {"OCTET_LENGTH", 135, 0}, {"SUBSTRING", 136, 0}, {"SUBSTR", 136, 0}, {"LAST_INSERT_ID", 137, 0},
    {"UUID", 138, 0}, {"BIN", 139, 0}, {"LEFT", 140, 0}, {"RIGHT", 141, 0}, {"POSITION", 142, 0},
    {"INSERT", 143, 0}, {"DATE_ADD", 144, 0}, {"ADDDATE", 144, 0}, {"DATE_SUB", 145, 0}, {"SUBDATE", 145, 0},
    {"CURRENT_TIME", 146, 0}, {"CURTIME", 146, 0}, {"DATE", 147, 0}, {"TIME", 148, 0}, {"ISNULL", 149, 0},
    {"EXP", 150, 0}, {"GREATEST", 151, 0}, {"LEAST", 152, 0}, {"LN", 153, 30}, {"LOG2", 153, 31},
    {"LOG10", 153, 32}, {"LOG", 154, 0}, {"PI", 155, 0}, {"RAND", 156, 0}, {"SIGN", 157, 0}, {"ASCII", 158, 0},
    {"BIT_LENGTH", 159, 0}, {"CONCAT_WS", 160, 0}, {"FIND_IN_SET", 161, 0}, {"QUOTE", 162, 0},
    {"REPEAT", 163, 0}, {"REVERSE", 164, 0}, {"LTRIM", 165, 0}, {"RTRIM", 166, 0}, {"TRIM", 167, 0},
    {"MONTHNAME", 168, 1}, {"DAYNAME", 168, 2}, {"QUARTER", 168, 3}, {"DAYOFYEAR", 168, 4},
    {"DAYOFMONTH", 168, 5}, {"DAYOFWEEK", 168, 6}, {"YEAR", 168, 7}, {"MONTH", 168, 8}, {"DAY", 168, 9},
    {"WEEKDAY", 168, 10}, {"WEEKOFYEAR", 168, 11}, {"HOUR", 168, 12}, {"MINUTE", 168, 13},
    {"SECOND", 168, 14}, {"MICROSECOND", 168, 15}, {"PERIOD_ADD", 168, 28}, {"WEEK", 169, 0},
    {"FROM_UNIXTIME", 170, 0}, {"FORMAT", 171, 0}, {"SUBSTRING_INDEX", 172, 0}, {"CONVERT", 173, 0},
    {"CAST", 174, 0}, {"CONV", 175, 0}, {"ELT", 176, 0}, {"FIELD", 177, 0}, {"EXPORT_SET", 178, 0},
    {"HEX", 179, 0}, {"UNHEX", 180, 0}, {"INSTR", 181, 0}, {"LOCATE", 182, 0}, {"LPAD", 183, 0},
    {"RPAD", 184, 0}, {"MAKE_SET", 185, 0}, {"MID", 186, 0}, {"OCT", 187, 0}, {"ORD", 188, 0},
    {"SPACE", 189, 0}, {"STRCMP", 190, 0}, {"SIN", 191, 20}, {"ASIN", 191, 21}, {"COS", 191, 22},
    {"ACOS", 191, 23}, {"TAN", 191, 24}, {"COT", 191, 25}, {"RADIANS", 191, 26}, {"DEGREES", 191, 27},
    {"ATAN", 192, 0}, {"ATAN2", 192, 0}, {"CRC32", 193, 0}, {"CHAR", 194, 0}, {"SLEEP", 195, 0},
    {"IF", 196, 0}, {"LOAD_FILE", 197, 0}, {"INTERVAL", 198, 0}, {"CONVERT_TZ", 199, 0},
    {"DATEDIFF", 202, 0}, {"EXTRACT", 203, 0}, {"FROM_DAYS", 204, 0}, {"UNIX_TIMESTAMP", 205, 0},
    {"GET_FORMAT", 206, 0}, {"LAST_DAY", 207, 0}, {"MAKEDATE", 208, 0}, {"MAKETIME", 209, 0},
    {"INET_ATON", 210, 0}, {"INET_NTOA", 211, 0}, {"PERIOD_DIFF", 212, 0}, {"SEC_TO_TIME", 213, 0},
    {"ADDTIME", 214, 0}, {"SUBTIME", 215, 0}, {"TIMEDIFF", 216, 0}, {"TIMESTAMP", 217, 0},
    {"TIMESTAMPADD", 218, 0}, {"TIMESTAMPDIFF", 219, 0}, {"TIME_FORMAT", 220, 0}, {"TIME_TO_SEC", 221, 0},
    {"TO_DAYS", 222, 0}, {"UTC_DATE", 223, 0}, {"UTC_TIME", 224, 0}, {"UTC_TIMESTAMP", 225, 0},
    {"BIT_COUNT", 226, 0}, {"CHARSET", 227, 0}, {"MD5", 230, 0}, {"NAME_CONST", 231, 0}, {"IFNULL", 232, 0},
    {"COALESCE", 233, 0}, {"YEARWEEK", 235, 0}, {"RELATIONNUM", 236, 0}, {"SIMILARITY", 237, 0},
    {"RELATIONDATA", 238, 0}, {"NODEDATA", 239, 0}, {"GET_LOCK", 240, 0}, {"IS_FREE_LOCK", 241, 0},
    {"RELEASE_LOCK", 242, 0}, {"IS_USED_LOCK", 243, 0}, {"RELEASE_ALL_LOCKS", 244, 0},
    {"TO_SECONDS", 245, 0}, {"XML_EXTRACT", 246, 0}, {"INDEXINFO", 247, 0},
    {"VALUES", 248, 0}, {"SHA", 229, 0}, {"SHA1", 229, 0}, {"TO_BASE64", 201, 0}, {"FROM_BASE64", 249, 0},
    {"COLLATION", 250, 0},
};

// Function words that are no keywords: they are found by their text, and
// only where a plain name stands.
constexpr WordRow kNameWords[] = {
    {"STD", 81, 3},      {"STDDEV", 81, 3},     {"STDDEV_POP", 81, 3}, {"STDDEV_SAMP", 81, 4},
    {"VARIANCE", 81, 1}, {"VAR_POP", 81, 1},    {"VAR_SAMP", 81, 2},   {"SHA2", 200, 0},
    {"ANY_VALUE", 251, 0}, {"BENCHMARK", 252, 0}, {"COERCIBILITY", 253, 0},
};

// Keyword ids must stay below this. A function word with a higher id gets no slot, and
// FunctionWordOf then answers that it is no function.
constexpr size_t kIdSlots = 2048;
constexpr uint8_t kJsonObject = 110;

struct WordTable {
  std::array<FunctionWord, kIdSlots> by_id{};
};

// Keyed by keyword id, resolved once from the keyword list by name.
WordTable BuildWordTable() {
  WordTable table;
  for (const WordRow& row : kWords) {
    // The keyword list ends at the entry with id 0.
    for (const KeywordEntry* e = KeywordEntries(); e->id != 0; ++e) {
      // The comparison is exact, so the keyword list must spell the word in capitals as the rows
      // do. A row without a matching keyword is passed over silently and its word is not
      // recognized. The cast turns a negative id into a huge number, which the bound also rejects.
      if (std::strcmp(e->name, row.word) == 0 && static_cast<size_t>(e->id) < kIdSlots) {
        table.by_id[static_cast<size_t>(e->id)] = FunctionWord{row.code, row.sub_code};
        break;
      }
    }
  }
  return table;
}

// An inclusive range of codes under one rule. Classes 0 to 3 stand for that many arguments, and
// `optional` lets the last one be left out. The other classes have checks of their own in
// AcceptArgumentCount: 4 JSON functions, 5 aggregates, 7 open lists, 8 INSERT, 9 EXPORT_SET.
struct CodeRange {
  uint8_t first;
  uint8_t last;
  ArityRule rule;
};

// Codes not listed take exactly one argument.
constexpr CodeRange kArity[] = {
    {50, 50, {0, false}},   {58, 60, {0, false}},   {74, 79, {0, false}},   {91, 92, {0, false}},
    {137, 138, {0, false}}, {146, 146, {0, false}}, {155, 155, {0, false}}, {223, 225, {0, false}},
    {244, 244, {0, false}}, {156, 156, {1, true}},  {205, 205, {1, true}},  {65, 67, {2, false}},
    {69, 69, {2, false}},   {140, 142, {2, false}}, {144, 145, {2, false}}, {161, 161, {2, false}},
    {163, 163, {2, false}}, {171, 171, {2, false}}, {173, 174, {2, false}}, {181, 181, {2, false}},
    {190, 190, {2, false}}, {198, 198, {2, false}}, {200, 200, {2, false}}, {252, 252, {2, false}}, {202, 203, {2, false}}, {206, 206, {2, false}},
    {208, 208, {2, false}}, {212, 212, {2, false}}, {214, 216, {2, false}}, {220, 220, {2, false}},
    {231, 232, {2, false}}, {237, 237, {2, false}}, {246, 246, {2, false}},  // XML_EXTRACT: exactly two
    {54, 55, {2, true}},    {70, 70, {2, true}},    {72, 72, {2, true}},    {154, 154, {2, true}},
    {169, 170, {2, true}},  {192, 192, {2, true}},  {217, 217, {2, true}},  {235, 235, {2, true}},
    {68, 68, {3, false}},   {131, 131, {3, false}}, {136, 136, {3, false}}, {167, 167, {3, false}},
    {172, 172, {3, false}}, {175, 175, {3, false}}, {183, 184, {3, false}}, {186, 186, {3, false}},
    {196, 196, {3, false}}, {199, 199, {3, false}}, {209, 209, {3, false}}, {218, 219, {3, false}},
    {182, 182, {3, true}},  {105, 106, {4, false}}, {109, 117, {4, false}}, {119, 130, {4, false}},
    {80, 84, {5, false}},   {86, 90, {5, false}},   {85, 85, {7, false}},   {132, 133, {7, false}},
    {151, 152, {7, false}}, {160, 160, {7, false}}, {176, 177, {7, false}}, {185, 185, {7, false}},
    {194, 194, {7, false}}, {233, 234, {7, false}}, {238, 243, {7, false}}, {247, 247, {7, false}},
    {254, 254, {7, false}}, {143, 143, {8, false}}, {178, 178, {9, true}},
};

// Smallest and largest argument count, both allowed: {2, 3} lets JSON_CONTAINS take two or three.
struct Bounds {
  int32_t low;
  int32_t high;  // -1: no upper bound
};

constexpr int32_t kAny = -1;

// Limits for arity class 4. The parity and pair rules do not fit into a range and are tested by
// the caller before this.
Bounds JsonBounds(uint8_t code) {
  switch (code) {
    case 105: case 106: case 119: case 122: return {2, kAny};
    case 110: return {0, kAny};  // JSON_OBJECT: pairs; an odd count is refused below
    case 112: case 113: case 114: case 115: case 126: case 127: case 128: return {1, 1};
    case 116: case 117: return {1, 2};
    case 120: return {2, 3};
    case 121: case 124: return {3, kAny};
    case 109: case 123: case 125: case 129: case 130: return {1, kAny};  // 2 is refused below
    // Of the codes in class 4 only JSON_ARRAY (111) gets here; it may be empty.
    default: return {0, kAny};
  }
}

// Limits for arity class 7, which have no upper end. CASE needs at least three arguments, GREATEST
// two and COALESCE one.
Bounds VariadicBounds(uint8_t code) {
  switch (code) {
    case 133: return {3, kAny};
    case 151: case 152: case 160: case 176: case 177: case 185: case 234: return {2, kAny};
    case 194: case 233: case 247: return {1, kAny};
    default: return {0, kAny};
  }
}

// kAny needs its own test: it is -1, and no real count would pass n <= -1.
bool Within(Bounds b, int32_t n) { return n >= b.low && (b.high == kAny || n <= b.high); }

}  // namespace

FunctionWord FunctionWordOf(KeywordID id) {
  // Built by the first call; the language makes other threads wait until a function-local static
  // is ready.
  static const WordTable table = BuildWordTable();
  // The sign is tested first, so the cast and the index below see only positive ids.
  if (id <= 0 || static_cast<size_t>(id) >= kIdSlots) return FunctionWord{0, 0};
  return table.by_id[static_cast<size_t>(id)];
}

FunctionWord FunctionWordOfToken(KeywordID id, const char* text, int32_t length) {
  const FunctionWord word = FunctionWordOf(id);
  // A keyword is settled by its id. Only a plain name goes on to the text search, so a keyword
  // that is no function returns here with code 0.
  if (word.code != 0 || id != token::kName || text == nullptr || length <= 0) return word;
  for (const WordRow& row : kNameWords) {
    const auto size = static_cast<size_t>(length);
    // `text` need not end in a zero byte, so its length decides first. Without that test the name
    // "var" would match VARIANCE, as only three letters would be compared.
    if (std::strlen(row.word) == size && strncasecmp(row.word, text, size) == 0) {
      return FunctionWord{row.code, row.sub_code};
    }
  }
  return FunctionWord{0, 0};
}

// The sub-code counts only for codes that carry one: (153, 31) gives LOG2, while 61 gives ABS
// whatever the sub-code. A code without a row, such as 228 for the infix REGEXP, gives an empty
// text and not null.
const char* FunctionWordText(uint8_t code, uint8_t sub_code) {
  for (const WordRow& row : kWords) {
    if (row.code == code && (row.sub_code == sub_code || !CallCarriesSubCode(code))) return row.word;
  }
  for (const WordRow& row : kNameWords) {
    if (row.code == code && (row.sub_code == sub_code || !CallCarriesSubCode(code))) return row.word;
  }
  return "";
}

// The first range that holds the code wins, so ranges must not overlap. ABS (61) is in none and
// gets the default of one argument.
ArityRule ArityOf(uint8_t code) {
  for (const CodeRange& r : kArity) {
    if (code >= r.first && code <= r.last) return r.rule;
  }
  return ArityRule{1, false};
}

// Says whether `given` arguments are allowed and sets `recorded` to the count the call is stored
// with. That is the full count when optional arguments were left out. `recorded` is written on a
// refusal too, so the result must be looked at first.
bool AcceptArgumentCount(uint8_t code, ArityRule rule, int32_t given, int32_t& recorded) {
  recorded = given;
  switch (rule.arity_class) {
    // One argument is let through for the sake of forms such as NOW(6).
    case 0: return given <= 1;
    case 1:
      if (rule.optional) recorded = 1;
      return given == 1 || (rule.optional && given == 0);
    case 2:
      // ROUND(x) has one argument and is recorded with two; ROUND(x, 2) is recorded with two as
      // well, so later steps see one shape.
      if (rule.optional) recorded = 2;
      return given == 2 || (rule.optional && given == 1);
    case 3:
      if (rule.optional) recorded = 3;
      return given == 3 || (rule.optional && given == 2);
    case 4:
      // JSON_OBJECT takes keys and values in pairs: three arguments are refused here, none or four
      // go on to the bounds.
      if ((code == kJsonObject && given % 2 != 0) ||
          ((code == 109 || code == 123 || code == 125 || code == 129 || code == 130) && given == 2)) {
        return false;
      }
      return Within(JsonBounds(code), given);
    // Code 90 is JSON_OBJECTAGG, which needs a key and a value; the other aggregates of this class
    // take one argument.
    case 5: return given == (code == 90 ? 2 : 1);
    case 7: return Within(VariadicBounds(code), given);
    case 8: return given == 4;
    case 9:
      // EXPORT_SET may leave out its last two arguments, so three written ones are still recorded
      // as five.
      recorded = 5;
      return given >= 3 && given <= 5;
    default: return false;
  }
}

// Must list each code whose rows differ in sub-code. If 168 were missing, FunctionWordText would
// answer MONTHNAME for all the date parts.
bool CallCarriesSubCode(uint8_t code) {
  return code == 50 || code == 54 || code == 81 || code == 55 || code == 144 || code == 145 || code == 153 ||
         code == 168 || code == 173 || code == 174 || code == 191 || code == 194 || code == 198 || code == 218 ||
         code == 228;
}

// JSON_OBJECT has an error code of its own for a wrong count; the other functions share the
// general one.
int32_t ArgumentCountRefusal(uint8_t code) {
  return code == kJsonObject ? kJsonObjectArgumentCount : kFunctionError;
}

int32_t TooManyArgumentsRefusal() { return kJsonFunctionArgumentCount; }

// For the codes that give a number, it is the recorded count less the given one: LOCATE with two
// arguments is recorded with three, so one is omitted.
OmittedArguments OmittedArgumentsOf(uint8_t code, int32_t given) {
  switch (code) {
    case 54:
    // TO_CHAR and TO_DATE report a missing format through the flag and leave the number at 0.
    case 55: return {given == 1, 0};
    // FROM_UNIXTIME(n) without a format is a DATETIME, told apart from an
    // empty format by the omitted-argument mark.
    case 70: case 72: case 154: case 169: case 170: case 192: case 217: case 235: return {false, given == 1 ? 1 : 0};
    case 156:
    case 205: return {false, given == 0 ? 1 : 0};
    // Three given arguments leave two omitted, four leave one; the test keeps the number from
    // going below 0.
    case 178: return {false, given < 5 ? 5 - given : 0};
    case 182: return {false, given == 2 ? 1 : 0};
    default: return {false, 0};
  }
}

bool CallsWithoutParentheses(uint8_t code) {
  constexpr uint8_t kUser = 60;
  // USER lies in the range 58 to 60 of class 0, so without this line the rule below would answer
  // true for it.
  if (code == kUser) return false;
  const ArityRule rule = ArityOf(code);
  // Judges by arity alone: CURRENT_DATE passes, while RAND does not, because its class is 1 even
  // though its argument may be missing.
  return rule.arity_class == 0 && !rule.optional;
}

// Works on the spelling because the code cannot decide: NOW and CURRENT_TIMESTAMP are both 50 with
// sub-code 0, yet only the second is in this list. The comparison ignores case and needs equal
// lengths.
bool IsBareCallWordText(const char* text, int32_t length) {
  // Hides the table of the same name above for the rest of this function.
  static constexpr const char* kWords[] = {
      "CASE",         "INTERVAL",          "DATE",      "TIME",           "TIMESTAMP", "CURRENT_DATE",
      "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME", "LOCALTIMESTAMP", "CURRENT_USER", "UTC_DATE",
      "UTC_TIME",     "UTC_TIMESTAMP",
  };
  if (text == nullptr || length <= 0) return false;
  const auto size = static_cast<size_t>(length);
  for (const char* word : kWords) {
    if (std::strlen(word) == size && strncasecmp(word, text, size) == 0) return true;
  }
  return false;
}

}  // namespace trelun
