#pragma once
// EXPLAIN of a query: one row per table of the plan the planner made for
// the statement's query block, in join order, with MySQL's traditional
// columns. The access type, key and row estimate come from the plan's own
// records: the access records of an index access (which index, how many key
// parts, whether all are equalities, whether the index is unique, the rows
// the planner expects it to read) and the join method of a joined table.
#include <cstdint>
#include <string>
#include <vector>

namespace trelun {

class CDictionaryManage;
struct ExprEvaluator;
struct ObjectInfo;

// The Extra of a block whose MIN or MAX an index range's end answers.
inline constexpr const char* kOptimizedAway = "Select tables optimized away";
// ... and whose range held no row.
inline constexpr const char* kNoMatchingBoundaryRow = "No matching min/max row";
// The Extra of a block whose WHERE holds no row by the ranges it gives a
// table (empty_access.h).
inline constexpr const char* kImpossibleWhere = "Impossible WHERE noticed after reading const tables";

// The id of a row no single block gives (a UNION's merge): NULL.
inline constexpr int32_t kNoExplainId = 0;
// The rows of a row that reads what other rows made: NULL.
inline constexpr int64_t kNoExplainRows = -1;

struct ExplainRow {
  int32_t id = 1;  // kNoExplainId: NULL
  std::string select_type = "SIMPLE";
  std::string table;
  std::string type;
  std::string possible_keys;  // empty: NULL
  std::string key;            // empty: NULL
  int64_t key_length = -1;    // -1: NULL
  std::string ref;            // empty: NULL
  int64_t rows = 0;           // kNoExplainRows: NULL
  std::string extra;          // empty: NULL
};

// What a plan names: the catalogue object of a table number (1 to
// slot_count - 1; null where a number names none).
struct ExplainTables {
  const ObjectInfo* const* slot_objects = nullptr;
  uint32_t slot_count = 0;
  // Names the databases of the tables a key's ref column names; null:
  // the tables go unqualified.
  const CDictionaryManage* dictionary = nullptr;
  // The block has a WHERE clause (set by ReadExplainRows).
  bool block_where = false;
  // The block's first table reference, whose aliases name its rows (set
  // by ReadExplainRows).
  uint32_t first_table_ref = 0;
  // The block's WHERE condition, 0 none, and whether it reads one table
  // (set by ReadExplainRows).
  uint32_t where_root = 0;
  bool single_table = false;
  // The first table references of the blocks around a sub-query's, outer
  // first: they name the outer rows its keys are bound to.
  std::vector<uint32_t> outer_table_refs;
};

// The rows of the planned query block `block` (its records read through
// `evaluator`). kOk; kExecutionPlanDoesNotExist for a block without a plan
// (no FROM list: one row without a table, as MySQL's "No tables used");
// kInvalidExpression when a record is not where the plan says.
[[nodiscard]] int32_t ReadExplainRows(const ExprEvaluator& evaluator, uint32_t block, const ExplainTables& tables,
                                      std::vector<ExplainRow>* rows);

}  // namespace trelun
