#pragma once
// The position of one range scan over a tree's leaves, kept by the index
// iterator between its calls: the leaf it reads (pinned), the key area and
// entry within it, and what decides whether the scan goes on. The tree
// holds no scan state of its own.
//
// A scan reads each leaf's NEWKEY AREA and then, when keys were deleted
// from the leaf after the scan's snapshot began, its OLDKEY AREA. Every
// entry the conditions pass is confirmed through the row check, which
// answers for the scan's snapshot: a row whose key changed after the
// snapshot leaves its old key in an OLDKEY AREA and its new key in a
// NEWKEY AREA, and only the version the snapshot sees is handed out.
#include <cstdint>

#include "server/storage/btree/btree_key_class.h"
#include "server/storage/btree/index_node_file.h"
#include "server/storage/btree/key_conditions.h"
#include "server/storage/btree/key_scan_state.h"

namespace trelun {

// The data file's row check behind a scan (its slot 72): whether the row
// the entry names is visible to the scan's snapshot with exactly these
// key values.
class IScanRowCheck {
 public:
  virtual ~IScanRowCheck() = default;
  [[nodiscard]] virtual int32_t CheckRecordValid(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                                 bool* visible) = 0;
  // Whether one of the last keys found visible for the row of `data_id`
  // was, as the check knew, the key the row's version in the snapshot
  // holds (not left for the reader's own checks to decide): the row's key
  // then lies where that key did. A scan checks a key of each leaf area
  // before it hands the smaller out, so the check keeps two.
  virtual bool KnewKeyOf(int64_t /*data_id*/) const { return false; }
};

// The session check between leaves: 0, or 39 when the session was killed
// or the service stops (97 for a deadlock victim), which ends the scan.
class IScanSession {
 public:
  virtual ~IScanSession() = default;
  [[nodiscard]] virtual int32_t CheckSessionState() = 0;
};

struct RangeScan {
  // What the iterator sets before BeginRangeScan.
  const KeyConditionList* list = nullptr;  // null or count 0: every key
  uint8_t direction = kScanForward;
  const KeyScanState* key_scan = nullptr;  // the scan's row filter, null for none
  IScanRowCheck* rows = nullptr;           // null: every entry that passes is handed out
  IScanSession* session = nullptr;

  // The conditions the scan positions by (a descending two-sided range
  // searches from its high end); made by BeginRangeScan.
  KeyConditionList search_list;

  // The position.
  NodeGuard leaf;
  uint32_t leaf_block = 0;
  // Per key area ([0] NEWKEY, [1] OLDKEY): the current entry (-1 before
  // the first), whether the area of this leaf is still to be positioned,
  // whether the range may go on past this leaf, and the entry found but
  // not yet handed out (-1 when none).
  int32_t entry[2] = {-1, -1};
  bool first_call[2] = {true, true};
  bool area_go_on[2] = {true, true};
  bool area_done[2] = {false, false};
  int32_t pending[2] = {-1, -1};
  bool next_leaf = false;     // the neighbour leaf in scan direction may hold keys
  const uint8_t* last_key = nullptr;  // the key last handed out in this leaf
  // The rows handed out for the run of keys equal to last_key: a row holds
  // a key once live and may hold it again among the old keys, beside the
  // keys of other rows that held the same unique key.
  static constexpr int kRunRows = 8;
  int64_t run_rows[kRunRows] = {};
  int run_count = 0;
  // Per area: a descending start may sit one entry above the range.
  bool tolerate_miss[2] = {false, false};
  // Set by PauseScan: the next leaf is found again by a search for the
  // keys strictly after (before, descending) this key.
  bool resume = false;
  KeyConditionList resume_key;
  // The next leaf in scan order when the scan paused, 0 at the end.
  uint32_t resume_leaf = 0;
};

}  // namespace trelun
