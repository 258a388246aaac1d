#pragma once
// The kind byte of an object descriptor (`ObjectInfo::m_nObjectType`).
#include <cstdint>

namespace trelun {

enum class ObjectKind : uint8_t {
  SystemView = 0,     // built-in view or compatibility table
  MemoryTable = 1,    // object record, rows in a memory data file
  GraphNode = 2,      // node part of a graph object; owns a GraphRelation companion
  GraphRelation = 3,  // relation part; only ever a companion
  HBTree = 4,
  Table = 5,          // object record, rows in a cached table file
  View = 6,
  Table2 = 7,         // table record (CREATE TABLE), with a TableSchema
};

// Object ids from here on are user objects; built-in ones lie below.
inline constexpr int32_t kFirstUserObjectId = 100;

// The name V$OBJECT prints for a kind byte.
const char* ObjectKindName(uint8_t kind);

}  // namespace trelun
