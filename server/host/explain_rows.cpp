#include "server/host/explain_rows.h"

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/text/column_charset.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/column_charset_of.h"
#include "server/host/block_expressions.h"
#include "server/host/index_served_block.h"
#include "server/host/row_counting_index.h"
#include "server/sql/evaluator/boundary_aggregate.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/empty_access.h"
#include "server/sql/exec/index_order.h"
#include "server/sql/exec/select_item_column.h"
#include "server/sql/exec/whole_table_count.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// Joins nest no deeper than the tables of a block can.
constexpr int kDeepestJoin = 64;
// More operands of one set operation than any parse makes.
constexpr int kMostChainBlocks = 1 << 20;
constexpr const char* kFileSort = "Using filesort";
constexpr const char* kGathered = "Using temporary";
constexpr const char* kGatheredAndSorted = "Using temporary; Using filesort";

const ObjectInfo* TableOf(const ExplainTables& tables, uint8_t number) {
  if (tables.slot_objects == nullptr || number == 0 || number >= tables.slot_count) return nullptr;
  return tables.slot_objects[number];
}

const IndexInfo* IndexOf(const ObjectInfo* table, int32_t index_id) {
  if (table == nullptr) return nullptr;
  for (const IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nIndexID == index_id) return index;
  }
  return nullptr;
}

std::string KeyNameOf(const IndexInfo* index) {
  if (index == nullptr) return "ROWID";
  if (index->m_nIndexKind == 1) return "PRIMARY";
  return std::string(ReadTextField(index->m_sIndexName));
}

const TableFieldInfo* DefinitionOf(const ObjectInfo& table, uint8_t number) {
  const TableSchema* schema = table.m_pTableSchema;
  if (schema == nullptr || schema->m_pTableFieldInfo == nullptr || number == 0 || number > table.m_nFieldNum) {
    return nullptr;
  }
  return &schema->m_pTableFieldInfo[number - 1];
}

const FieldInfo* ColumnOf(const ObjectInfo& table, uint8_t number) {
  if (table.m_pFieldInfo == nullptr) return nullptr;
  for (uint32_t slot = 0; slot < table.m_nFieldArraySize; ++slot) {
    if (table.m_pFieldInfo[slot].m_nFieldNo == number) return &table.m_pFieldInfo[slot];
  }
  return nullptr;
}

// Bytes of a DECIMAL's binary form: nine digits in four bytes, and the
// digits left over on either side of the point in as few as hold them.
int64_t DecimalKeyBytes(int64_t precision, int64_t scale) {
  static constexpr int64_t kLeftOverBytes[9] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  const int64_t whole = precision > scale ? precision - scale : 0;
  return whole / 9 * 4 + kLeftOverBytes[whole % 9] + scale / 9 * 4 + kLeftOverBytes[scale % 9];
}

// Text keys count the widest character of the column's set for each
// character the key holds (its prefix, or the whole column).
int64_t TextKeyBytes(const ObjectInfo& table, const TableFieldInfo* definition, int64_t characters) {
  if (definition == nullptr) return characters * 3;
  const bool binary = definition->m_bBinary != 0 || definition->m_nCharset == kBinaryCharsetId;
  return characters * (binary ? 1 : WidestCharacterBytes(ColumnCharset(table, *definition)));
}

