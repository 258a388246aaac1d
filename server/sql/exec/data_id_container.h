#pragma once
// The base of the result containers: a container takes the row
// combinations the drivers of one query block produce, turns each into a
// stored value row (one cell per select item, hidden items included), and
// hands the stored rows back in their final order. On the way it groups
// and steps aggregates, removes duplicates for DISTINCT and sorts for
// ORDER BY. The subclasses decide how rows enter.
//
// Every stored row, copied text and sort page comes from the container's
// pool, whose blocks come from the statement's budget; a block the budget
// refuses fails the statement with kStatementMemoryLimit, never with a row
// half kept. Aggregate cells may own heap buffers (MIN/MAX of text); the
// container releases them with its rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/rows/row_buffer.h"
#include "core/rows/sort_row_set.h"
#include "core/session/condition_walk.h"
#include "core/session/query_records.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/row_slot.h"
#include "server/sql/exec/condition_checker.h"

namespace trelun {

class CBlockSource;

// What a container knows of one select item.
struct ResultItem {
  uint32_t handle = 0;         // the SelectItem record
  uint32_t expression = 0;     // ExprNode root
  uint8_t expression_class = 0;
  uint8_t hidden = 0;
  uint8_t aggregate_code = 0;  // the function code of an aggregate call at the root, else 0
  uint8_t distinct_arguments = 0;  // arguments of a DISTINCT aggregate call, else 0
  uint8_t aggregate_sub_code = 0;  // the variances of AVG's code (1 to 4), else 0
  bool rownum = false;         // the ROWNUM pseudo-column
  // An item that computes over aggregates keeps its group's values in
  // slot_count cells after the row's item cells, from slot_offset on.
  uint32_t slot_offset = 0;
  uint32_t slot_count = 0;
  // Its DISTINCT aggregate calls have the group's sets from distinct_offset
  // on in the group's array (past one entry per item).
  uint32_t distinct_offset = 0;
  uint32_t distinct_count = 0;
  // How an index range that serves the select list gives the item
  // (IndexAccess), and for a column sum its 1-based entry.
  uint8_t index_access = 0;
  uint16_t column_entry = 0;
};

// How the driver of an index range that serves the select list gives an
// aggregate item (the planner's choice per item).
enum class IndexAccess : uint8_t {
  kRows = 0,       // stepped from the rows as usual
  kAnswered = 1,   // the driver gives the value (MIN or MAX from an index boundary, COUNT(*) from its keys)
  kColumnSum = 3,  // COUNT, SUM or AVG of a column: the column is summed once for all such items
};

// One select item may hold at most this many aggregate calls.
inline constexpr uint32_t kMaxAggregateCallsPerItem = 255;
// The code of an item with more aggregate calls; it has no message text of
// its own.
inline constexpr int32_t kTooManyAggregateCalls = kTooManyAggregateSteps;

// The form the output is read from.
enum class StorageMode : uint8_t {
  kNothing = 0,
  kDataIdList = 1,
  kSortedWithIds = 2,
  kSorted = 3,
  kBufferWithIds = 4,
  kBuffer = 5,
};

class CDataIDContainer {
 public:
  static constexpr uint8_t kKindBase = 0;
  static constexpr uint8_t kKindQuery = 1;
  static constexpr uint8_t kKindSimple = 2;
  static constexpr uint8_t kKindExecute = 3;
  static constexpr uint8_t kKindSingle = 4;
  // A query block joins at most this many tables.
  static constexpr uint32_t kMaxFromTables = 64;

  // `budget` gives the blocks of the stored rows (null: the heap).
  CDataIDContainer(uint8_t kind, CBlockSource* budget);
  virtual ~CDataIDContainer();
  CDataIDContainer(const CDataIDContainer&) = delete;
  CDataIDContainer& operator=(const CDataIDContainer&) = delete;

