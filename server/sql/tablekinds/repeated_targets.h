#pragma once
// A joined UPDATE naming one table under two aliases (`UPDATE t a JOIN t b
// … SET a.x = …, b.y = …`) changes it through two table nodes, whose rows
// are collected before any step runs. A row the later alias changes again
// must build on the record the earlier alias made, else its step writes
// the row's first version back and the earlier change is lost: the earlier
// node's new records are kept and the later node's head takes one as its
// old image. Tables named once cost nothing.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/lists/inline_array.h"
#include "server/storage/records/record_head.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

struct CExecuteContext;
struct ObjectInfo;

class RepeatedTargets {
 public:
  // Notes the table of one node of the statement: every node first.
  void Note(const ObjectInfo* table);
  // The collection of a node of `table` begins, in chain order.
  void Enter(const ObjectInfo* table);
  // Whether a row of `table` the node entered last changes may be changed
  // again by a later node.
  bool KeepsRowsOf(const ObjectInfo* table) const;
  // Keeps a copy of the new record of row `data_id` of `table` in the
  // statement arena. kOk or the arena's refusal.
  [[nodiscard]] int32_t Keep(CExecuteContext& context, const ObjectInfo* table, uint64_t data_id, RecordView record);
  // Points the head's old image at the newest record an earlier node made
  // of the same row of `table`, when there is one.
  void BuildOnEarlier(const ObjectInfo* table, RecordHeadRecord& head) const;

 private:
  struct Image {
    uint32_t handle = 0;
    uint32_t length = 0;
  };
  struct Table {
    const ObjectInfo* table = nullptr;
    uint32_t nodes = 0;
    uint32_t entered = 0;
    std::unordered_map<uint64_t, Image> images;
  };
  Table* Find(const ObjectInfo* table);
  const Table* Find(const ObjectInfo* table) const;

  // Tables of one node so far, by pointer: a table gets its entry in
  // tables_ at its second node, so an UPDATE of one table takes no heap
  // room here.
  InlineArray<const ObjectInfo*, 8> named_once_;
  std::vector<Table> tables_;  // tables of two nodes or more
};

}  // namespace trelun