// The bytes MySQL counts for key part `part` of the index, by the column's
// MySQL type: its fixed width, text by its characters and two bytes of
// length when it varies; one more when it may be NULL.
int64_t KeyColumnBytes(const ObjectInfo& table, const IndexInfo& index, int part) {
  const FieldInfo* field = ColumnOf(table, index.m_nKeyFields[part]);
  if (field == nullptr) return 0;
  const TableFieldInfo* definition = DefinitionOf(table, field->m_nFieldNo);
  const int64_t length = definition != nullptr ? definition->m_nLength : field->m_nLength;
  const int64_t key_characters = index.m_nKeyLength[part] != 0 ? index.m_nKeyLength[part] : length;
  const int64_t fraction = (field->m_nScale + 1) / 2;
  int64_t bytes = 8;
  switch (field->m_nMySQLType) {
    case 1: case 13: bytes = 1; break;              // TINYINT, YEAR
    case 2: bytes = 2; break;                       // SMALLINT
    case 9: bytes = 3; break;                       // MEDIUMINT
    case 3: case 4: bytes = 4; break;               // INT, FLOAT
    case 10: bytes = 3; break;                      // DATE
    case 11: bytes = 3 + fraction; break;           // TIME
    case 7: bytes = 4 + fraction; break;            // TIMESTAMP
    case 12: bytes = 5 + fraction; break;           // DATETIME
    case 0: case 246: bytes = DecimalKeyBytes(length, field->m_nScale); break;  // DECIMAL
    case 16: bytes = (length + 7) / 8; break;       // BIT
    case 247: bytes = definition != nullptr && definition->m_nEnumCount > 256 ? 2 : 1; break;
    case 248: {                                     // SET: 1, 2, 3, 4 or 8 bytes
      const int64_t members = definition != nullptr ? definition->m_nEnumCount - 1 : 64;
      bytes = (members + 7) / 8;
      if (bytes > 4) bytes = 8;
      break;
    }
    case 254: bytes = TextKeyBytes(table, definition, key_characters); break;  // CHAR, BINARY
    case 15: case 253: case 249: case 250: case 251: case 252:                 // VARCHAR, TEXT, BLOB
      bytes = TextKeyBytes(table, definition, key_characters) + 2;
      break;
    default: break;
  }
  return bytes + (field->m_bNullable != 0 ? 1 : 0);
}

// Bytes of the first `parts` key columns of the index.
int64_t KeyLengthOf(const ObjectInfo* table, const IndexInfo* index, int parts) {
  if (table == nullptr || index == nullptr) return 8;  // the row id
  int64_t length = 0;
  for (int i = 0; i < parts && i < kIndexKeyColumns; ++i) length += KeyColumnBytes(*table, *index, i);
  return length;
}

// What the parts of a key's ref column are compared with: how many name
// an earlier table's column, and whether one is computed (then the rows
// are checked against it after the read).
struct RefParts {
  int32_t parts = 0;
  int32_t columns = 0;
  bool computed = false;
};

void AddExtra(ExplainRow& row, const char* text) {
  if (!row.extra.empty()) row.extra += "; ";
  row.extra += text;
}

// The alias a table reference of the block gives table `number`, as
// MySQL names the row; empty without one.
std::string AliasOf(const ExprEvaluator& evaluator, const ExplainTables& tables, uint8_t number);

// The table as a key's ref column names it: database, alias or name.
std::string QualifiedTableName(const ExprEvaluator& evaluator, const ExplainTables& tables, uint8_t number,
                               const ObjectInfo& table) {
  std::string name = AliasOf(evaluator, tables, number);
  if (name.empty()) name = std::string(ReadTextField(table.m_sObjectName, kObjectNameSize));
  const DatabaseInfo* database = tables.dictionary != nullptr ? tables.dictionary->GetDatabase(table.m_nDatabaseNo) : nullptr;
  if (database == nullptr) return name;
  return std::string(ReadTextField(database->m_sDatabaseName)) + "." + name;
}

// What a key part is compared with, as MySQL's ref column says it: a
// constant, an earlier table's column, or "func" for anything computed
// from the earlier tables' rows.
std::string RefOfPart(const ExprEvaluator& evaluator, const KeyRange& part, const ExplainTables& tables,
                      RefParts& parts) {
  if (part.low_expression == 0 || IsConstantNode(evaluator, part.low_expression)) return "const";
  const uint8_t* place = PlainColumnOfExpression(evaluator, part.low_expression);
  const auto column = place != nullptr ? LoadRecord<ColumnReference>(place) : ColumnReference{};
  const ObjectInfo* table = place != nullptr ? TableOf(tables, column.table_number) : nullptr;
  const FieldInfo* field = table != nullptr ? ColumnOf(*table, column.column) : nullptr;
  if (field == nullptr) {
    parts.computed = true;
    return "func";
  }
  ++parts.columns;
  return QualifiedTableName(evaluator, tables, column.table_number, *table) + "." +
         std::string(ReadTextField(field->m_sFieldName));
}

