#pragma once
// Rows kept in key order in a B+-tree of fixed-size pages from an arena
// pool: inner pages route by the largest key of each child, leaf pages hold
// the entries and are chained left to right for ordered walks. One insert
// operation serves ordered storage (equal rows kept), de-duplication,
// counting of equal rows, appending without order, and marking the rows
// that rows of another set meet, for the executor's set operations.
// Entries are never freed singly; pages stay in the pool until its owner
// resets it.
//
// Sorted input costs one comparison per row: the rightmost leaf is known, an
// entry above its last one is appended without a descent, and a full
// rightmost page keeps 7/8 of its entries when it splits (other pages keep a
// quarter), so ascending input leaves the pages nearly full.
//
// Once rows with usable order prefixes (core/rows/order_prefix.h) arrive,
// pages keep their entries' prefixes in arrays from the pool beside them
// (a page made before gets its array when it splits), so that a search
// compares most entries without touching their rows. The prefixes assume, as
// the order of the tree does, that the sort columns of a held row do not
// change.
//
// Rows in arbitrary order cost a search and half a page shifted each, so a
// set that holds one leaf collects them instead: from the first ordered
// insert that falls strictly between its smallest and largest row, ordered
// inserts append to the leaf and further leaves (a run), and the next
// operation that reads the order (a lookup, a removal, an insert of another
// mode, a walk, a copy) sorts the run once by the prefixes, equal rows in
// the order they came, and builds full inner pages over its full leaves
// (Settle). Until then the leaves hold the rows in the order they came.
// Settling takes the sort keys, 16 bytes a row (an entry's size when that
// is larger), from the pool once; a run of kMaxRunRows (fewer for large
// entries) settles by itself.
// Ascending and descending input never starts a run.
#include <cstdint>
#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/rows/order_prefix.h"
#include "core/rows/page_prefix_table.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Page descriptor.
struct SortPage {
  uint8_t kind;    // kInnerPage or kLeafPage
  uint8_t unused;
  uint16_t count;  // entries
  uint32_t next;   // the page to the right; 0 for none
  uint8_t* memory;
};
static_assert(sizeof(SortPage) == 16 && offsetof(SortPage, next) == 4 && offsetof(SortPage, memory) == 8);

// An object that a row's entry owns; ReleaseRows deletes it.
class CRowObject {
 public:
  virtual ~CRowObject() = default;
};

// A leaf entry: the row, its payload, then the stored key values (or one
// pointer in by-pointer mode).
struct SortEntry {
  void* row;
  unsigned char payload[8];

  // Counting mode: rows equal to this one (this one included).
  int32_t EqualCount() const {
    int32_t n;
    std::memcpy(&n, payload, sizeof n);
    return n;
  }
  void SetEqualCount(int32_t n) { std::memcpy(payload, &n, sizeof n); }
  // Other modes: the array of the owner's objects for this row, or null.
  CRowObject** Objects() const {
    CRowObject** objects;
    std::memcpy(&objects, payload, sizeof objects);
    return objects;
  }
  void SetObjects(CRowObject** objects) { std::memcpy(payload, &objects, sizeof objects); }
  unsigned char* Keys() { return reinterpret_cast<unsigned char*>(this) + sizeof(SortEntry); }
  void* StoredPointer() {
    void* p;
    std::memcpy(&p, Keys(), sizeof p);
    return p;
  }
};
static_assert(sizeof(SortEntry) == 16);

// A row of row kind 2: per column a group of cells.
struct RowColumnGroup {
  int32_t count;
  ValueCell* cells;
};

// How Insert adds a row.
enum class SortInsertMode : uint8_t {
  kOrdered = 0,              // equal rows kept
  kUnique = 1,               // nothing added when an equal row is held (found)
  kMarkMatch = 2,            // nothing added; an equal row is marked
  kMarkMatchForMissing = 3,  // the same; the unmarked rows are the ones copied
  kCounting = 4,             // an equal row's count + 1 instead
  kAppend = 10,              // at the end, without comparing
};

// What Insert adds: the row and, for the leaf entry, its key values
// (`key_value_count` 8-byte values, of which the entry keeps up to the set's
// stored keys; in by-pointer mode the entry keeps the pointer itself).
struct SortInsertRequest {
  void* row = nullptr;
  SortInsertMode mode = SortInsertMode::kOrdered;
  const void* key_values = nullptr;
  uint32_t key_value_count = 0;
};

