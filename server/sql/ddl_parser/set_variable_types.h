#pragma once
// The type SET stores a system variable's value in, by the variable's name.
#include <string_view>

namespace trelun {

enum class SetVariableType {
  kText,           // every variable not named below
  kInt,
  kBigint,
  kCharset,        // a character-set name, stored as its number
  kCharsetOrNull,  // the same, or NULL (results go unconverted)
  kCollation,      // a collation name, stored as its number
  kEventScheduler, // 0, 1, ON or OFF
};

SetVariableType SetVariableTypeOf(std::string_view name);

}  // namespace trelun