// The ref column of the first `parts` key parts, each an equality.
std::string RefOfParts(const ExprEvaluator& evaluator, uint32_t records, uint8_t parts, const ExplainTables& tables,
                       RefParts& kinds) {
  std::string ref;
  for (uint8_t part = 0; part < parts; ++part) {
    const uint8_t* place = evaluator.At(records + KeyRangeOffset(part), sizeof(KeyRange));
    if (place == nullptr) return ref;
    if (part != 0) ref += ",";
    ref += RefOfPart(evaluator, LoadRecord<KeyRange>(place), tables, kinds);
    ++kinds.parts;
  }
  return ref;
}

// The predicates of an AND-only condition tree; -1 where an OR, XOR or NOT
// joins them (or the tree is deeper than a plan makes).
int32_t AndedPredicates(const ExprEvaluator& evaluator, uint32_t node, int depth) {
  if (node == 0) return 0;
  const uint8_t* place = evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr || depth > kDeepestJoin) return -1;
  const auto record = LoadRecord<CondNodeRecord>(place);
  if (record.negation != 0 || (record.connective != 0 && record.connective != '(')) return -1;
  int32_t count = 0;
  for (const auto& [kind, operand] : {std::pair{record.left_kind, record.left}, std::pair{record.right_kind, record.right}}) {
    if (kind == 0) {
      ++count;
    } else if (kind == 1) {
      const int32_t below = AndedPredicates(evaluator, operand, depth + 1);
      if (below < 0) return -1;
      count += below;
    }
  }
  return count;
}