class CSortRowSet {
 public:
  static constexpr uint8_t kLeafPage = 0;
  static constexpr uint8_t kInnerPage = 1;
  static constexpr uint32_t kInnerEntrySize = 12;
  static constexpr uint32_t kPlainPageSize = 8176;
  static constexpr uint32_t kInlinePages = 8;
  static constexpr uint32_t kOwnPoolBlockSize = 0x10000;
  // A run settles by itself when it reaches this many rows, or the rows
  // whose sort keys fill the largest piece a pool gives: 16 bytes a row
  // come to 256 MiB.
  static constexpr uint32_t kMaxRunRows = 1 << 24;

  // Row kinds: a row is an array of value cells, or an array of column groups.
  static constexpr uint8_t kRowCells = 1;
  static constexpr uint8_t kRowGroups = 2;

  // Order bytes of the sort columns; any other value leaves a column out.
  static constexpr uint8_t kAscending = 1;
  static constexpr uint8_t kDescending = 2;

  // Result codes. The last three are internal: they never leave the process.
  static constexpr int32_t kOutOfMemory = ::trelun::kOutOfMemory;
  static constexpr int32_t kBadArgument = ::trelun::kBadArgument;
  static constexpr int32_t kOutOfBounds = ::trelun::kOutOfBounds;
  static constexpr int32_t kNoReadPage = kSortWalkNotStarted;
  static constexpr int32_t kEmptyInnerPage = kSortEmptyInnerPage;
  static constexpr int32_t kBrokenInvariant = kSortBrokenInvariant;

  // What Init sets up: the pool and pages, and the sort columns.
  struct Layout {
    // The pool the pages come from; null: the set makes one of its own at
    // the first insert.
    CTrelunBufferPool* pool = nullptr;
    // Memory for the first page (8-byte aligned, page_size bytes), else it
    // comes from the pool at the first insert.
    uint8_t* first_page = nullptr;
    uint32_t page_size = kPlainPageSize;
    // 8-byte key values each leaf entry keeps.
    uint32_t stored_keys = 0;
    // The sort columns with their order bytes and an optional map from sort
    // column to the column's index in a row (null: 0, 1, 2 ...); both arrays
    // stay the caller's.
    int32_t key_columns = 0;
    const uint8_t* order = nullptr;
    const uint8_t* column_map = nullptr;
    // What ReleaseRows needs: nothing is released without a marker.
    const void* release_marker = nullptr;
    int32_t release_count = 0;
  };

  CSortRowSet() = default;
  ~CSortRowSet();
  CSortRowSet(const CSortRowSet&) = delete;
  CSortRowSet& operator=(const CSortRowSet&) = delete;

  // Sets the set up as `layout` says (see Layout). Returns kOk, or kBadArgument
  // when a page would hold fewer than 3 entries or more than 65535.
  [[nodiscard]] int32_t Init(const Layout& layout);
  // 8176-byte pages, no stored keys, not by pointer: 511 entries per leaf,
  // 681 per inner page.
  [[nodiscard]] int32_t InitPlain(CTrelunBufferPool* pool, int32_t key_columns, const uint8_t* order,
                                  const uint8_t* column_map, const void* release_marker, int32_t release_count);
  // Changes the page size and stored keys of a set that holds nothing yet.
  [[nodiscard]] int32_t SetLayout(uint8_t* first_page, uint32_t page_size, uint32_t stored_keys);
  // Rows of kind 2 (column groups) instead of cells; for a set that holds
  // nothing yet.
  void SetRowKind(uint8_t kind);
  // Each entry keeps the pointer passed as key values instead of a copy.
  [[nodiscard]] int32_t SetByPointer(bool on);

  // Order of a probe against a row: negative, 0 or positive. The probe is a
  // whole row, or with probe_is_key a key vector (cell i for sort column i).
  // A null row gives -1.
  int32_t Compare(const void* probe, const void* row, bool probe_is_key) const;