  uint8_t GetKind() const { return kind_; }
  virtual uint32_t GetTableCount() const { return 1; }
  // Takes the configuration of a block; `arena` resolves its records.
  [[nodiscard]] virtual int32_t SetQuery(const QueryBlock& block);
  // Adds the current row combination: one row slot and one data id per
  // FROM table.
  [[nodiscard]] virtual int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) = 0;
  [[nodiscard]] virtual int32_t AddDataID(uint64_t data_id) = 0;
  // Empties the container for reuse, back to unconfigured: the block's
  // configuration, its stored rows and their DISTINCT sets go; the pools
  // keep their blocks, so a container that runs the same block again takes
  // nothing more from the budget. The evaluator keeps its owner's bindings
  // (services, arena, tables) and drops what it built for the rows.
  virtual void Reset();
  virtual uint32_t GetRecordCount() const { return row_count_; }
  virtual uint32_t GetResultCount() const { return row_count_; }

  // Turns the rows added for the block into the output: finishes the
  // aggregates, gives an aggregate block without rows its one row, applies
  // DISTINCT to groups and sorts them. Once per block.
  [[nodiscard]] int32_t FinishQueryBlock();
  // A sorted block of which only the first `rows` rows are read (ORDER BY
  // with LIMIT offset + count, no grouping, DISTINCT, HAVING or row
  // counting): the container may keep only those while rows arrive. 0: all.
  // Set after SetQuery; Reset clears it.
  void KeepFirstSorted(uint32_t rows) { keep_first_sorted_ = rows; }
  // Positions the reader before the first output row; every read from here
  // gives the same rows.
  [[nodiscard]] int32_t MoveFirst();
  // The next output row (null at the end) and its data ids (null when the
  // rows keep none). kOk at the end too.
  [[nodiscard]] int32_t NextRow(const uint64_t** data_ids, const ValueCell** row);

  uint32_t SelectCount() const { return item_count_; }
  const ResultItem& Item(uint32_t i) const { return items_[i]; }
  StorageMode Mode() const { return mode_; }
  // The block's ORDER BY keys: each key's item position and direction
  // (CSortRowSet::kAscending or kDescending); no keys without ORDER BY.
  uint32_t SortKeyCount() const { return ordered_ ? sort_key_count_ : 0; }
  const uint8_t* SortKeyItems() const { return sort_map_; }
  const uint8_t* SortKeyOrder() const { return sort_order_; }
  // The evaluator the container evaluates select items with; its owner
  // fills services, arena, table map and the like before the first row.
  ExprEvaluator& Evaluator() { return evaluator_; }
  // Every stored row keeps the data ids of its tables.
  void ForceDataIds() { force_data_ids_ = true; }
  // Prepares an aggregate block for an index range that serves its select
  // list: `access` gives each select item's IndexAccess (item count
  // entries). A kColumnSum item must be COUNT, SUM or AVG without DISTINCT
  // of one column; the calls over one column share its sum, read once per
  // row. A kAnswered item is left to the driver (SetIndexAnswer) and only
  // a block without GROUP BY has one. Ignored for a block of two or more
  // FROM tables or without aggregates. After SetQuery, before the first
  // row; kBadArgument for an access that does not fit its item.
  [[nodiscard]] int32_t PrepareIndexAggregate(const IndexAccess* access, uint32_t count);
  bool IndexAggregate() const { return index_aggregate_; }
  // An aggregate block whose rows arrive in the order of its MIN's (or
  // MAX's) column, the column reference at `column_operand`: the first row
  // with a value in it decides them, and AddRow then answers
  // kResultLimitReached so the run stops. A block that reads its range
  // from both ends runs twice into the same container, each run stopping
  // at its first value. After SetQuery; Reset clears it.
  void StopAtFirstValue(uint32_t column_operand) { stop_column_ = column_operand; }
  // The columns summed for kColumnSum items.
  uint32_t IndexColumnCount() const { return column_cells_; }

  // The HAVING condition of the block: `references` are the offsets of its
  // column operands, whose column numbers are 1-based select-item
  // positions; a side the binder marked with a select position reads that
  // cell. Groups are filtered once complete; an aggregate block without
  // GROUP BY is one group; a block without either filters each row as it
  // enters. After SetQuery, before the first row.
  void SetHaving(uint32_t condition, const uint32_t* references, uint32_t count);
  bool HasHaving() const { return having_ != 0; }

