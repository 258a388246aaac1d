#pragma once
// The attach's first step over core's keyword table: the table is built once
// for the process and lives as long as it.
#include "server/system/system_seams.h"

namespace trelun {

class CoreKeywordTable final : public KeywordTableSeam {
 public:
  // 0, or kOutOfMemory when the table cannot be built.
  [[nodiscard]] int32_t Build() override;
  void Free() override {}
};

}  // namespace trelun
