#include "formats/system_file_kinds.h"

#include "formats/layout_field.h"

namespace trelun {
namespace {

using enum Compaction;

constexpr RecordKind kUnknown{kUnknownKindRecordSize, -1, -1, false, false, false, kNever, false};

// size, deleted byte, piece offset, numbered, slot, large room, compaction
constexpr RecordKind FixedKind(int32_t size, int16_t deleted, Compaction compaction, bool large = false) {
  return RecordKind{size, deleted, -1, true, false, large, compaction, true};
}
constexpr RecordKind SlotKind(bool large) { return RecordKind{24, -1, 8, true, true, large, kVariableRecords, true}; }
constexpr RecordKind kRoutineKind{168, 5, 164, true, false, true, kVariableRecords, true};

constexpr RecordKind KindTableEntry(OBJECTID kind) {
  switch (kind) {
    case system_kind::kFiles: return FixedKind(348, 7, kNever);
    case system_kind::kObjects: return SlotKind(true);
    case system_kind::kIndexes: return RecordKind{72, 54, 68, true, false, false, kFixedRecords, true};
    case system_kind::kSequences: return FixedKind(68, 66, kFixedRecords);
    case system_kind::kViews: return RecordKind{188, -1, 12, true, false, true, kVariableRecords, true};
    case system_kind::kTriggers: return kRoutineKind;
    case system_kind::kUsers: return FixedKind(192, 13, kNever);
    case system_kind::kPrivileges: return RecordKind{164, 1, -1, false, false, false, kNever, true};
    case system_kind::kTables: return SlotKind(false);
    case system_kind::kDatabases: return RecordKind{84, 65, -1, false, false, false, kNever, true};
    case system_kind::kForeignKeys: return FixedKind(424, 392, kFixedRecords, true);
    case system_kind::kChecks: return RecordKind{88, -1, 80, true, false, true, kNever, true};
    case system_kind::kEvents: return kRoutineKind;
    case system_kind::kStatistics: return SlotKind(true);
    case system_kind::kProcedures: return kRoutineKind;
    case system_kind::kFunctions: return kRoutineKind;
    case system_kind::kGrants: return FixedKind(20, 14, kFixedRecords);
    default: return kUnknown;
  }
}

struct KindTable {
  RecordKind entries[kObjectMapEntries];
  constexpr KindTable() : entries() {
    for (OBJECTID kind = 0; kind < kObjectMapEntries; ++kind) entries[kind] = KindTableEntry(kind);
  }
};
constexpr KindTable kKinds;

}  // namespace

const RecordKind& RecordKindOf(OBJECTID kind) {
  if (kind < 0 || kind >= kObjectMapEntries) return kUnknown;
  return kKinds.entries[kind];
}

bool IsRecordDeleted(const RecordKind& kind, const uint8_t* record) {
  if (kind.deleted_flag_at >= 0) return record[kind.deleted_flag_at] == 1;
  if (kind.piece_offset_at >= 0) return LoadUnaligned<int32_t>(record, kind.piece_offset_at) == 0;
  return false;
}

}  // namespace trelun
