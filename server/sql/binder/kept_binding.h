#pragma once
// What binding a query or row change leaves outside its document, kept
// beside a copy of the bound document so that a later execution of the
// same prepared statement runs that copy without binding it again: the
// table slots and the descriptor of each, the main and the read tables,
// and the column rights binding found. The copy holds while the
// definitions, the rights and the session's reading of the statement stay
// as they were; the one who keeps it checks that.
#include <array>
#include <cstdint>

namespace trelun {

struct ObjectInfo;

inline constexpr uint32_t kKeptBindingSlots = 256;

struct KeptBinding {
  uint32_t table_slots = 0;
  uint32_t slot_count = 0;
  uint32_t read_tables = 0;
  uint32_t highest_table_number = 0;
  ObjectInfo* main_object = nullptr;
  std::array<ObjectInfo*, kKeptBindingSlots> objects{};
  std::array<uint32_t, kKeptBindingSlots> refs{};
  std::array<bool, kKeptBindingSlots> read_by_column{};
  bool per_table_check = false;
  uint32_t per_table_bits = 0;
};

}  // namespace trelun
