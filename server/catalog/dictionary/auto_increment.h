#pragma once
// A table's auto-increment counter: the next value to hand out, kept in the
// table's entry of its data file (`ObjectInfo::m_pAutoIncrement`). The
// value with every bit set marks it exhausted: the counter never wraps.
// Step and offset are the instance's settings in the system-file header.
#include <cstdint>

namespace trelun {

class AutoIncrementStore;
struct ObjectInfo;
struct SystemFileHeader;

inline constexpr uint64_t kAutoIncrementExhausted = ~uint64_t{0};

struct AutoIncrementSettings {
  int32_t step = 1;
  int32_t offset = 0;
};

// The header's auto_increment_increment and auto_increment_offset; step 1
// and offset 0 without a header.
AutoIncrementSettings AutoIncrementSettingsOf(const SystemFileHeader* header);

// The value for a row that gets none, and the counter moved on to the next
// value of the step's grid. kAutoIncrementExhausted once exhausted (the
// insert then fails with kAutoIncrementInvalid); 0 while the table has no
// counter. The caller holds the object's m_lock.
uint64_t NextAutoIncrement(ObjectInfo& object, const AutoIncrementSettings& settings);

// After an explicit value v was stored in the auto-increment column: the
// counter moves past v (never down). A negative v of a signed column leaves
// it alone; a v with no value after it exhausts it. The caller holds
// m_lock or the object exclusively.
void RaiseAutoIncrement(ObjectInfo& object, uint64_t v, const AutoIncrementSettings& settings);

// The value the counter hands out next, as SHOW CREATE TABLE shows it: 0
// while the table has no auto-increment column or counter, or once the
// counter is exhausted. Takes m_lock.
uint64_t PendingAutoIncrement(const ObjectInfo& object);

// The higher of two values stored in the auto-increment column, ordered as
// the column's sign orders them (-5 is below 3 in a signed column).
uint64_t HigherAutoIncrementValue(const ObjectInfo& object, uint64_t a, uint64_t b);

// ALTER TABLE ... AUTO_INCREMENT = n: n above the counter
// raises it; otherwise it is lowered to n only when every one-column index
// on the auto-increment column could be read and holds no key of n or
// more (and there is at least one). Takes m_lock; afterwards marks the data
// file changed. Always kOk.
int32_t SetAutoIncrement(ObjectInfo& object, uint64_t n, AutoIncrementStore& store);

// TRUNCATE, once the table's rows and keys are gone: the counter starts
// again at n, whatever it was. Takes m_lock; afterwards marks the data file
// changed.
void RestartAutoIncrement(ObjectInfo& object, uint64_t n, AutoIncrementStore& store);

}  // namespace trelun