// An index access (`records`, the step's own or the join key its outer
// rows bind): its type by the key parts, its key, ref and rows.
[[nodiscard]] int32_t DescribeIndexAccess(const ExprEvaluator& evaluator, uint32_t records, bool by_join_key,
                                          const ExplainTables& tables, const ObjectInfo* table, ExplainRow& row,
                                          RefParts& ref_parts) {
  const uint8_t* place = evaluator.At(records, sizeof(IndexAccessRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto access = LoadRecord<IndexAccessRecord>(place);
  const IndexInfo* index = IndexOf(table, access.index_id);
  row.key = row.possible_keys = KeyNameOf(index);
  row.rows = access.estimated_rows;
  // The index alone answers only when it also holds what the condition
  // reads: else the rows are read for the condition.
  if (access.covering != 0 && access.coverage != 0) AddExtra(row, "Using index");
  if (access.next != 0) {
    // Ranges ORed: of one index (IN, OR of one column) a range read; of
    // several, their rows merged.
    bool one_index = true;
    for (uint32_t next = access.next; next != 0;) {
      const uint8_t* more = evaluator.At(next, sizeof(IndexAccessRecord));
      if (more == nullptr) return kInvalidExpression;
      const auto other = LoadRecord<IndexAccessRecord>(more);
      if (other.index_id != access.index_id) {
        one_index = false;
        row.key += "," + KeyNameOf(IndexOf(table, other.index_id));
      }
      row.rows += other.estimated_rows;
      next = other.next;
    }
    row.possible_keys = row.key;
    row.type = one_index ? "range" : "index_merge";
    row.key_length = one_index ? KeyLengthOf(table, index, access.part_count) : -1;
    return kOk;
  }
  const int key_columns = index != nullptr ? KeyColumnCount(*index) : 1;
  if (access.part_count == 0) {
    row.type = "index";
    row.key_length = KeyLengthOf(table, index, key_columns);
    return kOk;
  }
  row.key_length = KeyLengthOf(table, index, access.part_count);
  const bool unique = access.uniqueness == 1 || access.uniqueness == 2 || index == nullptr;
  const bool equalities = LeadingPartsAreEqualities(evaluator, records, access.part_count);
  if (!equalities) {
    row.type = "range";
  } else if (unique && access.part_count >= key_columns) {
    row.type = by_join_key ? "eq_ref" : "const";
  } else {
    row.type = "ref";
  }
  if (equalities) row.ref = RefOfParts(evaluator, records, access.part_count, tables, ref_parts);
  // A key a sub-query's outer row binds is read again for each such row.
  if (row.type == "const" && (ref_parts.columns != 0 || ref_parts.computed)) row.type = "eq_ref";
  if (row.type == "const" || row.type == "eq_ref") row.rows = 1;
  return kOk;
}

// The blocks an EXPLAIN names besides the statement's own: each derived
// table or view read whole first gets the next id, and its block's rows
// follow the rows of the block that reads it, as MySQL lists them.
struct ExplainWalk {
  int32_t last_id = 1;
  struct Derived {
    int32_t id;
    uint32_t block;
    size_t row;  // the reading row, which shows the derived rows' estimate
  };
  std::vector<Derived> derived;
};

std::string AliasInList(const ExprEvaluator& evaluator, uint32_t first_ref, uint8_t number);

std::string AliasOf(const ExprEvaluator& evaluator, const ExplainTables& tables, uint8_t number) {
  std::string alias = AliasInList(evaluator, tables.first_table_ref, number);
  // A sub-query's column of an outer row: the outer blocks, nearest first.
  for (size_t k = tables.outer_table_refs.size(); alias.empty() && k > 0; --k) {
    alias = AliasInList(evaluator, tables.outer_table_refs[k - 1], number);
  }
  return alias;
}

std::string AliasInList(const ExprEvaluator& evaluator, uint32_t first_ref, uint8_t number) {
  uint32_t handle = first_ref;
  for (int n = 0; handle != 0 && n <= kMaxJoinTables; ++n) {
    const uint8_t* place = evaluator.At(handle, sizeof(TableRef));
    if (place == nullptr) return {};
    const auto ref = LoadRecord<TableRef>(place);
    if (ref.table_number == number) {
      const auto* text = reinterpret_cast<const char*>(ref.alias_size > 1 ? evaluator.At(ref.alias, ref.alias_size) : nullptr);
      return text != nullptr ? std::string(ReadTextField(text, ref.alias_size - 1u)) : std::string();
    }
    handle = ref.next;
  }
  return {};
}

// DUAL, the table of a SELECT without FROM.
bool IsDual(const ObjectInfo* table) {
  return table != nullptr && table->m_nObjectID == 0 &&
         std::string(ReadTextField(table->m_sObjectName, kObjectNameSize)) == "DUAL";
}

[[nodiscard]] int32_t DescribeTableStep(const ExprEvaluator& evaluator, const PlanTableRecord& plan,
                                        const ExplainTables& tables, ExplainRow& row) {
  const ObjectInfo* table = TableOf(tables, plan.table_number);
  if (IsDual(table)) {
    row.extra = "No tables used";
    return kOk;
  }
  if (table != nullptr) row.table = std::string(ReadTextField(table->m_sObjectName, kObjectNameSize));
  if (const std::string alias = AliasOf(evaluator, tables, plan.table_number); !alias.empty()) {
    row.table = alias;
  }
  // A nested loop may read the table by a key its outer rows bind, before
  // any access of its own.
  const uint32_t join_key = plan.access_kind == kAccessView ? 0 : JoinKeyRecordsOf(plan);
  RefParts ref_parts;
  if (plan.access_kind == kAccessView) {
    // Its rows are made first; the reading block scans them.
    row.type = "ALL";
  } else if (join_key != 0 || plan.access_kind == kAccessIndex) {
    const uint32_t records = join_key != 0 ? join_key : plan.access;
    if (const int32_t code = DescribeIndexAccess(evaluator, records, join_key != 0, tables, table, row, ref_parts);
        code != kOk) {
      return code;
    }
  } else {
    row.type = "ALL";
    row.rows = table != nullptr ? static_cast<int64_t>(StoredRowCount(*table)) : 0;
  }
  // Rows the access reads are checked against a condition: the table's
  // own, its join's where the key's equalities are not all of it, or the
  // block's WHERE where the key does not decide.
  const bool keyed = row.type == "const" || row.type == "eq_ref" || row.type == "ref";
  bool join_checked = plan.join_condition != 0;
  if (join_checked && join_key != 0 && keyed && !ref_parts.computed) {
    const int32_t predicates = AndedPredicates(evaluator, plan.join_condition, 0);
    join_checked = predicates < 0 || predicates > ref_parts.columns;
  }
  // A key read of a block's only table checks what else its WHERE asks
  // (a constant row is checked while planning).
  bool where_checked = tables.block_where && !keyed;
  if (tables.block_where && keyed && tables.single_table && row.type != "const") {
    const int32_t predicates = AndedPredicates(evaluator, tables.where_root, 0);
    where_checked = predicates < 0 || predicates > ref_parts.parts;
  }
  if (plan.own_condition != 0 || join_checked || ref_parts.computed || where_checked) {
    AddExtra(row, "Using where");
  }
  if (plan.driver_kind == kDriverHash) AddExtra(row, "Using join buffer (hash join)");
  return kOk;
}

[[nodiscard]] int32_t ReadSteps(const ExprEvaluator& evaluator, uint32_t first, const ExplainTables& tables,
                                int depth, ExplainWalk& walk, std::vector<ExplainRow>* rows) {
  if (depth > kDeepestJoin) return kInvalidExpression;
  for (uint32_t handle = first; handle != 0;) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr) return kInvalidExpression;
    if (place[offsetof(PlanTableRecord, form)] == kPlanStepJoin) {
      // A join of two inputs, each its own chain: outer side first.
      const auto join = LoadRecord<PlanJoinStep>(place);
      if (const int32_t code = ReadSteps(evaluator, join.outer_first, tables, depth + 1, walk, rows);
          code != kOk) {
        return code;
      }
      return ReadSteps(evaluator, join.inner_first, tables, depth + 1, walk, rows);
    }
    const auto plan = LoadRecord<PlanTableRecord>(place);
    ExplainRow& row = rows->emplace_back();
    if (const int32_t code = DescribeTableStep(evaluator, plan, tables, row); code != kOk) return code;
    if (plan.access_kind == kAccessView && plan.access != 0) {
      const int32_t id = ++walk.last_id;
      row.table = "<derived" + std::to_string(id) + ">";
      walk.derived.push_back({id, plan.access, rows->size() - 1});
    }
    handle = plan.next;
  }
  return kOk;
}

