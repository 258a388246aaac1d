#include "core/collation/text_case_setting.h"

#include <atomic>

namespace trelun {

namespace {
// Read on every comparison: a relaxed load is all it needs.
std::atomic<int32_t> textCaseSensitive{0};
}  // namespace

void SetTextCaseSensitive(int32_t value) { textCaseSensitive.store(value, std::memory_order_relaxed); }

int32_t TextCaseSensitive() { return textCaseSensitive.load(std::memory_order_relaxed); }

}  // namespace trelun
