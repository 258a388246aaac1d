#pragma once
// CExecutePlanManager, the statement binder: before a parsed statement
// runs it decides whether the session's user may run it, rebuilds the
// statement's table list from the names the statement writes, binds every
// FROM item to a catalogue object and expands the select lists. One manager
// binds one statement on the stack of the thread that runs it; the records
// it writes live in the statement document.
//
// Nothing a document says is taken as a fact: the slot array, its state
// and the object ids a document carries are rebuilt from names, every
// handle is bounds-checked (DocumentView), and object pointers live in the
// manager's own array, never in the document.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lists/append_list.h"
#include "core/lists/item_stack.h"
#include "core/session/binder_records.h"
#include "core/session/ddl_records.h"
#include "core/session/foreign_key_records.h"
#include "core/session/grant_records.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/binder/binder_session.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/binder/kept_binding.h"
#include "server/sql/binder/predicate_order.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/execute_context.h"

namespace trelun {

struct InsertRowRecords;
struct UpdateStatementRecord;
struct ColumnReference;
struct FieldInfo;
struct ObjectInfo;
class ChainKeyNames;

// Slots of statements other than queries: every table number a DML
// statement may use.
inline constexpr uint32_t kStatementTableSlots = 32;
// Table numbers are one byte: at most this many slots.
inline constexpr uint32_t kMaxTableSlots = 255;
// Operand kind of a value the binder stored in the document (a folded
// constant): a one-cell value list.
inline constexpr uint8_t kOperandIsStoredValue = 8;
// Query blocks nest at most this deep while they are bound.
inline constexpr uint32_t kMaxBindLevels = 64;
// No list or chain of a parse (FROM items, select items, blocks of a set
// operation) is longer: a longer one is damaged or a loop.
inline constexpr uint32_t kMaxChainLength = 4096;
// The longest column name a statement may write (its size with the NUL
// fits a byte).
inline constexpr uint32_t kMaxColumnNameBytes = 254;

// The column of `table` named `name` (letter case ignored), 0 when none.
uint8_t ColumnNamed(const ObjectInfo& table, const char* name);

// A new table's column with the attributes of an existing column's
// definition (its number left 0).
ColumnDefinition ColumnFromDefinition(const TableFieldInfo& from);

// A value computed at bind time that may stand for its expression: not
// NULL (a row computes it as written), no marker of a missing row or of an
// aggregate still to be computed.
bool IsFoldedValue(ValueType type);
// Whether a value computed at bind time may be converted to the column's
// type then, losing nothing the store checks or reads (a number's digits
// for a date column, a text's rounding for an integer one); otherwise the
// store converts it, as it converts a literal.
bool FoldsWithoutLoss(const ValueCell& value, ValueType target, const TableFieldInfo* definition);

class CExecutePlanManager {
 public:
  CExecutePlanManager();
  ~CExecutePlanManager() = default;
  CExecutePlanManager(const CExecutePlanManager&) = delete;
  CExecutePlanManager& operator=(const CExecutePlanManager&) = delete;

  // Attaches the statement of `context` (its head at offset 0 of `arena`)
  // and who runs it. The context receives the manager, the slot objects
  // and the read-table list.
  void SetSession(CExecuteContext& context, CServiceBson& arena, const BinderSession& session,
                  const BinderServices& services);
  // Internal statements switch the rights checks off.
  void SetCheckRights(bool on) { check_rights_ = on; }

  // Binds the attached statement: rights, table list, WITH pre-pass, the
  // statement's class. Statement classes whose binders are not built yet
  // answer kUnderDevelopment after the checks that apply to them.
  [[nodiscard]] int32_t BuildExecutePlan();
  // Whether the plan just built may serve later executions of its
  // statement with other values of the same types: a query or row change
  // (INSERT, REPLACE, UPDATE, DELETE) that calls no function, reads no
  // variable or sub-query, takes no statement lock and computes no default
  // or ON UPDATE value while it is bound (its frozen values' reads are
  // counted apart).
  bool Keepable() const { return keepable_; }
  // What binding left outside the document, to be given back with a copy
  // of the bound document (kept_binding.h); Adopt follows SetSession.
  void Keep(KeptBinding& kept) const;
  void Adopt(const KeptBinding& kept);

  // ---- Table list ----
  // Rebuilds the statement's TableSlot array from scratch (classes 1-4, 6,
  // 7 and 33; others have none): highest table number + 1 slots for
  // queries, 32 for the others.
  [[nodiscard]] int32_t PrepareTableList();
  // The highest table number of the UNION chain from `block`, nested FROM
  // sub-queries included (their own numbers are not counted).
  [[nodiscard]] int32_t FindHighestTableNumber(uint32_t block, uint32_t depth = 0);
  // The same for the sub-queries inside the block's expressions and
  // conditions (subquery_tables.cpp).
  [[nodiscard]] int32_t FindSubqueryTables(uint32_t block, uint32_t depth);
  // The read-table list of a bound query, SERIALIZABLE locks taken.
  [[nodiscard]] int32_t BuildReadTableList();