  // Adds the request's row as its mode says; a null row goes to the end
  // without comparing, as kAppend puts rows. `found` tells whether an equal
  // row was met; `entry` is the entry added or met (valid until the next
  // insert, remove, lookup or walk, as any of them may move it, and never
  // after the pool was reset). Returns kOk; kOutOfMemory when the pool has no
  // page (entries added before stay) or a run cannot be settled;
  // kEmptyInnerPage for an inner page without entries; kOutOfBounds for a bad
  // page link.
  [[nodiscard]] int32_t Insert(const SortInsertRequest& request, bool* found, SortEntry** entry);
  // The entry whose row equals the key vector: kOk (found or not),
  // kOutOfMemory when a run cannot be settled, or kOutOfBounds.
  [[nodiscard]] int32_t Find(const void* key, bool* found, SortEntry** entry, void** stored_pointer);
  // Deletes one entry whose row equals the key vector; kOk (also when none),
  // kOutOfMemory when a run cannot be settled, or kOutOfBounds. Pages are
  // never merged: an emptied page stays in the chain.
  [[nodiscard]] int32_t Remove(const void* key);
  // Sorts a run of collected rows into the pages; kOk also when there is none,
  // kOutOfMemory when the pool has no room for it (the rows stay collected).
  // The operations that read the order do this first.
  [[nodiscard]] int32_t Settle();

  // Walks from the leftmost leaf: StartWalk gives kOk, or kOutOfMemory when a
  // run cannot be settled (the walk is then not started). NextRow gives the
  // row and its key values (in by-pointer mode the stored pointer), both null
  // at the end; kNoReadPage before StartWalk; kOutOfBounds when the read
  // position lies past a page without a next (entries removed during the
  // walk).
  [[nodiscard]] int32_t StartWalk();
  [[nodiscard]] int32_t NextRow(void** row, void** keys);
  // The next entry; at the end `entry` is left as it was.
  [[nodiscard]] int32_t NextEntry(SortEntry** entry);

  // Inserts (ordered, equal rows kept) into `target`, another set, the rows
  // whose match mark is set (kMarkMatch) or clear (kMarkMatchForMissing),
  // with their key values when both sets keep the same number. Restarts this
  // set's walk. kOk, kBadArgument for another mode, or the target's insert
  // code.
  [[nodiscard]] int32_t CopyMarked(SortInsertMode mode, CSortRowSet& target);

  // Deletes the objects of every entry's payload array (release count each),
  // leaving nulls. Nothing without a release marker.
  void ReleaseRows();
  // ReleaseRows, then empty: the first page keeps its (zeroed) memory, other
  // pages stay in the pool.
  void Reset();

  // The rows held, collected ones included.
  int32_t Count() const { return count_; }
  // The pages as they are: while rows are being collected (IsCollecting),
  // the leaves hold them in the order they came.
  bool IsCollecting() const { return collecting_; }
  uint32_t Root() const { return root_; }
  uint32_t LastLeaf() const { return last_leaf_; }
  uint32_t PageCount() const { return page_count_; }
  uint32_t LeafCapacity() const { return leaf_capacity_; }
  bool IsByPointer() const { return by_pointer_; }
  uint32_t InnerCapacity() const { return inner_capacity_; }
  const SortPage& Page(uint32_t number) const { return pages_[number]; }
  // The row whose match mark the marking modes set (byte 2 of its first cell).
  bool IsMarked(const void* row) const;

  // Walks every page and checks what the set keeps true between calls: page
  // numbers and kinds, counts within capacities, one depth for all leaves,
  // the leaf chain from page 1 through every leaf to the rightmost one, the
  // order of the rows within and across leaves (unless rows were appended
  // without order), each inner entry's row bounding its child's rows (equal
  // to the child's largest while nothing was removed), and the cached order
  // prefixes agreeing with their rows; while rows are collected, the run's
  // leaves chained in page order, full but the last. Returns kOk, or
  // kBrokenInvariant with `*broken` (when given) naming the first broken
  // rule. It costs a walk of every entry: for tests and checks in debug
  // builds.
  [[nodiscard]] int32_t CheckInvariants(const char** broken = nullptr) const;

 private:
  // What an insert adds: the request and its row's order prefix.
  struct InsertRequest {
    const SortInsertRequest& request;
    uint64_t prefix;
  };
  // What a search compares entries against: a row, or a key vector.
  struct Probe {
    const void* row;
    bool is_key;
    uint64_t prefix;
  };