 protected:
  // The stored-row pool failed: the budget's code when it was the budget.
  int32_t NoMemory() const;
  // A value row of select-count empty cells, followed by the slots of the
  // items over aggregates, the column sums and the sort key cells, from the
  // pool, or null.
  ValueCell* NewRow();
  // The cells of a row before its key cells, and all of them.
  uint32_t RowCells() const { return item_count_ + slot_cells_ + column_cells_; }
  uint32_t StoredRowCells() const { return RowCells() + sort_key_cells_ + group_key_cells_ + distinct_key_cells_; }
  // The key cells of a row that is about to be compared in the ORDER BY
  // sort, or that starts a group (sort_key_cells.cpp): each key's value, a
  // JSON value as its sort key. Once per row: a row whose key cells are
  // filled keeps them.
  [[nodiscard]] int32_t FillSortKeys(ValueCell* row);
  [[nodiscard]] int32_t FillGroupKeys(ValueCell* row);
  [[nodiscard]] int32_t FillDistinctKeys(ValueCell* row);
  // A GROUP BY probe's JSON values as their sort keys, in the key pool.
  [[nodiscard]] int32_t ProbeGroupKeys(ValueCell* key);
  // Evaluates the plain items of a new row, or steps the aggregate items
  // of a stored one: plain items keep the values of the first row that
  // reached the stored row (a group's first row).
  [[nodiscard]] int32_t EvaluateSelectRow(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row,
                                          CRowObject** distinct_sets, bool plain_items);
  // The plain items of a new row that are sort keys (`sort_keys` true) or
  // those that are not, each as EvaluateSelectRow evaluates it.
  [[nodiscard]] int32_t EvaluatePlainItems(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row,
                                           bool sort_keys);
  bool IsSortKeyItem(uint32_t item) const;
  // The GROUP BY values of the current row into key cells (texts into the
  // key pool).
  [[nodiscard]] int32_t EvaluateGroupKey(const RowSlot* slots, const uint64_t* data_ids, ValueCell* key);
  // A group's DISTINCT sets, or null when the block has no DISTINCT
  // aggregate: one entry per item (an item that is a DISTINCT aggregate
  // call), then one per DISTINCT call inside the items over aggregates.
  // The entry's payload array owns them; on failure nothing is left.
  [[nodiscard]] int32_t NewDistinctSets(CRowObject**& sets);
  void DeleteDistinctSets(CRowObject** sets) const;
  void BindRow(const RowSlot* slots, const uint64_t* data_ids, uint64_t row_number);
  // Stores an output row in the general set (DISTINCT without ORDER BY,
  // the single aggregate row) or the sort set.
  [[nodiscard]] int32_t InsertOutputRow(CSortRowSet& set, ValueCell* row, const uint64_t* data_ids,
                                        SortInsertMode mode, bool* found, SortEntry** entry);
  [[nodiscard]] int32_t AppendRow(ValueCell* row, const uint64_t* data_ids);
  // Whether a finished row passes HAVING (true without one): true and
  // "not decidable yet" keep it, false and unknown drop it.
  [[nodiscard]] int32_t PassesHaving(const ValueCell* row, bool& keep);
  // Bytes of the row buffer's first block when a subclass gives one.
  static constexpr uint32_t kFirstRowBlock = 2048;
  // Memory of kFirstRowBlock bytes the row buffer starts in, which
  // outlives the container's pools (null: the buffer's blocks all come
  // from the pool).
  virtual uint8_t* FirstRowBlock() { return nullptr; }
  // Rows a container held back while they arrived go to the output set:
  // the first step of FinishQueryBlock.
  [[nodiscard]] virtual int32_t StoreHeldRows() { return kOk; }
  // A copy of a row slot that outlives its source: a record image and the
  // cells of a cell row (with their texts) are copied, an entity row is
  // kept by reference, other kinds keep only their kind. The copy carries
  // `data_id`.
  [[nodiscard]] int32_t CopyRowSlot(const RowSlot& source, uint64_t data_id, RowSlot& copy);
  // A kCellPointers row's counted cells, copied with their texts.
  [[nodiscard]] int32_t CopyCellPointers(const RowSlot& source, RowSlot& copy);
  // Empties the plain rows, keeping the configuration and the row
  // buffer's blocks (rows handed over are gone).
  void ReleaseStoredRows();
  // Data ids kept per stored row: the FROM table count, or 0.
  uint32_t DataIdWords() const { return keep_data_ids_ ? from_count_ : 0; }
  void DecideStorage();
  // A set back to unconfigured: no pages, no keys, nothing to release.
  static void Unconfigure(CSortRowSet& set);