  // ---- Rights ----
  // The statement-level check; sets the per-table check and privileges.
  [[nodiscard]] int32_t CheckStatementRights();
  // A table of `database`: kOk, else kTableAccessDenied with the message.
  // `column` receives the column of a grant that covers one column only.
  [[nodiscard]] int32_t CheckTableRight(const ObjectInfo& table, uint32_t bits, uint8_t* column);
  // One column of a table. kOk or kColumnAccessDenied.
  [[nodiscard]] int32_t CheckColumnRight(const ObjectInfo& table, uint32_t bits, uint8_t column);
  // A column the statement writes (an INSERT cell, a SET item): `bit` on
  // the table, or on that column when the table's right is held on some
  // columns only. kOk, kTableAccessDenied or kColumnAccessDenied.
  [[nodiscard]] int32_t CheckColumnWrite(const ObjectInfo& table, uint32_t bit, uint8_t column);
  // Columns of the table in `table_number`'s slot are read one by one
  // under the SELECT right: it is not held on the whole table.
  bool ReadByColumn(uint8_t table_number) const {
    return per_table_check_ && table_number < read_by_column_.size() && read_by_column_[table_number];
  }
  // EXECUTE on a stored routine of `database`, before CALL runs it or a
  // stored function is invoked. kOk or kTableAccessDenied.
  [[nodiscard]] int32_t CheckExecuteAuthority(uint8_t database, int32_t routine_id);
  // GRANT and REVOKE: GRANT OPTION and every privilege granted, on the
  // object the grant names. kOk, kPrivilegeNeeded, kDatabaseRightRefused or
  // kTableAccessDenied.
  [[nodiscard]] int32_t CheckGrantRights(const GrantSpec& grant);

  // ---- Table binding and scopes ----
  [[nodiscard]] int32_t BindQueryBlock(uint32_t block);
  [[nodiscard]] int32_t BindFromList(uint32_t block);
  // Fills the slot of `table_number` once (a second registration of a
  // number changes nothing).
  [[nodiscard]] int32_t RegisterTableSlot(ObjectInfo* object, int32_t object_id, uint8_t table_number, uint8_t kind,
                                          uint32_t select_list);
  // A named table's slot, its TableRef at `item` kept for its alias.
  [[nodiscard]] int32_t RegisterNamedSlot(ObjectInfo* object, uint32_t item, uint8_t table_number, uint8_t kind);
  // The object bound to a table number, null when none.
  ObjectInfo* SlotObject(uint8_t table_number) const;
  // The alias the statement's text gives a named table's slot, null when
  // it gives none (or the slot is no named table).
  const char* SlotAlias(uint8_t table_number) const;
  // The target table of a single-table statement (TableRef form); it
  // becomes the context's main object.
  [[nodiscard]] int32_t BindStatementTable(uint32_t target, ObjectInfo** object);
  // The first query block of the WITH entry a reference names, 0 when none.
  uint32_t FindCteQueryBlock(const TableRef& ref) const;
  // The query level of the innermost scope whose FROM list holds the table
  // number, 0 when none does.
  uint32_t ResolveTableNumber(uint8_t table_number) const;
  // The first FROM item of the scope `k` places below the innermost, 0
  // when none.
  uint32_t ScopeFirstItem(int32_t k) const;
  // True when a USING or NATURAL join of `block` hides table `table_number`'s
  // column `name` behind the other side's (an unqualified name and a star
  // mean the kept side's).
  bool HiddenByJoin(uint32_t block, uint8_t table_number, const char* name) const;
  uint32_t ScopeBlock(int32_t k) const;

  // ---- Select lists ----
  [[nodiscard]] int32_t BindSelectList(uint32_t block);

  // ---- Expressions (column_binding.cpp) ----
  // Binds every name of the expression tree at `root` and writes every
  // node's result type; `type` receives the root's. kOk or a code: 554 an
  // unknown name, 1534 a name two tables of one scope have, 557 ROWNUM
  // under an operator, 1533 a damaged tree.
  [[nodiscard]] int32_t BindExpression(uint32_t root, ValueType& type);
  [[nodiscard]] int32_t BindExpression(uint32_t root) {
    ValueType type = ValueType::None;
    return BindExpression(root, type);
  }

  // Reads every variable and parameter the statement's expressions name
  // once, through the services' values, and keeps the value in the
  // operand, unless the statement assigns a variable (:=), whose readers
  // then see each row's value (frozen_variables.cpp). Statements other
  // than queries call it once their expressions are bound.
  [[nodiscard]] int32_t FreezeVariables();

  // ---- Conditions (condition_binding.cpp) ----
  // Binds, folds and orders the condition tree at `root`. ROWNUM bounds
  // are taken only where `rownum_bounds` allows (the AND level of a
  // block's WHERE); elsewhere a ROWNUM comparison is 565.
  // Binds and folds the condition, then orders the predicates of the AND
  // chain from `order_root` (the whole condition by default, 0 none).
  static constexpr uint32_t kOrderWholeCondition = UINT32_MAX;
  [[nodiscard]] int32_t BindCondition(uint32_t root, bool rownum_bounds,
                                      uint32_t order_root = kOrderWholeCondition);
  // The row limit the ROWNUM bounds of the block being bound set, -1 none.
  int64_t forced_row_limit() const { return forced_row_limit_; }

  // ---- Query blocks (query_block_binding.cpp) ----
  [[nodiscard]] int32_t BindUnionChain(uint32_t block);
  // Whether the bound block at `block` names a column of a block outside
  // it (block_references.cpp). kOk; 1509 for a reference never bound.
  [[nodiscard]] int32_t IsCorrelatedBlock(uint32_t block, bool& correlated) const;

  // ---- Writes (insert_binding.cpp, update_delete_binding.cpp) ----
  // INSERT and REPLACE: every row record bound in order, the target's
  // index list appended to the first.
  [[nodiscard]] int32_t BindInsert(bool replace);
  [[nodiscard]] int32_t BindUpdate();
  [[nodiscard]] int32_t BindDelete();
  // CREATE (create_binding.cpp): CREATE TABLE's database, LIKE source,
  // foreign-key keys and primary-key columns.
  [[nodiscard]] int32_t BindCreate();
  // ALTER and its kin (administration_binding.cpp): ALTER SYSTEM's files
  // and parameters.
  [[nodiscard]] int32_t BindAdministration();

