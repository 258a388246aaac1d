#pragma once
// The cells of the value-key map tests, and a guard that restores the
// case-sensitivity parameter.
#include <cstdint>

#include "core/collation/text_case_setting.h"
#include "core/tests/support/cells.h"

namespace trelun::testing {

// Sets the case-sensitivity parameter for one scope.
class CaseSensitivity {
 public:
  explicit CaseSensitivity(int32_t value) : saved_(TextCaseSensitive()) { SetTextCaseSensitive(value); }
  ~CaseSensitivity() { SetTextCaseSensitive(saved_); }
  CaseSensitivity(const CaseSensitivity&) = delete;
  CaseSensitivity& operator=(const CaseSensitivity&) = delete;

 private:
  int32_t saved_;
};

}  // namespace trelun::testing
