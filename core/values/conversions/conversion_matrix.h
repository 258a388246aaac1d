#pragma once
// The conversion matrix as data: for each target kind, source kind and
// operation, the elementary rule that converts the value and how a fraction
// is rounded. Internal to the conversion code.
#include <cstdint>

namespace trelun::conversion_detail {

enum class Operation : uint8_t { Change, Column, Coerce, ConvertTo, Operand };
inline constexpr int kOperations = 5;

// Source kinds: rows of the matrix.
enum class Source : uint8_t { Int, Bigint, Double, DateTime, Decimal, Hex, Date, Time, Varchar, Blob, Other };
inline constexpr int kSources = 11;

// Target kinds: one table each. INT serves codes 1, 80 and 81; VARCHAR codes
// 5, 6 and 7.
enum class Target : uint8_t { Int, Bigint, Double, DateTime, Varchar, Blob, Time, Date, Decimal };
inline constexpr int kTargets = 9;

enum class Rounding : uint8_t {
  ByFlag,    // the round flag of the operation
  Truncate,  // toward zero whatever the flag
  Always,    // half away from zero whatever the flag
};

// A hexadecimal-literal source is read as a DECIMAL before every rule except
// Refuse and TextFromHex, so the number rules below see it as a DECIMAL.
// "OrBinary" rules read a binary string (collation 255) as its big-endian
// unsigned number and other text as text.
enum class Rule : uint8_t {
  Refuse,                    // 516
  Same,                      // in place: unchanged; into a destination: copied
  IntFromBigint,             // the low 32 bits
  IntFromBigintInRange,      // force: low 32 bits; else only a value in range, otherwise unchanged
  BigintFromInt,             // sign extension
  IntegerFromDouble,         // truncated or rounded; beyond the range the type's minimum
  IntegerFromDoubleExact,    // force: IntegerFromDouble; else only when within 1e-8, otherwise unchanged
  IntegerFromDecimal,
  IntegerFromDecimalForced,  // force: NULL beyond the range; else only an exact integer in range
  IntegerFromDate,           // the day number
  IntegerFromText,           // the integer the text begins with
  IntegerFromTextOrBinary,
  DoubleFromNumber,          // the nearest double (day numbers and day spans for dates and times)
  DoubleFromText,            // the number the text begins with, 0 when none
  DoubleFromTextOrBinary,
  DateTimeFromText,          // strict parse; rejected text gives NULL
  DateTimeFromTextFields,    // parse by fields; rejected text gives NULL
  TextFromNumber,            // text form from the pool
  TextFromHex,               // the literal's decoded bytes from the pool
  TextRef,                   // the destination refers to the source's text
  BlobRef,                   // the destination refers to the source's bytes
  BlobToText,                // the bytes as text, NUL-terminated
  TextToBlob,                // the same bytes without the NUL
  TimeFromFraction,          // the fraction of a day; sign and whole days dropped
  TimeFromSeconds,           // a signed count of seconds
  TimeFromText,
  TimeFromTextOrBinary,      // binary strings as seconds
  DateFromNumber,            // a day number
  DateFromText,              // strict DATETIME parse, date part kept
  DateFromTextFields,        // date text by fields
  DateFromTextOrBinary,      // binary strings as day numbers, else strict
  DecimalFromNumber,
  DecimalFromText,
  DecimalFromTextOrBinary,
};

struct Step {
  Rule rule;
  Rounding rounding;
};

// kMatrix[target][source][operation].
extern const Step kMatrix[kTargets][kSources][kOperations];

}  // namespace trelun::conversion_detail