// A MIN or MAX read from one end of the index, with a condition the
// index's columns decide: MySQL answers it while planning and names no
// table. `most_coverage`: the access's coverage taken as deciding (1, or
// 2 where the index's columns decide it with a gap between them).
bool OptimizedAway(const ExprEvaluator& evaluator, const QueryBlock& query, const ExplainTables& tables,
                   const JoinPlanHead& head, uint8_t most_coverage = 1) {
  if (query.from_count != 1 || query.group_by != 0) return false;
  const uint8_t* place = evaluator.At(head.first_step, sizeof(PlanTableRecord));
  if (place == nullptr || place[offsetof(PlanTableRecord, form)] != kPlanStepTable) return false;
  const auto plan = LoadRecord<PlanTableRecord>(place);
  if (plan.next != 0 || plan.access_kind != kAccessIndex) return false;
  const BoundaryAggregate aggregate =
      BoundaryAggregateOf(evaluator, query.first_select_item, plan.table_number, query.update_delete);
  if (!BoundaryServedBy(evaluator, plan.access, aggregate)) return false;
  const auto access = LoadRecord<IndexAccessRecord>(evaluator.At(plan.access, sizeof(IndexAccessRecord)));
  // An IN list's ranges are read one by one while the statement runs.
  if (access.next != 0 || (tables.block_where && (access.coverage == 0 || access.coverage > most_coverage))) {
    return false;
  }
  const ObjectInfo* table = TableOf(tables, plan.table_number);
  const IndexInfo* index = IndexOf(table, access.index_id);
  const int32_t position = KeyColumnPosition(access.key_columns, aggregate.column);
  if (index == nullptr) return false;
  for (int32_t k = 0; k <= position; ++k) {
    if (PartialKeyColumn(*table, *index, k)) return false;
  }
  return true;
}

// COUNT(*) of a whole table (or COUNT of what no row lacks) counts the keys of an index (row_counting_index.h),
// which MySQL names as a read of the whole index.
void DescribeCountedTable(const ExprEvaluator& evaluator, const QueryBlock& query, const ExplainTables& tables,
                          const JoinPlanHead& head, ExplainRow& row) {
  if (row.type != "ALL") return;
  const uint8_t* place = evaluator.At(head.first_step, sizeof(PlanTableRecord));
  if (place == nullptr || place[offsetof(PlanTableRecord, form)] != kPlanStepTable) return;
  const auto plan = LoadRecord<PlanTableRecord>(place);
  const ObjectInfo* table = TableOf(tables, plan.table_number);
  if (plan.next != 0 || plan.access_kind != kAccessFullScan || table == nullptr) return;
  if (!CountsWholeTable(evaluator, query, table)) return;
  const IndexInfo* index = RowCountingIndex(*table, evaluator, FirstTableHints(evaluator, query));
  if (index == nullptr) return;
  row.type = "index";
  row.key = KeyNameOf(index);
  row.key_length = KeyLengthOf(table, index, KeyColumnCount(*index));
  AddExtra(row, "Using index");
}

