#pragma once
// How far a document buffer is filled, as one value: what a frozen arena
// saves when it is marked and gets back when it is rewound. A copy of the
// value is the whole save; nothing is copied field by field.
#include <cstdint>

namespace trelun {

class CBaseBson;

// Where the items of one section kind go next.
struct SectionCursor {
  uint8_t* section = nullptr;  // the section being filled, null before the first
  uint32_t used = 0;           // bytes of it taken, its header included
  uint32_t size = 0;           // bytes it may hold
  uint16_t number = 0;         // its section number (1-based), 0 before the first
};

// The counters of the main buffer and of the sections.
struct DocumentFill {
  uint32_t capacity = 0;            // main-buffer bytes items may use
  uint32_t length = 0;              // main-buffer bytes used
  uint32_t freeBytes = 0;           // bytes of the buffer not taken yet, behind the data
  uint32_t totalUsed = 0;           // serialised bytes: the main data and every section's fill
  uint32_t firstSectionOffset = 0;  // document offset at which the first section was opened or received
  uint16_t sectionCount = 0;        // sections in the section table
  SectionCursor strings;
  SectionCursor nodes;
  SectionCursor cells;
};

// The point a frozen arena is rewound to: its fill when it was frozen, and
// which arena and which of its freezes the mark belongs to.
struct ArenaMark {
  DocumentFill fill;
  const CBaseBson* arena = nullptr;
  uint32_t freeze = 0;  // the arena's freeze count when the mark was taken
};

}  // namespace trelun