  [[nodiscard]] int32_t Configure(uint32_t page_size, uint32_t stored_keys);
  void ResetPageTable(uint8_t* first_page, uint64_t* first_prefixes);
  [[nodiscard]] int32_t AddPage(uint8_t kind, uint32_t* number);
  [[nodiscard]] int32_t EnsurePool();
  [[nodiscard]] int32_t EnsureRootMemory();
  int32_t CompareCells(const ValueCell* probe, const ValueCell* row, bool probe_is_key) const;
  int32_t CompareGroups(const RowColumnGroup* probe, const RowColumnGroup* row, bool probe_is_key) const;
  Probe MakeProbe(const void* row, bool is_key) const { return {row, is_key, OrderPrefix(row, is_key)}; }
  static Probe ProbeOf(const InsertRequest& insert) { return {insert.request.row, false, insert.prefix}; }
  const ValueCell* FirstSortCell(const void* row, bool is_key, bool* descending) const;
  uint64_t OrderPrefix(const void* row, bool is_key) const;
  void ChoosePrefixRule(const void* row);
  // Starts loading a page's prefix array before its search reads it: the
  // halving steps then find their lines arriving instead of waiting for
  // each in turn, and the shift of an insert reads the same lines.
  void PrefetchPrefixes(uint32_t page_number) const {
    if (page_number >= page_count_) return;
    if (const uint64_t* prefixes = prefixes_.Of(page_number); prefixes != nullptr) {
      constexpr uint32_t kPerLine = 64 / sizeof(uint64_t);
      for (uint32_t i = 0; i < pages_[page_number].count; i += kPerLine) __builtin_prefetch(prefixes + i);
    }
  }
  // Entry i of a page against the probe: by the cached prefixes where they
  // decide, else by the rows; both give the same order. Inline, as the one
  // comparison of every search step.
  int32_t CompareEntry(const SortPage& page, const uint64_t* prefixes, uint32_t i, const Probe& probe) const {
    // A probe without a prefix learns nothing from the entry's: it does not
    // even load it.
    if (prefixes != nullptr && probe.prefix != kNoOrderPrefix) {
      if (const int32_t order = CompareOrderPrefixes(probe.prefix, prefixes[i]); order != 0) return order;
    }
    const void* row = page.kind == kInnerPage ? Separator(page, i) : LeafEntry(page, i)->row;
    return Compare(probe.row, row, probe.is_key);
  }
  void FindPosition(uint32_t page_number, const Probe& probe, uint32_t* position, bool* found) const;
  void AttachPrefixes(uint32_t page_number, const uint64_t* source);
  void MovePrefixes(uint32_t page_number, uint32_t to, uint32_t from, uint32_t count);

  SortEntry* LeafEntry(const SortPage& page, uint32_t i) const {
    return reinterpret_cast<SortEntry*>(page.memory + size_t{i} * leaf_entry_size_);
  }
  static void* Separator(const SortPage& page, uint32_t i);
  static uint32_t Child(const SortPage& page, uint32_t i);
  void SetInnerEntry(uint32_t page_number, uint32_t i, void* separator, uint32_t child);
  void* LargestRow(const SortPage& page) const;
  uint32_t EntrySize(const SortPage& page) const;
  uint32_t Capacity(const SortPage& page) const;