// Whether every ORDER BY item is a plain column of the table numbered
// `table_number`.
bool OrderOfOneTable(const ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number) {
  const uint8_t* list_place = evaluator.At(query.order_by, sizeof(OrderList));
  if (list_place == nullptr) return false;
  const auto list = LoadRecord<OrderList>(list_place);
  const uint8_t* items = evaluator.At(list.entries, sizeof(OrderItem) * list.count);
  if (items == nullptr) return false;
  for (uint8_t i = 0; i < list.count; ++i) {
    const auto item = LoadRecord<OrderItem>(items + sizeof(OrderItem) * i);
    const uint8_t* reference = PlainColumnOfItem(evaluator, item.select_item);
    if (reference == nullptr || LoadRecord<ColumnReference>(reference).table_number != table_number) return false;
  }
  return true;
}

// Whether a one-table block sorts: not where the index it reads gives the
// ORDER BY's order.
bool SortsRows(const ExprEvaluator& evaluator, const QueryBlock& query, const ExplainTables& tables,
               const PlanTableRecord& plan) {
  if (plan.access_kind != kAccessIndex) return true;
  const auto access = LoadRecord<IndexAccessRecord>(evaluator.At(plan.access, sizeof(IndexAccessRecord)));
  const ObjectInfo* table = TableOf(tables, plan.table_number);
  const IndexInfo* index = IndexOf(table, access.index_id);
  // Ranges ORed together meet their rows range after range.
  if (access.next != 0 || index == nullptr || !OrderedIndexKind(*index)) return true;
  const IndexOrder order = IndexOrderFor(evaluator, query, plan.table_number, access.key_columns, false,
                                         PinnedKeyParts(evaluator, plan.access, access.part_count));
  if (!order.serves || order.backward != ((access.scan_flags & kAccessScanBackward) != 0)) return true;
  const uint8_t* list = evaluator.At(query.order_by, sizeof(OrderList));
  const int32_t items = list == nullptr ? 0 : LoadRecord<OrderList>(list).count;
  for (int32_t k = order.first_key; k < order.first_key + items && k < kIndexKeyColumns; ++k) {
    if (PartialKeyColumn(*table, *index, k)) return true;
  }
  return false;
}

// How a block gathers and sorts its rows, as MySQL names it on the first
// table's row: a GROUP BY gathers its groups and gives them in their order
// ("Using temporary; Using filesort"), a DISTINCT gathers the rows it keeps
// ("Using temporary"); an ORDER BY sorts ("Using filesort") where it reads
// only the first table's columns (a one-table block unless the index it
// reads gives the order), "Using temporary; Using filesort" where a join's
// ORDER BY reads later tables too; null for none. A block of one row (a
// constant read, an aggregate without GROUP BY) neither gathers nor sorts.
const char* SortOf(const ExprEvaluator& evaluator, const QueryBlock& query, const ExplainTables& tables,
                   const JoinPlanHead& head, const ExplainRow& row) {
  if (row.type == "const" || row.table.empty()) return nullptr;
  if (query.group_by != 0) return kGatheredAndSorted;
  if (query.aggregate != 0) return nullptr;
  if (query.distinct != 0) return query.order_by == 0 ? kGathered : kGatheredAndSorted;
  if (query.order_by == 0) return nullptr;
  const uint8_t* place = evaluator.At(head.first_step, sizeof(PlanTableRecord));
  if (place == nullptr || place[offsetof(PlanTableRecord, form)] != kPlanStepTable) return nullptr;
  const auto plan = LoadRecord<PlanTableRecord>(place);
  if (query.from_count != 1) {
    if (!OrderOfOneTable(evaluator, query, plan.table_number)) return kGatheredAndSorted;
    // The first table read in the order, the others keeping it: no sort.
    const bool served = LaterStepsKeepOrder(evaluator, plan.next) && !SortsRows(evaluator, query, tables, plan);
    return served ? nullptr : kFileSort;
  }
  return SortsRows(evaluator, query, tables, plan) ? kFileSort : nullptr;
}

}  // namespace

