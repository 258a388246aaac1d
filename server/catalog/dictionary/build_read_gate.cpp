#include "server/catalog/dictionary/build_read_gate.h"

#include <limits>

#include "platform/clock.h"

namespace trelun {
namespace {

constexpr uint32_t kReaderPollMs = 1;

std::atomic_ref<uint8_t> Gate(TableLockFields& fields) { return std::atomic_ref<uint8_t>(fields.m_bReadsThrough); }
std::atomic_ref<uint16_t> Readers(TableLockFields& fields) {
  return std::atomic_ref<uint16_t>(fields.m_nThroughReaders);
}

}  // namespace

void OpenReadsThrough(TableLockFields& fields) { Gate(fields).store(1, std::memory_order_seq_cst); }

void CloseReadsThrough(TableLockFields& fields) {
  Gate(fields).store(0, std::memory_order_seq_cst);
  // A read counted after this store sees the gate shut and leaves again;
  // one counted before is waited for. Reads are statements: they end.
  while (Readers(fields).load(std::memory_order_seq_cst) != 0) platform::SleepMs(kReaderPollMs);
}

bool EnterReadThrough(TableLockFields& fields) {
  if (Gate(fields).load(std::memory_order_seq_cst) == 0) return false;
  uint16_t readers = Readers(fields).load(std::memory_order_relaxed);
  do {
    if (readers == std::numeric_limits<uint16_t>::max()) return false;
  } while (!Readers(fields).compare_exchange_weak(readers, static_cast<uint16_t>(readers + 1),
                                                  std::memory_order_seq_cst));
  // Counted first, then the gate looked at again: a close that came
  // between either sees this read or is seen by it.
  if (Gate(fields).load(std::memory_order_seq_cst) != 0) return true;
  LeaveReadThrough(fields);
  return false;
}

void LeaveReadThrough(TableLockFields& fields) { Readers(fields).fetch_sub(1, std::memory_order_seq_cst); }

}  // namespace trelun