  bool TryFastPath(const InsertRequest& insert, bool* found, SortEntry** entry);
  [[nodiscard]] int32_t InsertInto(uint32_t page_number, const InsertRequest& insert, bool* found, SortEntry** entry,
                                   uint32_t* split_page);
  [[nodiscard]] int32_t OpenSlot(uint32_t page_number, uint32_t position, uint32_t* slot_page,
                                 uint32_t* slot_position, uint32_t* split_page);
  SortEntry* WriteEntry(uint32_t page_number, uint32_t position, const InsertRequest& insert);
  void ApplyToEqual(SortEntry* equal, SortInsertMode mode);
  [[nodiscard]] int32_t FindLeaf(const Probe& key, uint32_t* leaf, uint32_t* position, bool* found) const;
  [[nodiscard]] int32_t Advance(SortEntry** entry);
  // The run (sort_row_set_run.cpp).
  struct RunKey;
  bool StartsRun(const InsertRequest& insert) const;
  [[nodiscard]] int32_t AppendToRun(const InsertRequest& insert, SortEntry** entry);
  static uint32_t InnerPagesOver(uint32_t leaves, uint32_t inner_capacity);
  uint8_t* RunEntry(uint32_t slot) const;
  // The entry of a sort key's slot (see RunKey).
  uint8_t* KeyEntry(uint32_t key_slot) const;
  bool RunKeyLess(const RunKey& a, const RunKey& b) const;
  uint32_t RunStride() const;
  uint32_t RunRowLimit() const;
  void PlaceRun(RunKey* keys, uint32_t rows);
  // The first half of PlaceRun: the entries into the keys' area in order;
  // kEntrySize 0 for any entry size.
  template <uint32_t kEntrySize>
  void GatherRun(RunKey* keys, uint32_t rows);
  uint64_t* RunPrefixes(uint32_t leaf);
  void BuildInnerLevels(uint32_t first_inner);
  const char* CheckRun() const;
  // Whether the pool still holds the set's pages, as far as can be seen: the
  // page taken last lies in the used part of one of its blocks. A pool reset
  // under a set that still holds pages fails it (until the pool is filled
  // again past that page). For debug checks.
  bool PoolHoldsPages() const;
  // The first rule of CheckInvariants that the pages break, or null.
  const char* FindBrokenInvariant() const;
  const char* CheckPageTable() const;
  struct SubtreeWalk;
  const char* CheckSubtree(uint32_t page_number, uint32_t depth, bool rightmost, SubtreeWalk& walk) const;
  const char* CheckLeafChain(const SubtreeWalk& walk) const;
  const char* CheckPrefixes() const;
  void SetMark(void* row) const;
  const ValueCell* FirstCell(const void* row) const;

  uint32_t root_ = 1;
  uint32_t last_leaf_ = 1;  // the rightmost leaf: it holds the largest keys
  uint32_t leaf_capacity_ = 0;
  uint8_t run_slot_bits_ = 0;  // bits of a leaf place in a run's sort key
  uint32_t inner_capacity_ = 0;
  uint32_t leaf_entry_size_ = sizeof(SortEntry);
  uint32_t read_page_ = 0;  // 0: no walk started
  uint32_t read_position_ = 0;
  uint32_t page_size_ = 0;
  SortPage* pages_ = inline_pages_;
  uint32_t page_capacity_ = kInlinePages;
  uint32_t page_count_ = 2;  // page 0 is never used: 0 means no page in links
  SortPage inline_pages_[kInlinePages] = {};
  PagePrefixTable prefixes_;
  // Set by the first row with a usable prefix: until then pages get no
  // prefix arrays, so sorts by text or doubles pay nothing for them.
  bool prefixes_wanted_ = false;
  // While every row held has a usable prefix and the rows are in order, the
  // prefix arrays are non-decreasing without holes: a search halves them
  // first and compares rows only among the entries that share the probe's
  // prefix.
  bool prefix_search_ = true;
  OrderPrefixRule prefix_rule_;
  // Rows are being collected: pages 1 .. page_count_ - 1 are leaves chained
  // in that order, all full but the last, holding the rows as they came.
  bool collecting_ = false;
  int32_t key_columns_ = 0;
  const uint8_t* order_ = nullptr;
  const uint8_t* column_map_ = nullptr;
  const void* release_marker_ = nullptr;
  int32_t release_count_ = 0;
  int32_t count_ = 0;
  CTrelunBufferPool* pool_ = nullptr;
  uint8_t row_kind_ = kRowCells;
  uint32_t stored_keys_ = 0;
  bool by_pointer_ = false;
  bool owns_pool_ = false;
  // What CheckInvariants may expect: rows appended without order (or null
  // rows) leave the order unchecked; removals leave inner entries bounding
  // their children without equalling their largest rows.
  bool unordered_ = false;
  bool removed_any_ = false;
  // The memory of the page the set took from its pool last (page 1's when
  // it came from the pool and the set was reset), for PoolHoldsPages.
  const uint8_t* last_pool_page_ = nullptr;
  const uint8_t* pooled_first_page_ = nullptr;
};

// The next row of a walk and the address of its key values (null in
// by-pointer mode); at the end both are left as they were.
[[nodiscard]] int32_t GetNextSortedEntry(CSortRowSet& set, void** row, void** keys);

}  // namespace trelun
