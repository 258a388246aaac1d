#pragma once
// The plan cost model: the cost of reading a table through an index or by
// a scan, and of joining one more table to a partial plan, in abstract
// units (a row through an index 0.005, a scanned row 0.01, a block read 1).
// In statistics mode (every table of the statement has column statistics)
// the block terms are left out and joins take the estimated selectivity;
// otherwise fixed fan-out rules apply. Pure arithmetic over the facts
// below, so each rule is tested on its own.
#include <cstdint>

namespace trelun {

struct ObjectInfo;

// What the model needs to know of one table.
struct TableCostFacts {
  bool exists = false;      // a catalogue object was found
  double rows = 0;          // its row counter; kRowsWithoutCounter without one
  bool has_counter = false;
  bool has_blocks = false;  // it has an object manager reporting blocks
  double blocks = 0;
};

TableCostFacts CostFactsOf(const ObjectInfo* table);

// Block counts are read from tables' object managers once the server says
// its descriptors hold real ones (at start-up); before, every table counts
// as having no object manager.
void RegisterTableBlockCounts();

// Reading `k` rows of a table of `t` rows through an index, `x` an extra
// term of the access; `random` when each row is a block of its own.
double IndexAccessCost(const TableCostFacts& table, double t, double k, double x, bool random, bool statistics);
// Reading every row of a table of `t` rows.
double ScanCost(const TableCostFacts& table, double t, bool statistics);

// The rows and cost of a join.
struct JoinEstimate {
  double rows = 0;
  double cost = 0;
};

// Nested loop without key: the inner access per outer row.
JoinEstimate NestedLoopJoin(double outer_rows, double outer_cost, double inner_rows, double inner_cost,
                            bool statistics);

// The fan-out of a key-range (method 2) or hash (method 3) join outside
// statistics mode: inner rows each outer row meets. `outer_rows` is the
// referenced outer table's row count (negative: it has no counter),
// `inner_rows` the inner table's, `key_class` what the outer key column is
// (1 the first column of a unique index, 2 of another index, 0 neither).
double JoinFanOut(uint8_t method, double outer_table_rows, double inner_table_rows, uint8_t key_class);

}  // namespace trelun