  // ---- Assigned values (assigned_value_folding.cpp) ----
  // The value of the assignment at `item` (a BoundAssignment with its
  // column bound) computed once when it is a constant, converted to the
  // column's type; a value that cannot be computed now, or fails to
  // convert, is left for each row.
  [[nodiscard]] int32_t FoldAssignedValue(const ObjectInfo& table, uint32_t item);
  // The same for the JSON document column or a JSON column. For the whole
  // document (the extra column) a constant must be a text, bytes or NULL
  // (else kInvalidJsonText); a JSON column's value is refused, if it must
  // be, where its stored form is made.
  [[nodiscard]] int32_t FoldJsonValue(uint32_t item, bool whole_document);

  // ---- What binding left ----
  const DocumentView& view() const { return view_; }
  uint32_t query_level() const { return query_level_; }
  // The query block being bound (the innermost scope), 0 outside blocks.
  uint32_t current_block() const {
    const auto* top = static_cast<const uint32_t*>(scopes_.Top());
    return top != nullptr ? *top : 0;
  }
  uint32_t highest_table_number() const { return highest_table_number_; }
  uint32_t table_slots() const { return slots_; }
  uint32_t slot_count() const { return slot_count_; }
  bool per_table_check() const { return per_table_check_; }
  uint32_t per_table_privileges() const { return per_table_bits_; }
  const CUIntList& top_level_references() const { return top_references_; }
  const BinderSession& session() const { return session_; }
  const char* message() const { return message_.data(); }