namespace {

// The rows of the plan of one block, in join order.
[[nodiscard]] int32_t ReadPlannedBlock(const ExprEvaluator& evaluator, uint32_t block, const ExplainTables& tables,
                                       ExplainWalk& walk, std::vector<ExplainRow>* rows);

// The rows of the chain of blocks from `first` (a set operation's operands,
// or one block): the first under `id` and `first_type`, each later one
// under the next id and `later_type`; after them, where the chain merges
// its operands' rows without keeping duplicates, the row of that merge.
[[nodiscard]] int32_t ReadChainRows(const ExprEvaluator& evaluator, uint32_t first, const ExplainTables& tables,
                                    int32_t id, const char* first_type, const char* later_type, int depth,
                                    ExplainWalk& walk, std::vector<ExplainRow>* rows);

// The rows of one block, each with the block's id and kind; then, in turn,
// the rows of the derived tables it reads whole first, then those of the
// sub-queries its expressions read.
[[nodiscard]] int32_t ReadBlockRows(const ExprEvaluator& evaluator, uint32_t block, const ExplainTables& tables,
                                    int32_t id, const char* select_type, int depth, ExplainWalk& walk,
                                    std::vector<ExplainRow>* rows) {
  if (depth > kDeepestJoin) return kInvalidExpression;
  const size_t first_row = rows->size();
  const size_t first_derived = walk.derived.size();
  if (const int32_t code = ReadPlannedBlock(evaluator, block, tables, walk, rows); code != kOk) return code;
  for (size_t r = first_row; r < rows->size(); ++r) {
    (*rows)[r].id = id;
    (*rows)[r].select_type = select_type;
  }
  const size_t last_derived = walk.derived.size();
  for (size_t d = first_derived; d < last_derived; ++d) {
    const ExplainWalk::Derived derived = walk.derived[d];
    const size_t derived_row = rows->size();
    // A derived table over a set operation lists each of its blocks.
    if (const int32_t code = ReadChainRows(evaluator, derived.block, tables, derived.id, "DERIVED", "UNION",
                                           depth + 1, walk, rows);
        code != kOk) {
      return code;
    }
    if (derived_row < rows->size()) (*rows)[derived.row].rows = (*rows)[derived_row].rows;
  }
  const uint8_t* place = evaluator.At(block, sizeof(QueryBlock));
  if (place == nullptr) return kInvalidExpression;
  std::vector<uint32_t> subqueries;
  if (const int32_t code = CollectSubqueryBlocks(evaluator, LoadRecord<QueryBlock>(place), &subqueries);
      code != kOk) {
    return code;
  }
  ExplainTables inner = tables;
  inner.outer_table_refs.push_back(LoadRecord<QueryBlock>(place).first_table_ref);
  for (const uint32_t subquery : subqueries) {
    // Run again for each row of the query around it, or once.
    const bool dependent = ChainReadsOuterColumns(evaluator, subquery);
    if (const int32_t code = ReadChainRows(evaluator, subquery, inner, ++walk.last_id,
                                           dependent ? "DEPENDENT SUBQUERY" : "SUBQUERY",
                                           dependent ? "DEPENDENT UNION" : "UNION", depth + 1, walk, rows);
        code != kOk) {
      return code;
    }
  }
  return kOk;
}

int32_t ReadChainRows(const ExprEvaluator& evaluator, uint32_t first, const ExplainTables& tables, int32_t id,
                      const char* first_type, const char* later_type, int depth, ExplainWalk& walk,
                      std::vector<ExplainRow>* rows) {
  std::string merged = "<union";
  bool distinct = false;
  uint32_t part = first;
  for (int n = 0; part != 0; ++n) {
    const uint8_t* place = evaluator.At(part, sizeof(QueryBlock));
    if (place == nullptr || n > kMostChainBlocks) return kInvalidExpression;
    const auto query = LoadRecord<QueryBlock>(place);
    const int32_t part_id = n == 0 ? id : ++walk.last_id;
    if (const int32_t code =
            ReadBlockRows(evaluator, part, tables, part_id, n == 0 ? first_type : later_type, depth, walk, rows);
        code != kOk) {
      return code;
    }
    merged += (n == 0 ? "" : ",") + std::to_string(part_id);
    const uint8_t* link = query.set_link != 0 ? evaluator.At(query.set_link, sizeof(SetOperationLink)) : nullptr;
    if (query.set_link != 0 && link == nullptr) return kInvalidExpression;
    if (link != nullptr && link[offsetof(SetOperationLink, op)] != kSetOpUnionAll) distinct = true;
    part = link != nullptr ? LoadRecord<SetOperationLink>(link).right : 0;
  }
  if (distinct) {
    // Operands' rows gathered in a temporary table that drops duplicates.
    ExplainRow& row = rows->emplace_back();
    row.id = kNoExplainId;
    row.select_type = "UNION RESULT";
    row.table = merged + ">";
    row.type = "ALL";
    row.rows = kNoExplainRows;
    row.extra = kGathered;
  }
  return kOk;
}

}  // namespace

