/*
 * Recognises one element of a date format model at a cursor and gives it a code. NextFormatElement
 * branches on the first character: after '%' a case-sensitive switch decides on the next
 * character, while anything else goes to LetterElement, which picks a short list of spellings by
 * first letter and takes the first entry that fits. The cursor moves only when an element is
 * found. A caller that gets None must therefore deal with the character itself and step past it,
 * or its loop would stand still.
 */
#include "core/dates/format_element.h"

#include <cstddef>
#include <cstring>

namespace trelun {
namespace {

using Code = FormatElementCode;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The element spelling `word` (upper-case letters, dots, digits, commas)
// stands at p; letters compare in any case.
bool Spells(const char* p, const char* word) {
  // A text that ends early fails at its NUL, which equals no character of the word, so nothing
  // beyond the terminator is read.
  for (; *word != 0; ++p, ++word) {
    if (Upper(*p) != *word) return false;
  }
  return true;
}

// Case carries meaning here: 'M' is the month name and 'm' the month number, so the character must
// not be folded before this switch.
Code PercentElement(char c) {
  switch (c) {
    case 'Y': return Code::Year;
    case 'c': return Code::MonthNumber;
    case 'e': return Code::DayNumber;
    case 'k': return Code::HourNumber;
    case 'i': return Code::Minute;
    case 'S': case 's': return Code::Second;
    case 'f': return Code::Microsecond;
    case 'y': return Code::YearPivot69;
    case 'I': case 'h': return Code::Hour12;
    case 'l': return Code::Hour12Number;
    case 'j': return Code::DayOfYear;
    case 'p': return Code::Meridian;
    case 'm': return Code::Month;
    case 'd': return Code::Day;
    case 'H': return Code::Hour24;
    case 'b': return Code::MonthAbbreviation;
    case 'M': return Code::MonthName;
    case 'r': return Code::Time12;
    case 'T': return Code::Time24;
    case 'D': return Code::DayWithSuffix;
    case 'a': return Code::WeekdayAbbreviation;
    case 'W': return Code::WeekdayName;
    case 'w': return Code::WeekdayFromSunday0;
    case 'U': return Code::WeekSunday0;
    case 'u': return Code::WeekMonday0;
    case 'V': return Code::WeekSunday1;
    case 'v': return Code::WeekIso;
    case 'X': return Code::YearOfWeekSunday;
    case 'x': return Code::YearOfWeekIso;
    case '%': return Code::Percent;
    default: return Code::None;
  }
}

// One accepted spelling and its code. The word must be upper-case, because Spells folds only the
// format side; several spellings may share a code.
struct Spelling {
  const char* word;
  Code code;
};

// The first spelling of the list that stands at p; longer spellings come
// first where one begins another.
template <size_t N>
Code FirstOf(const char* p, const Spelling (&list)[N], const char** end) {
  // The order of the list decides: if DD stood before DDD, the model "DDD" would be taken as DD
  // with one D left over. The end pointer is written only on a match.
  for (const Spelling& s : list) {
    if (Spells(p, s.word)) {
      *end = p + std::strlen(s.word);
      return s.code;
    }
  }
  return Code::None;
}

Code LetterElement(const char* p, const char** end) {
  // Folding the letter here is enough to choose the list; Spells folds the remaining letters
  // itself.
  switch (Upper(*p)) {
    case 'A': {
      static constexpr Spelling kA[] = {{"A.D.", Code::EraDotted}, {"A.M.", Code::Meridian},
                                        {"AD", Code::Era}, {"AM", Code::Meridian}};
      return FirstOf(p, kA, end);
    }
    case 'B': {
      static constexpr Spelling kB[] = {{"B.C.", Code::EraDotted}, {"BC", Code::Era}};
      return FirstOf(p, kB, end);
    }
    case 'C': {
      static constexpr Spelling kC[] = {{"CC", Code::Century}};
      return FirstOf(p, kC, end);
    }
    case 'D': {
      // D alone is an element, so without this test the D of "DA" would be read as a weekday
      // number. With that beginning only the full DAY is accepted.
      if (Spells(p, "DA") && !Spells(p, "DAY")) return Code::None;
      static constexpr Spelling kD[] = {{"DAY", Code::WeekdayName}, {"DDD", Code::DayOfYear}, {"DD", Code::Day},
                                        {"DW", Code::WeekdayFromMonday0}, {"DY", Code::WeekdayAbbreviation},
                                        {"D", Code::WeekdayFromSunday1}};
      return FirstOf(p, kD, end);
    }
    case 'F': {
      static constexpr Spelling kF[] = {{"FF6", Code::Microsecond}, {"FF3", Code::Millisecond},
                                        {"FF", Code::Millisecond}};
      return FirstOf(p, kF, end);
    }
    case 'H': {
      static constexpr Spelling kH[] = {{"HH24", Code::Hour24}, {"HH12", Code::Hour12}};
      const Code code = FirstOf(p, kH, end);
      // Plain HH has no entry of its own and is taken below: "HH:MI" uses up "HH" and leaves
      // ":MI". An H that ends the format is no element, since moving two characters from it would
      // pass the NUL.
      if (code != Code::None || p[1] == 0) return code;
      *end = p + 2;  // H and whatever follows it
      return Code::Hour12;
    }
    case 'I': {
      static constexpr Spelling kI[] = {{"IW", Code::WeekIw}, {"IYYY", Code::Year}, {"IYY", Code::YearThreeDigits},
                                        {"IY", Code::YearTwoDigits}, {"I", Code::YearLastDigit}};
      return FirstOf(p, kI, end);
    }
    case 'J':
      *end = p + 1;
      return Code::JulianDay;
    case 'M': {
      // MONTH has to stand before MON, or "MONTH" would give the abbreviation and leave "TH"
      // behind.
      static constexpr Spelling kM[] = {{"MI", Code::Minute}, {"MM", Code::Month}, {"MONTH", Code::MonthName},
                                        {"MON", Code::MonthAbbreviation}};
      return FirstOf(p, kM, end);
    }
    case 'P': {
      static constexpr Spelling kP[] = {{"P.M.", Code::Meridian}, {"PM", Code::Meridian}};
      return FirstOf(p, kP, end);
    }
    case 'Q':
      *end = p + 1;
      return Code::Quarter;
    case 'R': {
      // Without this test RR would match the start of "RRR" and leave one R. "RRRR" passes the
      // test and finds its own entry.
      if (Spells(p, "RRR") && !Spells(p, "RRRR")) return Code::None;
      static constexpr Spelling kR[] = {{"RM", Code::MonthRoman}, {"RRRR", Code::YearRRRR}, {"RR", Code::YearRR}};
      return FirstOf(p, kR, end);
    }
    case 'S': {
      // SSSSS needs all five letters; "SSSS" is read as SS twice.
      static constexpr Spelling kS[] = {{"SCC", Code::Century}, {"SSSSS", Code::SecondsOfDay}, {"SS", Code::Second}};
      return FirstOf(p, kS, end);
    }
    case 'T': {
      static constexpr Spelling kT[] = {{"TS", Code::Time12}};
      return FirstOf(p, kT, end);
    }
    case 'W': {
      static constexpr Spelling kW[] = {{"WW", Code::WeekOfYear}, {"W", Code::WeekOfMonth}};
      return FirstOf(p, kW, end);
    }
    case 'Y': {
      // Y,YYY comes first because a single Y also matches its beginning, which would split the
      // model at the comma.
      static constexpr Spelling kY[] = {{"Y,YYY", Code::YearWithComma}, {"YYYY", Code::Year},
                                        {"YYY", Code::YearThreeDigits}, {"YY", Code::YearTwoDigits},
                                        {"Y", Code::YearLastDigit}};
      return FirstOf(p, kY, end);
    }
    default:
      return Code::None;
  }
}

}  // namespace

FormatElementCode NextFormatElement(const char*& cursor) {
  const char* p = cursor;
  if (*p == '%') {
    // A '%' at the end of the format and a '%' before an unknown character both give None, with
    // the cursor still on the '%'.
    const Code code = p[1] == 0 ? Code::None : PercentElement(p[1]);
    if (code != Code::None) cursor = p + 2;
    return code;
  }
  // LetterElement sets this together with a code other than None, so it is copied to the cursor
  // only then.
  const char* end = p;
  const Code code = LetterElement(p, &end);
  if (code != Code::None) cursor = end;
  return code;
}

}  // namespace trelun