  // Configuration.
  uint8_t kind_;
  uint32_t item_count_ = 0;
  uint32_t slot_cells_ = 0;  // the slots of all items over aggregates
  uint32_t distinct_set_count_ = 0;  // entries of a group's DISTINCT set array
  // Index-aggregate plans: the column sums follow the slots in each row;
  // per sum the operand its column is read through.
  bool index_aggregate_ = false;
  uint32_t column_cells_ = 0;
  uint32_t* column_operands_ = nullptr;
  ResultItem* items_ = nullptr;
  uint32_t from_count_ = 1;
  bool grouping_ = false;
  bool aggregate_ = false;
  bool distinct_ = false;
  bool ordered_ = false;
  bool distinct_aggregates_ = false;
  bool force_data_ids_ = false;
  bool keep_data_ids_ = false;
  uint32_t group_key_count_ = 0;
  uint8_t* group_order_ = nullptr;
  uint8_t* group_map_ = nullptr;
  uint32_t sort_key_count_ = 0;
  uint8_t* sort_order_ = nullptr;
  uint8_t* sort_map_ = nullptr;
  uint8_t* distinct_order_ = nullptr;
  // The ORDER BY sort compares rows by cells of their own past RowCells():
  // a JSON value's cell holds its sort key (json_sort_key.h) as a BLOB,
  // every other key cell the key's value, so that a sort parses each JSON
  // value once rather than two at every comparison. The sort's column map
  // names those cells (the items themselves when the row has no room for
  // them below cell 256: sort_key_cells_ 0 then).
  uint32_t sort_key_cells_ = 0;
  uint8_t* sort_key_map_ = nullptr;
  // The GROUP BY keys likewise, after the sort key cells; each row's probe
  // holds its JSON values as their keys. Not with ROLLUP, whose levels
  // search by the items.
  uint32_t group_key_cells_ = 0;
  uint8_t* group_key_map_ = nullptr;
  // DISTINCT without GROUP BY likewise compares the visible items' key
  // cells, after the group key cells (the grouped walks insert rows that
  // have none, so they compare the items).
  uint8_t* distinct_items_ = nullptr;
  uint32_t distinct_item_count_ = 0;
  uint32_t distinct_key_cells_ = 0;
  uint8_t* distinct_key_map_ = nullptr;
  // The visible items, which tell DISTINCT rows apart.
  [[nodiscard]] int32_t ListDistinctItems();
  // Where the key cells go once the row's other cells are laid out.
  void PlaceSortKeyCells();
  [[nodiscard]] int32_t MakeKeyCell(const ValueCell& value, CTrelunBufferPool& pool, ValueCell& key, bool* container);
  [[nodiscard]] int32_t FillKeyCells(ValueCell* row, const uint8_t* items, uint32_t count, uint32_t base, bool sorting);
  // The statement was told once that objects and arrays are sorted.
  bool warned_container_sort_ = false;
  std::vector<unsigned char> sort_key_scratch_;