int32_t ReadExplainRows(const ExprEvaluator& evaluator, uint32_t block, const ExplainTables& tables,
                        std::vector<ExplainRow>* rows) {
  ExplainWalk walk;
  if (const int32_t code = ReadChainRows(evaluator, block, tables, 1, "SIMPLE", "UNION", 0, walk, rows);
      code != kOk) {
    return code;
  }
  // A statement of more than one block calls its own PRIMARY.
  if (walk.last_id > 1) {
    for (ExplainRow& row : *rows) {
      if (row.id == 1) row.select_type = "PRIMARY";
    }
  }
  return kOk;
}

namespace {

int32_t ReadPlannedBlock(const ExprEvaluator& evaluator, uint32_t block, const ExplainTables& tables,
                         ExplainWalk& walk, std::vector<ExplainRow>* rows) {
  const uint8_t* place = evaluator.At(block, sizeof(QueryBlock));
  if (place == nullptr) return kInvalidExpression;
  const auto query = LoadRecord<QueryBlock>(place);
  if (query.first_table_ref == 0) {
    ExplainRow& row = rows->emplace_back();
    row.extra = "No tables used";
    return kOk;
  }
  const uint8_t* head = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head == nullptr) return kExecutionPlanDoesNotExist;
  ExplainTables named = tables;
  named.first_table_ref = query.first_table_ref;
  named.single_table = query.from_count == 1;
  if (query.clauses != 0) {
    const uint8_t* clauses = evaluator.At(query.clauses, sizeof(BlockClauses));
    if (clauses == nullptr) return kInvalidExpression;
    named.where_root = LoadRecord<BlockClauses>(clauses).where;
    named.block_where = named.where_root != 0;
  }
  const auto plan_head = LoadRecord<JoinPlanHead>(head);
  if (OptimizedAway(evaluator, query, named, plan_head)) {
    ExplainRow& row = rows->emplace_back();
    row.extra = kOptimizedAway;
    return kOk;
  }
  // A WHERE no row can meet: MySQL finds so while planning, by the MIN or
  // MAX read from the index when the index's columns decide the WHERE,
  // else by the range it finds empty.
  if (ChainReadsNoRow(evaluator, plan_head.first_step)) {
    ExplainRow& row = rows->emplace_back();
    row.extra = OptimizedAway(evaluator, query, named, plan_head, 2) ? kNoMatchingBoundaryRow : kImpossibleWhere;
    return kOk;
  }
  const size_t first_row = rows->size();
  if (const int32_t code = ReadSteps(evaluator, plan_head.first_step, named, 0, walk, rows); code != kOk) {
    return code;
  }
  if (rows->size() == first_row + 1) DescribeCountedTable(evaluator, query, named, plan_head, rows->back());
  if (rows->size() > first_row) {
    if (const char* sort = SortOf(evaluator, query, named, plan_head, (*rows)[first_row]); sort != nullptr) {
      AddExtra((*rows)[first_row], sort);
    }
  }
  return kOk;
}

}  // namespace

}  // namespace trelun
