#pragma once
// The kind of a table, which selects the handler that executes statements
// on it. Byte 15 of a statement's head carries the kind of its main table;
// 0 is read as an ordinary table.
#include <cstdint>

namespace trelun {

enum class TableKind : uint8_t {
  kUnknown = 0,  // read as kCommon
  kSystem = 1,   // system tables and views
  kCommon = 2,   // memory and cached tables
  kBTree = 3,    // B-tree tables
  kGraph = 4,    // graph nodes and relations
};

inline constexpr uint8_t kTableKindCount = 5;

// 0 read as an ordinary table.
constexpr uint8_t EffectiveTableKind(uint8_t kind) {
  return kind == static_cast<uint8_t>(TableKind::kUnknown) ? static_cast<uint8_t>(TableKind::kCommon) : kind;
}

// The handler kind of a catalogue object's kind byte: system views 1,
// graph parts 4, B-tree tables 3, the three table kinds 2, anything else 0
// (which the lookup reads as 2).
constexpr uint8_t TableKindOfObjectKind(uint8_t object_kind) {
  switch (object_kind) {
    case 0: return static_cast<uint8_t>(TableKind::kSystem);
    case 2:
    case 3: return static_cast<uint8_t>(TableKind::kGraph);
    case 4: return static_cast<uint8_t>(TableKind::kBTree);
    case 1:
    case 5:
    case 7: return static_cast<uint8_t>(TableKind::kCommon);
    default: return static_cast<uint8_t>(TableKind::kUnknown);
  }
}

}  // namespace trelun