  // Storage.
  CBlockSource* budget_;
  CTrelunBufferPoolEx2 config_pool_{0x1000};
  // Set pages, row-buffer blocks and tables.
  CTrelunBufferPoolEx2 pool_;
  // The value rows and their texts: what a hand-over to the writer frees.
  CTrelunBufferPoolEx2 values_pool_;
  CTrelunBufferPoolEx2 key_pool_;
  ExprEvaluator evaluator_;
  CRowBuffer row_buffer_;
  bool row_buffer_ready_ = false;
  CSortRowSet group_set_;
  CSortRowSet sort_set_;
  CSortRowSet general_set_;
  CSortRowSet distinct_set_;
  CSortRowSet* output_set_ = nullptr;  // the set that is read; null: the row buffer
  StorageMode mode_ = StorageMode::kNothing;
  uint32_t row_count_ = 0;
  uint32_t keep_first_sorted_ = 0;
  uint32_t stop_column_ = 0;  // StopAtFirstValue's column reference, 0 none
  bool finished_ = false;
  bool owned_buffers_ = false;  // some stored cell owns a heap buffer
  uint64_t slot_bytes_charged_ = 0;  // what the budget was told the slots' texts hold
  uint64_t rownum_counter_ = 0;
  // GROUP BY ... WITH ROLLUP (rollup_groups.cpp). Level k, from 0 to the
  // key count - 1, keeps one super-aggregate row per value of the first k
  // keys, stepped by every row as its group is; the items that show a
  // later key are NULL in it.
  bool rollup_ = false;
  std::unique_ptr<CSortRowSet[]> rollup_levels_;
  // Per item: 1 + the last key it shows (the key's own item, or a bare
  // column that a key is), 0 for none. NULL in the rows of the levels
  // below that.
  uint8_t* rollup_key_ = nullptr;
  // The keys that are bare columns, in key order, and per level the first
  // of them it rolls up: the plain items of a level's row read those
  // columns as NULL (`IFNULL(a, 'all')` says 'all' where a is rolled up).
  const uint8_t** rollup_columns_ = nullptr;
  uint32_t rollup_column_count_ = 0;
  uint32_t* rollup_column_from_ = nullptr;
  // Reads WITH ROLLUP of the block's GROUP BY list; after its keys and
  // ORDER BY are known (kRollupWithOrderBy with one).
  [[nodiscard]] int32_t ReadRollup(uint32_t group_list);
  // The output of a rolled-up block: each group, and after the last group
  // of a run of equal first keys the super-aggregate rows of the levels
  // that run closes, HAVING and DISTINCT applied to every row.
  [[nodiscard]] int32_t MergeRollupRows();
  // Whether a finished row is kept (HAVING, DISTINCT); kept rows go to the
  // row buffer.
  [[nodiscard]] int32_t KeepGroupRow(ValueCell* row, uint32_t& kept);
  // HAVING.
  uint32_t having_ = 0;
  const uint32_t* having_references_ = nullptr;
  uint32_t having_reference_count_ = 0;
  ConditionChecker having_checker_;
  // The level of the block whose rows these are (outer rows are below it).
  uint8_t level_ = 0;

 private:
  [[nodiscard]] int32_t ReadItems(const QueryBlock& block);
  // What the root of an item's expression is: an aggregate call, ROWNUM.
  void ReadRoot(ResultItem& item) const;
  // The column reference an item is and no more (none: null).
  const uint8_t* BareColumnOf(const ResultItem& item) const;
  // Gives an item whose expression computes over aggregate calls its
  // slots; 1311 beyond kMaxAggregateCallsPerItem calls.
  [[nodiscard]] int32_t LayOutItemSlots(ResultItem& item);
  [[nodiscard]] int32_t StepItemSlots(const ResultItem& item, ValueCell* row, CRowObject** distinct_sets);
  static uint64_t SlotTextBytes(const ValueCell* cells, uint32_t count);
  [[nodiscard]] int32_t ChargeSlotGrowth(uint64_t before, uint64_t after);
  void GiveSlotCharge();
  // The item's cell from its slots once the group is complete; the slots'
  // texts are released.
  [[nodiscard]] int32_t RebuildItem(const ResultItem& item, ValueCell* row);
  // Index-aggregate plans (index_aggregate.cpp): the column sums of a
  // stored row stepped by the current row; a kColumnSum item's value from
  // its column's sum.
  [[nodiscard]] int32_t AccumulateColumns(ValueCell* row);
  void FinishColumnSum(const ResultItem& item, ValueCell* row);
  [[nodiscard]] int32_t AddColumnSum(const ResultItem& item, uint16_t& entry);
  // The select items and directions of a GROUP BY or ORDER BY list.
  [[nodiscard]] int32_t ResolveKeys(uint32_t list, uint32_t& count, uint8_t*& order, uint8_t*& map);
  [[nodiscard]] int32_t LayOutSets();
  [[nodiscard]] int32_t FinishAggregates(CSortRowSet& set);
  [[nodiscard]] int32_t StoreEmptyAggregateRow();
  [[nodiscard]] int32_t RefineGroups();
  [[nodiscard]] int32_t FilterSingleGroup();
  void ReleaseOwnedCells(CSortRowSet& set);
  // The heap buffers of the stored cells and the DISTINCT sets of the
  // groups; the rows themselves stay in the pools.
  void ReleaseRowObjects();
  [[nodiscard]] int32_t EvaluateItem(const ResultItem& item, ValueCell& cell, CRowObject* distinct_set);
};

}  // namespace trelun