 private:
  // Rights helpers (statement_rights.cpp).
  bool RightsOff() const { return !check_rights_ || session_.system_session; }
  // The rights of a table registered for the statement (see slot_use_);
  // `column` receives the column of a grant that covers one column only.
  [[nodiscard]] int32_t CheckSlotRights(const ObjectInfo& table, uint8_t table_number, uint8_t& column);
  // SELECT held on the whole table, not on some of its columns only.
  bool ReadsWholeTable(const ObjectInfo& table) const;
  // A joined UPDATE's tables that no SET item assigns are read only.
  [[nodiscard]] int32_t CheckTablesOnlyRead(const ObjectInfo* const* targets, uint32_t count, uint32_t assignments);
  [[nodiscard]] int32_t CheckCreateViewRights(uint32_t definition);
  // 1142 naming the right and the table.
  [[nodiscard]] int32_t RefuseTableRight(uint32_t bit, const ObjectInfo& table);
  [[nodiscard]] int32_t RefuseTableRight(uint32_t bit, std::string_view table_name);
  // A DDL right on the table `schema`.`name` (schema empty or null: the
  // statement's database), held at any level that reaches it.
  [[nodiscard]] int32_t CheckNamedTableRight(const char* schema, const char* name, uint32_t bits);
  // CREATE TABLE ... LIKE reads the whole definition of its source.
  [[nodiscard]] int32_t CheckDefinitionRead(const ObjectInfo& source);
  [[nodiscard]] int32_t RequireRight(uint32_t bits);
  [[nodiscard]] int32_t RequireGlobal(uint32_t bits);
  [[nodiscard]] int32_t CheckDatabaseRight(uint8_t database, uint32_t bits);
  [[nodiscard]] int32_t CheckAdministrationRights(uint32_t record);
  [[nodiscard]] int32_t CheckSetRights(uint32_t first_value);
  [[nodiscard]] int32_t CheckSetPasswordRights(uint32_t detail);
  [[nodiscard]] int32_t CheckCreateRights(uint32_t record);
  [[nodiscard]] int32_t CheckDropRights(uint32_t record);
  [[nodiscard]] int32_t CheckRenameRights(uint32_t first_action);
  [[nodiscard]] int32_t CheckQueryFileRights();
  uint8_t DatabaseNamed(const char* name) const;
  // Writes the refusal's text (also into the context's message text) and
  // returns `code`.
  int32_t Refuse(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Table binding (table_binding.cpp).
  [[nodiscard]] int32_t BindFromItem(uint32_t item, TableRef& ref);
  [[nodiscard]] int32_t BindNamedTable(uint32_t item, TableRef& ref);
  [[nodiscard]] int32_t BindDerivedTable(uint32_t item, TableRef& ref);
  // A view's query in a FROM list: bound, its failures the view's (1356),
  // its visible items named as the view's stored columns.
  [[nodiscard]] int32_t BindViewQuery(const TableRef& ref);
  // The columns a view reference stored when the view was made: `stored`
  // names at `names`; under a column list (`listed`) the names its items
  // gave then at `item_names` (0 when not kept).
  struct ViewColumnNames {
    uint32_t names = 0;
    uint32_t stored = 0;
    bool listed = false;
    uint32_t item_names = 0;
  };
  bool LoadViewColumnNames(uint32_t usage, ViewColumnNames& columns) const;
  // The stored name the visible item at `item` takes as the view's column
  // `named` (0-based), 0 when the item stays out of the view.
  uint32_t ViewItemName(const ViewColumnNames& columns, uint32_t item, uint32_t named) const;
  [[nodiscard]] int32_t NameViewColumns(uint32_t block, const ViewColumnNames& columns, const char* view);
  [[nodiscard]] bool ItemIsStoredColumn(uint32_t item, const char* stored) const;
  // The column name an item of one column operand was written with, else null.
  const char* WrittenColumnName(uint32_t expression) const;
  // 1288 for a view named as the target of a write; 1356 for one a read
  // found by name, not read in its place.
  int32_t RefuseViewWrite(const ObjectInfo& view);
  // 1093 for a table the statement writes that a sub-query reads directly,
  // 1443 through views merged into a sub-query.
  [[nodiscard]] int32_t RefuseTargetRead(const ObjectInfo& table);
  // A joined UPDATE writes only the tables its SET list assigns, known once
  // the list is bound: 1093 for a sub-query that read one of them directly.
  [[nodiscard]] int32_t RefuseAssignedTargetsRead(uint32_t assignments);
  [[nodiscard]] int32_t BindCteReference(uint32_t item, TableRef& ref);
  [[nodiscard]] int32_t FindTableByName(const TableRef& ref, ObjectInfo** object);
  // The table `name` of the database `schema` names, or of the statement's
  // database when `schema` is null or empty. kOk, or the refusal.
  [[nodiscard]] int32_t FindNamedTable(const char* schema, const char* name, ObjectInfo** object);
  // Index statements (index_binding.cpp). ALTER TABLE ADD INDEX and
  // CREATE INDEX: every add-index action of the chain from `first_action`,
  // then one action; DROP INDEX: its detail record.
  [[nodiscard]] int32_t BindKeyClauses(uint32_t at, ObjectNameRecord& record);
  [[nodiscard]] bool AddsPrimaryKeyOverNullColumns(uint32_t first_action);
  [[nodiscard]] int32_t BindAddIndexes(uint32_t first_action);
  [[nodiscard]] int32_t BindAddIndex(uint32_t action, ChainKeyNames& names);
  [[nodiscard]] int32_t BindNamedIndexAction(uint32_t action, ChainKeyNames& names);
  [[nodiscard]] int32_t BindDropPrimaryKey(uint32_t action, ChainKeyNames& names);
  // ALTER TABLE with column clauses (alter_column_binding.cpp): each
  // clause checked against the columns the earlier clauses leave; a chain
  // that passes runs when `runnable` (column clauses alone), otherwise it
  // is refused as not built.
  [[nodiscard]] int32_t BindColumnClauses(uint32_t first_action, bool runnable);
  [[nodiscard]] int32_t LoadIndexAction(uint32_t at, AlterAction& action, IndexDefinition& index, ObjectInfo** table);
  [[nodiscard]] int32_t BindDropIndex(uint32_t detail);
  // DROP INDEX and ALTER INDEX … REBUILD: the key named on the table named,
  // or on a table of the current database; `not_found` refuses a name no
  // such key has. The key's and its table's ids go into the definition.
  [[nodiscard]] int32_t BindNamedIndex(uint32_t detail, int32_t not_found);
  [[nodiscard]] int32_t BindCommonTableExpressions();
  // The recursive part of a WITH RECURSIVE entry (recursive_cte_checks.cpp):
  // 3575 for grouping or aggregates, 1235 for DISTINCT, 3577 for the entry
  // read twice by one block, 3576 for it under an outer join.
  [[nodiscard]] int32_t CheckRecursiveBlocks(const CteItem& cte);
  // While an entry's query binds: 3577 for the entry read by any block but
  // its recursive part's own (the anchor, a sub-query, a derived table).
  [[nodiscard]] int32_t RefuseNestedRecursiveReference(const TableRef& ref);
  bool InRecursiveChain(uint32_t block) const;
  [[nodiscard]] int32_t BindSelect();
  [[nodiscard]] int32_t PushScope(uint32_t block);
  void PopScope();

  // Outer filters copied into a derived table's or view's block before it
  // is planned (derived_filters.cpp).
  struct DerivedFilterTarget {
    uint32_t outer_block = 0;
    uint32_t inner_block = 0;
    uint8_t table_number = 0;  // the derived table's, as the outer block names it
    uint32_t view_usage = 0;   // ViewReference of a view, 0 for a derived table
  };
  // Whether the rows of `inner` may be filtered by the outer WHERE of
  // `outer` before they are made (read before either is bound).
  bool TakesOuterFilters(uint32_t outer, uint32_t inner) const;
  // Run once the inner block's select list is bound.
  [[nodiscard]] int32_t CopyOuterFilters(const DerivedFilterTarget& target);
  [[nodiscard]] int32_t CopyOuterFilterNode(const DerivedFilterTarget& target, uint32_t node, uint32_t depth);
  [[nodiscard]] int32_t CopyFilterPredicate(const DerivedFilterTarget& target, uint32_t predicate, uint32_t& copy);
  [[nodiscard]] int32_t CopyFilterSide(const DerivedFilterTarget& target, uint32_t expression, bool& column,
                                       uint32_t& copy);
  [[nodiscard]] int32_t CopyColumnOperand(uint8_t table_number, const char* name, uint32_t& copy);
  // The visible item of the inner block the outer block reads as `name`.
  uint32_t DerivedItemNamed(const DerivedFilterTarget& target, const char* name) const;
  bool SelectListTakesFilters(uint32_t block) const;
  [[nodiscard]] int32_t AndIntoWhere(uint32_t block, uint32_t predicate);

  // Derived tables and views merged into the block that reads them
  // (derived_merge.cpp).
  struct MergedDerived {
    uint32_t outer_block = 0;
    uint32_t item = 0;          // the outer block's FROM item
    uint32_t inner_block = 0;
    uint8_t derived_number = 0;  // the number the outer block reads it by
    uint8_t base_number = 0;     // the number of the one table it reads
  };
  // Whether the derived table or view `ref` of `outer` may merge, read
  // before its block is bound: the block reads one table (or one such
  // derived table) with plain columns and a plain WHERE.
  bool MayMergeDerived(uint32_t outer, const TableRef& ref, uint32_t depth) const;
  // Once its block is bound: true, and the merge recorded, when every
  // visible item is a column of its one table.
  bool RecordMergedDerived(uint32_t outer, uint32_t item, const TableRef& ref);
  // The merged derived table the outer block reads as `table_number`.
  const MergedDerived* MergedDerivedNumbered(uint8_t table_number) const;
  // The base column item `position` (1-based among all items) of a merged
  // derived table reads; false when `table_number` is no merged one.
  bool MergedBaseColumn(uint8_t table_number, uint32_t position, ColumnReference& base) const;
  // After `block` is bound: each merged FROM item becomes its base table,
  // in the join tree too, and its block's WHERE is ANDed into the block's.
  [[nodiscard]] int32_t FoldMergedTables(uint32_t block);
  void RenumberJoinTree(uint32_t node, uint8_t from, uint8_t to, uint32_t depth);
  [[nodiscard]] int32_t AndConditionIntoWhere(uint32_t block, uint32_t condition);

  // Select lists (select_list.cpp).
  [[nodiscard]] int32_t ExpandStar(uint32_t block, uint32_t star, uint8_t table_number, uint32_t previous,
                                   uint32_t& last, uint32_t& made);
  [[nodiscard]] int32_t ExpandStarItem(const TableRef& ref, uint32_t& first, uint32_t& last, uint32_t& made);
  [[nodiscard]] int32_t ExpandTableStar(const ObjectInfo& table, uint8_t table_number, uint8_t kind,
                                        uint32_t& first, uint32_t& last, uint32_t& made);
  [[nodiscard]] int32_t ExpandDerivedStar(uint32_t derived_list, uint8_t table_number, uint32_t& first,
                                          uint32_t& last, uint32_t& made);
  [[nodiscard]] int32_t AppendColumnItem(const char* name, uint32_t name_size, uint8_t column, uint8_t table_number,
                                         uint8_t kind, int32_t object_id, uint8_t value_type, uint32_t& item);
  [[nodiscard]] int32_t NumberAggregates(uint32_t node, uint32_t depth, uint8_t& counter);
  // A select item whose expression is one column: the column it shows.
  void NoteShownColumn(uint32_t item);

  // Column binding and typing (column_binding.cpp).
  [[nodiscard]] int32_t BindNode(uint32_t node, uint32_t depth, ValueType& type);
  [[nodiscard]] int32_t BindCallNode(uint32_t node, uint32_t arguments, uint8_t code, uint32_t depth,
                                     ValueType& type);
  // The fraction digits the type of a DATETIME operand declares: a
  // DATETIME(n) column's n, NOW(n)'s n; 0 for any other operand.
  uint8_t DeclaredFractionDigits(uint8_t kind, uint32_t handle) const;
  // 1 + the scale of a DECIMAL column operand; 0 for any other operand.
  uint8_t DeclaredDecimal(uint8_t kind, uint32_t handle) const;
  // The stored column an operand names (null: it names none).
  const FieldInfo* OperandField(uint8_t kind, uint32_t handle) const;
  // Binds the operand of `kind` at `handle`; an alias found for a name
  // turns the operand into a node (kind and handle rewritten).
  [[nodiscard]] int32_t BindOperand(uint8_t& kind, uint32_t& handle, uint32_t depth, ValueType& type);
  [[nodiscard]] int32_t BindInList(uint32_t record, uint32_t depth);
  [[nodiscard]] int32_t BindSubquery(uint32_t block, ValueType& type);
  [[nodiscard]] int32_t BindColumn(uint32_t operand, ValueType& type, uint32_t& alias_expression);
  uint32_t FindAlias(const char* name) const;
  // HAVING reads a select item's alias before a column of the same name,
  // unless GROUP BY names that column.
  uint32_t HavingAlias(const char* name) const;
  uint32_t DerivedSelectList(const TableRef& ref) const;
  [[nodiscard]] int32_t UnknownColumn(const char* name);
  // A COLLATE on a reference to a stored text column names a collation of
  // the column's set (1253 otherwise).
  [[nodiscard]] int32_t CheckCollateOfColumn(const ObjectInfo* table, uint8_t column, uint8_t collation);

  // Column references of blocks (block_references.cpp): a bound column is
  // noted; a block's own, from `mark` on, go into its reference array.
  void NoteReference(uint32_t operand, uint8_t column);
  [[nodiscard]] int32_t RecordBlockReferences(uint32_t block, size_t mark);

  // Sub-queries inside expressions (subquery_tables.cpp).
  [[nodiscard]] int32_t FindConditionTables(uint32_t node, uint32_t depth, uint32_t nesting);
  [[nodiscard]] int32_t FindInListTables(uint32_t record, uint32_t depth, uint32_t nesting);
  [[nodiscard]] int32_t FindExpressionTables(uint32_t node, uint32_t depth, uint32_t nesting);

  // Conditions (condition_binding.cpp, predicate_folding.cpp).
  [[nodiscard]] int32_t BindConditionNode(uint32_t node, bool rownum_bounds, uint32_t depth);
  [[nodiscard]] int32_t BindPredicate(uint32_t predicate, bool rownum_bounds, bool& consumed);
  [[nodiscard]] int32_t TakeRownumBound(uint8_t code, uint32_t bound, bool mirrored);
  void LiteralTakesColumnCollation(uint32_t literal_side, uint32_t column_side);
  // The character set of the table column a call's first argument reads
  // (with `collation`, the column's own collation where it has one), 0 for
  // any other argument.
  uint8_t ArgumentColumnCharset(uint32_t arguments, bool collation = false) const;
  [[nodiscard]] int32_t OrderPredicates(uint32_t root);
  uint32_t WherePartToOrder(const BlockClauses& clauses) const;
  [[nodiscard]] int32_t CollectAndPredicates(uint32_t node, uint32_t depth, std::vector<PredicateSlot>& slots);
  uint32_t PredicateWeight(uint32_t predicate) const;
  uint32_t SideWeight(uint32_t expression) const;
  [[nodiscard]] int32_t FoldConditionNode(uint32_t node, uint32_t depth);
  [[nodiscard]] int32_t FoldPredicate(uint32_t predicate);
  [[nodiscard]] int32_t FoldExpression(uint32_t node, uint32_t depth);
  [[nodiscard]] int32_t FoldInList(uint32_t record);
  bool IsFoldable(uint32_t node, uint32_t depth) const;
  // A row constructor, also in parentheses: it has no one value to store.
  bool IsRowConstructorNode(uint32_t node, uint32_t depth) const;
  bool IsFoldableOperand(uint8_t kind, uint32_t handle, uint32_t depth) const;
  [[nodiscard]] int32_t StoreFoldedValue(uint32_t node);
  // A sub-query operand of the node at `node` (left or right side) that
  // names no outer column, run once: its value becomes a stored value.
  [[nodiscard]] int32_t RunScalarSubquery(uint32_t node, bool left_side);
  [[nodiscard]] int32_t ChainIsCorrelated(uint32_t block, bool& correlated) const;
  [[nodiscard]] int32_t StoreValue(ValueCell& value, uint32_t& stored);

  // Query blocks (query_block_binding.cpp).
  [[nodiscard]] int32_t BindBlockClauses(uint32_t block);
  [[nodiscard]] int32_t BindJoinConditions(uint32_t join, uint32_t depth);
  [[nodiscard]] int32_t BindHaving(uint32_t block, uint32_t having);
  [[nodiscard]] int32_t AddHiddenItem(uint32_t block, uint32_t expression);
  // The node a chain of single-operand nodes (parentheses, aliases) leads to.
  uint32_t Unwrapped(uint32_t node) const;
  // The sub-query a predicate tests as a set of rows (EXISTS, IN, a
  // comparison with ALL or ANY), else 0.
  uint32_t SetSubqueryOf(const ConditionPredicate& p) const;
  [[nodiscard]] int32_t BindHavingSide(uint32_t block, uint32_t expression);
  // Whether the view `ref` names merges into the block that reads it (no
  // TEMPTABLE, no grouping, DISTINCT, LIMIT, UNION or aggregate).
  bool ViewMerges(const TableRef& ref) const;
  // UPDATE, DELETE, INSERT or REPLACE by the statement's class, else null.
  const char* WriteStatementName() const;
  // The columns of `block` a correlated sub-query chain of its HAVING reads
  // are read from hidden items of the grouped row (having_outer_cells.cpp).
  [[nodiscard]] int32_t GiveOuterColumnsGroupedCells(uint32_t block, uint32_t chain);
  [[nodiscard]] int32_t GiveGroupedCell(uint32_t block, uint32_t reference);
  [[nodiscard]] int32_t BindOrderPositions(uint32_t list, uint32_t first_item, int32_t beyond);
  [[nodiscard]] int32_t BindOrderEntries(uint32_t list);
  // An ORDER BY entry the parser gave a hidden item for a plain column that
  // the list shows too (`SELECT * … ORDER BY a`) sorts by the shown item:
  // the same value, and a UNION's rows then compare by what they show.
  void OrderByShownColumns(uint32_t order_by, uint32_t first_item);
  void AlignGroupAndOrder(uint32_t group_by, uint32_t order_by);
  [[nodiscard]] int32_t BindLimit(uint32_t block);
  // Plans a bound block with a FROM list (query_block_planning.cpp).
  [[nodiscard]] int32_t PlanQueryBlock(uint32_t block);
  // A lone `?` (LIMIT ?: its value comes with the execution).
  bool IsParameterMarker(uint32_t expression) const;
  // The operand kind of an expression that is one operand, else 0.
  uint8_t LoneOperandKind(uint32_t expression) const;
  [[nodiscard]] int32_t BindHierarchyClause(uint32_t record);
  [[nodiscard]] int32_t CheckUnionColumns(uint32_t first, uint32_t other) const;
  uint32_t VisibleItemCount(uint32_t block) const;
  // INTO variables: 1854 beyond the outermost block or given twice, 1853
  // for a count other than the block's columns.
  [[nodiscard]] int32_t CheckIntoTargets(uint32_t block) const;
  [[nodiscard]] int32_t CheckFullGroupBy(uint32_t block);
  // The first column reference of the tree at `node`, outside aggregate
  // calls and sub-queries, that `grouped` does not accept; 0 when none.
  template <typename Grouped>
  uint32_t FindUngroupedColumn(uint32_t node, uint32_t depth, const Grouped& grouped) const;

  // Writes (insert_binding.cpp, added_assignments.cpp,
  // update_delete_binding.cpp).
  [[nodiscard]] int32_t BindInsertRecord(uint32_t record, ObjectInfo*& found);
  [[nodiscard]] int32_t MapInsertValues(uint32_t record, const ObjectInfo& table);
  [[nodiscard]] int32_t MapInsertSelect(uint32_t record, const ObjectInfo& table);
  // Without a column list the parser gave one cell per select item as
  // written; a `*` bound to several columns takes a cell for each.
  [[nodiscard]] int32_t AddPositionalSelectCells(uint32_t record, uint32_t visible);
  // ON DUPLICATE KEY UPDATE: the chain the row records share, bound over
  // the target as a one-table UPDATE's SET list, with ON UPDATE values.
  [[nodiscard]] int32_t BindDuplicateUpdate(const InsertRowRecords& rows, ObjectInfo& table);
  [[nodiscard]] int32_t UnlinkCell(uint32_t record, uint32_t previous, uint32_t next);
  [[nodiscard]] int32_t CellColumn(const ObjectInfo& table, bool positional, uint32_t k, const BoundAssignment& cell,
                                   uint8_t& column);
  [[nodiscard]] int32_t BindAssignedValue(const ObjectInfo& table, uint32_t item);
  // Items for the columns the list at `first` leaves without a value: the
  // auto-increment column's NULL and, with `on_update`, the ON UPDATE
  // values, else the DEFAULT values. `count` is raised per item added.
  // `table_number` other than 0 names one of several aliases of the table
  // in a joined UPDATE: only its items count, and the added ones are its.
  [[nodiscard]] int32_t AddAutoIncrementNull(const ObjectInfo& table, uint32_t& first, uint32_t& count);
  [[nodiscard]] int32_t AddDefaultValues(const ObjectInfo& table, bool on_update, uint32_t& first,
                                         uint32_t& count, uint8_t table_number = 0);
  [[nodiscard]] int32_t AppendAssignment(const ObjectInfo& table, uint8_t column, uint8_t position,
                                         uint32_t value, uint32_t& first, uint8_t table_number = 0);
  // A new expression node that holds `value` as a stored constant.
  [[nodiscard]] int32_t AppendConstantNode(const ValueCell& value, uint32_t& node);
  // The index list of `table` appended behind the one the target record
  // at `record` holds.
  [[nodiscard]] int32_t AddIndexMaintenance(const ObjectInfo& table, uint32_t record);
  // Rewrites the node at `node` into `value` stored as a constant; the
  // node's type byte becomes the value's with `retype`.
  [[nodiscard]] int32_t StoreConstant(uint32_t node, const ValueCell& value, bool retype = true);
  [[nodiscard]] int32_t RefuseRowSourceAssignments(const UpdateStatementRecord& p);
  [[nodiscard]] int32_t BindSetList(ObjectInfo* target, uint32_t record);
  [[nodiscard]] int32_t BindSetItem(ObjectInfo* target, uint32_t item);
  [[nodiscard]] int32_t CollectSetReferences(uint32_t node, uint32_t depth, std::vector<uint32_t>& found);
  [[nodiscard]] int32_t NoteSetReferences(uint32_t item, const std::vector<uint32_t>& found);
  [[nodiscard]] int32_t AppendSetReferences(uint32_t block);
  [[nodiscard]] int32_t MoveJsonAssignmentsLast(uint32_t record);
  [[nodiscard]] int32_t AddCompanionTarget(uint32_t record, const ObjectInfo& companion, uint8_t table_number);

  [[nodiscard]] int32_t AddForeignKeyIndexes(uint32_t record);
  [[nodiscard]] int32_t PushForeignKeyIndex(uint32_t record, const ForeignKeyRecord& foreign,
                                            const std::vector<uint8_t>& columns,
                                            const std::vector<ColumnDefinition>& definitions);
  [[nodiscard]] int32_t PushTableKey(CreateTableRecord& table, ObjectKeyRecord key);
  // Marks the primary key's columns NOT NULL (a DEFAULT NULL dropped);
  // 1067 for another NOT NULL column with DEFAULT NULL.
  [[nodiscard]] int32_t MarkPrimaryKeyColumns(uint32_t record);
  [[nodiscard]] bool HasNullDefault(const ColumnDefinition& column);
  // 1067 for a column whose DEFAULT its column cannot hold, as a strict
  // INSERT fits it (column_default_check.cpp).
  [[nodiscard]] int32_t CheckColumnDefaults(uint32_t record);
  [[nodiscard]] int32_t CheckColumnDefault(const ColumnDefinition& column);
  [[nodiscard]] int32_t ShowStoredDefault(const ColumnDefinition& column, const ValueCell& fitted);
  [[nodiscard]] int32_t RefuseDefault(const ColumnDefinition& column);
  [[nodiscard]] int32_t FitKeyLengths(uint32_t record);
  [[nodiscard]] int32_t InheritDatabaseCharset(uint32_t record);
  // The table's CHECK constraints: names unique, each condition refused
  // where it reads what a CHECK may not and its text written again as
  // SHOW CREATE TABLE shows it.
  [[nodiscard]] int32_t BindCheckConstraints(uint32_t record);
  [[nodiscard]] int32_t CopyTableDefinition(uint32_t record);
  // A copied column's DEFAULT and ON UPDATE values, as its CREATE TABLE
  // gave them: their texts and their compiled expressions.
  [[nodiscard]] int32_t CopyColumnDefaults(const TableFieldInfo& from, ColumnDefinition& column);
  // A copied ENUM or SET column's members.
  [[nodiscard]] int32_t CopyColumnMembers(const TableFieldInfo& from, ColumnDefinition& column);
  // CREATE TABLE ... AS SELECT (create_as_select_binding.cpp).
  [[nodiscard]] int32_t BindCreateTableAsSelect(uint32_t record);
  [[nodiscard]] int32_t DropRenamedColumns(CreateTableRecord& table, const std::vector<std::string>& headings,
                                           uint8_t& kept);
  [[nodiscard]] int32_t SelectItemColumn(const BoundSelectItem& item, const std::string& heading,
                                         ColumnDefinition& column);
  [[nodiscard]] int32_t AppendColumnDefinition(CreateTableRecord& table, const ColumnDefinition& column);
  [[nodiscard]] int32_t AppendFillingInsert(CreateTableRecord& table, uint8_t kept, size_t count);

  [[nodiscard]] int32_t BindAlterSystem(uint32_t record);
  [[nodiscard]] int32_t BindSystemFile(uint32_t record, uint8_t action);
  [[nodiscard]] int32_t BindSystemParameters(uint32_t first);
  // GRANT and REVOKE (grant_binding.cpp).
  // Binds the record, then checks the rights the bound grant needs.
  [[nodiscard]] int32_t BindGrant(uint32_t record, bool revoke);
  [[nodiscard]] int32_t BindGrantRecord(uint32_t record, bool revoke);
  [[nodiscard]] int32_t CheckGranteePasswords(uint32_t first);
  // The account statements of class 32 (the ALTER head's user group).
  [[nodiscard]] int32_t BindAccountStatement(const ObjectNameRecord& record);
  [[nodiscard]] int32_t BindOwnPassword(uint32_t detail);
  [[nodiscard]] int32_t BindOwnAccounts(uint32_t first);
  // ALTER USER USER() IDENTIFIED changes the session's own password: no
  // right needed; any other ALTER USER needs CREATE USER.
  [[nodiscard]] int32_t CheckAlterUserRights(uint32_t first);
  [[nodiscard]] int32_t BindGrantObject(GrantRecord& grant);
  [[nodiscard]] int32_t PrivilegeBit(uint32_t name, uint8_t kind, uint32_t& bit);
  [[nodiscard]] int32_t BindGrantColumns(uint32_t first, uint32_t bit, const GrantRecord& grant);
  [[nodiscard]] int32_t BindGrantedRoles(uint32_t first);

  // Head and document upkeep.
  bool LoadHead(StatementHeadRecord& head) const;
  void StoreHead(const StatementHeadRecord& head);
  void SealDocument();

  CExecuteContext* context_ = nullptr;
  CServiceBson* arena_ = nullptr;
  DocumentView view_;
  BinderSession session_{};
  BinderServices services_{};
  bool check_rights_ = true;

  bool keepable_ = false;
  bool per_table_check_ = false;
  uint32_t per_table_bits_ = 0;
  // What a table being registered is to the statement: one it reads needs
  // SELECT; one it writes needs the statement's rights (per_table_bits_).
  // Every table of a joined UPDATE is registered as a possible target: the
  // UPDATE right is checked where a SET item assigns it, SELECT on those
  // it only reads once the SET list is bound.
  enum class SlotUse : uint8_t { kRead, kWritten, kUpdated };
  SlotUse slot_use_ = SlotUse::kRead;
  // The statement checks its tables' rights (not only their visibility).
  bool table_rights_ = true;
  // kPrivilegeSelect while SELECT is not held on the whole server, else 0.
  uint32_t read_bits_ = 0;
  std::array<bool, kMaxTableSlots + 1> read_by_column_{};
  // The table-level answer of the last CheckColumnWrite, for the next
  // column of the same table and right.
  const ObjectInfo* write_checked_table_ = nullptr;
  uint32_t write_checked_bit_ = 0;
  bool write_checked_by_column_ = false;
  uint8_t statement_database_ = 0;

  uint32_t highest_table_number_ = 0;
  uint32_t slots_ = 0;
  uint32_t slot_count_ = 0;
  std::array<ObjectInfo*, kMaxTableSlots + 1> slot_objects_{};
  std::array<uint32_t, kMaxTableSlots + 1> slot_refs_{};  // the TableRef of a named table's slot

  CItemStack scopes_;
  // While an unqualified star expands: its block, whose USING and NATURAL
  // joins show each merged column once (0 otherwise).
  uint32_t star_block_ = 0;
  std::array<uint8_t, 256> scope_page_{};
  // Scopes open when a view's query began binding: its names are never
  // read in the statement around it.
  int32_t view_scope_floor_ = 0;
  // The derived table whose block is about to be bound and may take the
  // outer WHERE's filters (its inner_block 0 when none).
  DerivedFilterTarget filter_target_{};
  // Derived tables and views merged so far, and the block being bound
  // for a merge: it is planned only if the merge does not happen.
  std::vector<MergedDerived> merged_derived_;
  uint32_t merging_block_ = 0;
  // The WITH entry whose query is being bound (binding_entry_), and the
  // first block of its recursive part while that part binds (else 0).
  CteItem recursive_entry_{};
  bool binding_entry_ = false;
  uint32_t recursive_chain_ = 0;
  // The tables an UPDATE or DELETE writes, while its row query binds: a
  // sub-query may read them only through a derived table, whose rows are
  // made before the first write (1093 otherwise).
  std::vector<const ObjectInfo*> write_targets_;
  // While a joined UPDATE's row query binds: the targets sub-queries read
  // directly, checked against the SET list once it is bound (its other
  // tables are only read, and a sub-query may read those).
  bool joined_update_ = false;
  std::vector<const ObjectInfo*> targets_read_below_;
  uint32_t derived_depth_ = 0;  // derived tables and views being bound around the current block
  // Of those, the views around it that merge into their reader, each
  // inside the one before; the outermost one's name and reading level.
  uint32_t merged_view_depth_ = 0;
  uint32_t merged_view_level_ = 0;
  std::string merged_view_name_;
  uint32_t query_level_ = 0;
  uint8_t block_marker_ = 1;
  CUIntList top_references_;
  std::vector<uint32_t> references_;  // every column reference bound, in binding order
  std::vector<uint32_t> variable_operands_;  // variables and parameters bound, to freeze
  // Sub-query blocks bound: an alias that names a sub-query item meets its
  // block a second time, and a block is bound once.
  std::vector<uint32_t> bound_subqueries_;
  bool assigns_variable_ = false;            // an expression holds :=
  uint32_t read_tables_ = 0;

  // What the expression being bound belongs to.
  bool binding_condition_ = false;     // ROWNUM is typed for a bound, not a value
  bool aliases_allowed_ = false;       // a name may stand for a select item
  uint32_t alias_list_ = 0;            // first select item of the block being bound
  uint32_t having_block_ = 0;          // the block whose HAVING is being bound
  uint32_t having_level_ = UINT32_MAX;  // its query level
  int64_t forced_row_limit_ = -1;      // set by ROWNUM bounds of the block being bound

  // The column operands SET values read, distinct by table, level and
  // name: the row query's select list of a joined UPDATE.
  std::vector<uint32_t> set_references_;

  std::array<char, 256> message_{};
};

}  // namespace trelun
