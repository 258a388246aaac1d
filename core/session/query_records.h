#pragma once
// The records of a query in the statement document: the query block with
// its clauses and select list, set operations, WITH, ordering and
// grouping, CONNECT BY and graph MATCH, and the statement's table-slot
// array. Part of the document's wire format (parser, binder, executor and
// client parser): packed, every offset fixed, handles count from the head.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

// One SELECT unit between set operators (88 bytes).
struct QueryBlock {
  uint32_t into_chain;         // newest IntoTargetList, 0 none
  uint8_t aggregate;           // 1: a select item calls an aggregate at its own level
  uint8_t limit_form;          // kLimitForm*
  uint8_t block_number;        // the parser's query-block number
  uint8_t subquery_kind;       // 0 none, 1 plain, 2 ALL, 3 ANY
  uint8_t reserved8;
  uint8_t update_delete;       // parsed: 1 in the block of an UPDATE or DELETE; bound: the block's query level
  uint8_t distinct;
  uint8_t reserved11;
  int32_t limit_count;         // rows (form 3), count expression (33), page size (1)
  int32_t limit_offset;        // rows skipped (3), offset expression (33), page number (1)
  uint16_t from_count;
  uint16_t wait_seconds;       // FOR UPDATE ... WAIT n, 65535 when larger
  uint32_t select_count;       // hidden items included
  uint32_t reference_count;    // bound: column references of the block and the blocks inside it
  uint32_t first_table_ref;    // TableRef
  uint32_t first_select_item;  // SelectItem
  uint32_t clauses;            // BlockClauses
  uint32_t references;         // bound: array of reference_count operand handles, by table number
  uint32_t join_root;          // JoinNode of an explicit join tree, 0 none
  uint32_t group_by;           // OrderList
  uint32_t order_by;           // OrderList
  uint32_t set_link;           // SetOperationLink to the next operand, 0 last
  uint32_t outfile_name;       // INTO OUTFILE/DUMPFILE file-name text, 0 none
  // 1: the ORDER BY and LIMIT were written inside the parentheses of a set
  // operation's operand, so they choose that block's rows; 0 on the first
  // block of a chain: they are the whole chain's.
  uint8_t own_order_limit;
  uint8_t outfile_kind;        // kOutfile*
  uint8_t calc_found_rows;     // 1: SQL_CALC_FOUND_ROWS, the rows past the LIMIT are counted
  uint8_t reserved71;
  uint32_t export_format;      // ExportFormat of an INTO OUTFILE's options, 0: the default format
  uint8_t reserved76[12];
};
static_assert(sizeof(QueryBlock) == 88);
static_assert(offsetof(QueryBlock, aggregate) == 4);
static_assert(offsetof(QueryBlock, limit_form) == 5);
static_assert(offsetof(QueryBlock, block_number) == 6);
static_assert(offsetof(QueryBlock, subquery_kind) == 7);
static_assert(offsetof(QueryBlock, reserved8) == 8);
static_assert(offsetof(QueryBlock, update_delete) == 9);
static_assert(offsetof(QueryBlock, distinct) == 10);
static_assert(offsetof(QueryBlock, reserved11) == 11);
static_assert(offsetof(QueryBlock, limit_count) == 12);
static_assert(offsetof(QueryBlock, limit_offset) == 16);
static_assert(offsetof(QueryBlock, from_count) == 20);
static_assert(offsetof(QueryBlock, wait_seconds) == 22);
static_assert(offsetof(QueryBlock, select_count) == 24);
static_assert(offsetof(QueryBlock, reference_count) == 28);
static_assert(offsetof(QueryBlock, first_table_ref) == 32);
static_assert(offsetof(QueryBlock, first_select_item) == 36);
static_assert(offsetof(QueryBlock, clauses) == 40);
static_assert(offsetof(QueryBlock, references) == 44);
static_assert(offsetof(QueryBlock, join_root) == 48);
static_assert(offsetof(QueryBlock, group_by) == 52);
static_assert(offsetof(QueryBlock, order_by) == 56);
static_assert(offsetof(QueryBlock, set_link) == 60);
static_assert(offsetof(QueryBlock, outfile_name) == 64);
static_assert(offsetof(QueryBlock, own_order_limit) == 68);
static_assert(offsetof(QueryBlock, outfile_kind) == 69);
static_assert(offsetof(QueryBlock, calc_found_rows) == 70);
static_assert(offsetof(QueryBlock, reserved71) == 71);
static_assert(offsetof(QueryBlock, export_format) == 72);
static_assert(offsetof(QueryBlock, reserved76) == 76);

// What an INTO file holds: rows as text lines, or one row's bytes alone.
inline constexpr uint8_t kOutfileLines = 0;
inline constexpr uint8_t kOutfileDump = 2;

// INTO OUTFILE ... [CHARACTER SET cs] [FIELDS ...] [LINES ...] (28 bytes):
// every text is written out, the defaults where the statement gives none.
struct ExportFormat {
  uint32_t field_terminator;      // Text
  uint32_t line_starter;          // Text
  uint32_t line_terminator;       // Text
  uint32_t charset;               // Text: the CHARACTER SET name, 0 none
  uint16_t field_terminator_size;  // bytes, the NUL not counted
  uint16_t line_starter_size;
  uint16_t line_terminator_size;
  uint8_t flags;                  // kExport*
  uint8_t enclosure;              // with kExportEnclosed
  uint8_t escape;                 // with kExportEscaped
  uint8_t reserved25[3];
};
static_assert(sizeof(ExportFormat) == 28);
static_assert(offsetof(ExportFormat, line_starter) == 4);
static_assert(offsetof(ExportFormat, line_terminator) == 8);
static_assert(offsetof(ExportFormat, charset) == 12);
static_assert(offsetof(ExportFormat, field_terminator_size) == 16);
static_assert(offsetof(ExportFormat, line_starter_size) == 18);
static_assert(offsetof(ExportFormat, line_terminator_size) == 20);
static_assert(offsetof(ExportFormat, flags) == 22);
static_assert(offsetof(ExportFormat, enclosure) == 23);
static_assert(offsetof(ExportFormat, escape) == 24);
static_assert(offsetof(ExportFormat, reserved25) == 25);
inline constexpr uint8_t kExportEnclosed = 1;
inline constexpr uint8_t kExportOptionallyEnclosed = 2;
inline constexpr uint8_t kExportEscaped = 4;

inline constexpr uint8_t kLimitFormNone = 0;
inline constexpr uint8_t kLimitFormPaging = 1;
inline constexpr uint8_t kLimitFormConstants = 3;
inline constexpr uint8_t kLimitFormExpressions = 33;

// The clauses of a block beyond FROM and the select list (44 bytes).
struct BlockClauses {
  uint8_t match_table;        // MATCH: the graph's table number, 0 none
  uint8_t reserved1[2];
  uint8_t outer_merge;        // kOuterMerge*
  uint8_t reserved4[8];
  uint32_t match_node_count;
  uint32_t match_edge_count;
  uint32_t match_nodes;       // GraphPathNode array
  uint32_t match_edges;       // GraphPathEdge array
  uint32_t where;             // condition root
  uint32_t having;            // HavingNode
  uint32_t connect_by;        // ConnectByRecord
  uint32_t merged_columns;    // MergedColumn chain of the block's USING and NATURAL joins, 0 none
};
static_assert(sizeof(BlockClauses) == 44);
static_assert(offsetof(BlockClauses, reserved1) == 1);
static_assert(offsetof(BlockClauses, outer_merge) == 3);
static_assert(offsetof(BlockClauses, reserved4) == 4);
static_assert(offsetof(BlockClauses, match_node_count) == 12);
static_assert(offsetof(BlockClauses, match_edge_count) == 16);
static_assert(offsetof(BlockClauses, match_nodes) == 20);
static_assert(offsetof(BlockClauses, match_edges) == 24);
static_assert(offsetof(BlockClauses, where) == 28);
static_assert(offsetof(BlockClauses, having) == 32);
static_assert(offsetof(BlockClauses, connect_by) == 36);
static_assert(offsetof(BlockClauses, merged_columns) == 40);

// How the outer-join conditions of a FROM list joined the WHERE condition.
inline constexpr uint8_t kOuterMergeNone = 0;
inline constexpr uint8_t kOuterMergeAndedWithTree = 1;
inline constexpr uint8_t kOuterMergeWholeWhere = 2;

// The 12-byte node that holds a HAVING condition's root.
struct HavingNode {
  uint32_t condition;
  uint32_t reserved4[2];
};
static_assert(sizeof(HavingNode) == 12);
static_assert(offsetof(HavingNode, reserved4) == 4);

// One select item (28 bytes), chained in list order.
struct SelectItem {
  uint8_t expression_class;
  uint8_t marker;        // 254 when the class is 9
  uint8_t hidden;        // 1: added by GROUP BY or ORDER BY
  uint8_t text_size;     // display text with its NUL, at most 127
  uint8_t alias_size;    // alias with its NUL, 0 none
  uint8_t reserved5[7];
  uint32_t text;
  uint32_t alias;
  uint32_t expression;   // ExprNode root
  uint32_t next;
};
static_assert(sizeof(SelectItem) == 28);
static_assert(offsetof(SelectItem, marker) == 1);
static_assert(offsetof(SelectItem, hidden) == 2);
static_assert(offsetof(SelectItem, text_size) == 3);
static_assert(offsetof(SelectItem, alias_size) == 4);
static_assert(offsetof(SelectItem, reserved5) == 5);
static_assert(offsetof(SelectItem, text) == 12);
static_assert(offsetof(SelectItem, alias) == 16);
static_assert(offsetof(SelectItem, expression) == 20);
static_assert(offsetof(SelectItem, next) == 24);

inline constexpr uint8_t kSelectItemMarker = 254;
// Room of a display text with its NUL.
inline constexpr uint32_t kSelectTextRoom = 127;

// One INTO variable list of a block (12 bytes).
struct IntoTargetList {
  uint8_t kind;         // kIntoVariables
  uint8_t reserved1[3];
  uint32_t first;       // IntoTargetCell
  uint32_t previous;    // the block's chain before this list
};
static_assert(sizeof(IntoTargetList) == 12);
static_assert(offsetof(IntoTargetList, reserved1) == 1);
static_assert(offsetof(IntoTargetList, first) == 4);
static_assert(offsetof(IntoTargetList, previous) == 8);
inline constexpr uint8_t kIntoVariables = 2;

// One INTO target: a 28-byte value cell used as a list entry.
struct IntoTargetCell {
  uint8_t reserved0[20];
  uint32_t expression;  // a lone variable operand
  uint32_t next;
};
static_assert(sizeof(IntoTargetCell) == 28);
static_assert(offsetof(IntoTargetCell, expression) == 20);
static_assert(offsetof(IntoTargetCell, next) == 24);

// The link from one operand of a set operation to the next (8 bytes).
struct SetOperationLink {
  uint8_t op;           // kSetOp*
  uint8_t reserved1[3];
  uint32_t right;       // QueryBlock
};
static_assert(sizeof(SetOperationLink) == 8);
static_assert(offsetof(SetOperationLink, reserved1) == 1);
static_assert(offsetof(SetOperationLink, right) == 4);

inline constexpr uint8_t kSetOpUnion = 1;
inline constexpr uint8_t kSetOpUnionAll = 2;
inline constexpr uint8_t kSetOpIntersect = 3;
inline constexpr uint8_t kSetOpExcept = 4;  // MINUS too
inline constexpr uint8_t kSetOpIntersectAll = 5;
inline constexpr uint8_t kSetOpExceptAll = 6;

// One entry of the statement's table-slot array (20 bytes). The document
// carries no server address: the binder keeps its object pointers outside.
struct StatementTableSlot {
  uint32_t object_id;
  uint8_t object_kind;
  uint8_t table_number;  // 1-based
  uint8_t block_number;
  uint8_t reserved7;
  uint64_t reserved8;    // written 0
  uint32_t reserved16;
};
static_assert(sizeof(StatementTableSlot) == 20);
static_assert(offsetof(StatementTableSlot, object_kind) == 4);
static_assert(offsetof(StatementTableSlot, table_number) == 5);
static_assert(offsetof(StatementTableSlot, block_number) == 6);
static_assert(offsetof(StatementTableSlot, reserved7) == 7);
static_assert(offsetof(StatementTableSlot, reserved8) == 8);
static_assert(offsetof(StatementTableSlot, reserved16) == 16);

// A statement option in the head's option chain (12 bytes).
struct StatementOptionNode {
  uint8_t kind;          // kOptionWith
  uint8_t reserved1[3];
  uint32_t data;         // WithList
  uint32_t next;         // the older node
};
static_assert(sizeof(StatementOptionNode) == 12);
static_assert(offsetof(StatementOptionNode, reserved1) == 1);
static_assert(offsetof(StatementOptionNode, data) == 4);
static_assert(offsetof(StatementOptionNode, next) == 8);
inline constexpr uint8_t kOptionWith = 3;

// One WITH clause (12 bytes).
struct WithList {
  uint32_t count;
  uint32_t newest;  // CteItem
  uint32_t first;   // CteItem
};
static_assert(sizeof(WithList) == 12);
static_assert(offsetof(WithList, newest) == 4);
static_assert(offsetof(WithList, first) == 8);

// One common table expression (48 bytes).
struct CteItem {
  char name[32];
  uint8_t table_number;  // the name's table slot (a reference to a WITH query)
  uint8_t recursive_op;  // recursive items: kSetOpUnion or kSetOpUnionAll between anchor and recursive part
  uint8_t reserved34[2];
  uint32_t anchor;       // first QueryBlock of the body (of the anchor part)
  uint32_t recursive;    // first QueryBlock of the recursive part, 0 none
  uint32_t previous;     // the older CteItem
};
static_assert(sizeof(CteItem) == 48);
static_assert(offsetof(CteItem, table_number) == 32);
static_assert(offsetof(CteItem, recursive_op) == 33);
static_assert(offsetof(CteItem, reserved34) == 34);
static_assert(offsetof(CteItem, anchor) == 36);
static_assert(offsetof(CteItem, recursive) == 40);
static_assert(offsetof(CteItem, previous) == 44);

// The head of an ORDER BY or GROUP BY list (8 bytes).
struct OrderList {
  uint8_t count;
  uint8_t rollup;    // GROUP BY ... WITH ROLLUP: 1, super-aggregate rows follow the groups
  uint8_t covered;   // ORDER BY: 1 when the grouping order gives it
  uint8_t reserved3;
  uint32_t entries;  // OrderItem array
};
static_assert(sizeof(OrderList) == 8);
static_assert(offsetof(OrderList, rollup) == 1);
static_assert(offsetof(OrderList, covered) == 2);
static_assert(offsetof(OrderList, reserved3) == 3);
static_assert(offsetof(OrderList, entries) == 4);
inline constexpr uint32_t kMaxOrderItems = 255;

// One ORDER BY or GROUP BY entry (8 bytes).
struct OrderItem {
  uint8_t reserved0;
  uint8_t direction;     // ORDER BY: kOrderAscending or kOrderDescending; GROUP BY 0
  uint16_t position;     // 1-based select-list position as written, 0 none
  uint32_t select_item;  // SelectItem, 0 for a position
};
static_assert(sizeof(OrderItem) == 8);
static_assert(offsetof(OrderItem, direction) == 1);
static_assert(offsetof(OrderItem, position) == 2);
static_assert(offsetof(OrderItem, select_item) == 4);
inline constexpr uint8_t kOrderAscending = 1;
inline constexpr uint8_t kOrderDescending = 2;

// START WITH ... CONNECT BY (92 bytes).
struct ConnectByRecord {
  uint8_t reserved0;
  uint8_t levels;        // 1 to 254; 255 when not given or 0
  uint8_t child_column;  // bound: the child column's number
  uint8_t parent_column; // bound: the PRIOR column's number
  uint8_t child_table;   // table number qualifying the child column, 0 none (bound: its table)
  uint8_t parent_table;  // the same for the PRIOR column
  uint8_t object_kind;   // bound: the kind of their table
  uint8_t reserved7;
  char child[32];
  char parent[32];
  uint32_t start_with;   // StartWithRecord
  uint32_t extra;        // condition root after AND, 0 none
  int32_t object_id;     // bound: the object of their table
  uint8_t reserved84[8];
};
static_assert(sizeof(ConnectByRecord) == 92);
static_assert(offsetof(ConnectByRecord, levels) == 1);
static_assert(offsetof(ConnectByRecord, child_column) == 2);
static_assert(offsetof(ConnectByRecord, parent_column) == 3);
static_assert(offsetof(ConnectByRecord, child_table) == 4);
static_assert(offsetof(ConnectByRecord, parent_table) == 5);
static_assert(offsetof(ConnectByRecord, object_kind) == 6);
static_assert(offsetof(ConnectByRecord, reserved7) == 7);
static_assert(offsetof(ConnectByRecord, child) == 8);
static_assert(offsetof(ConnectByRecord, parent) == 40);
static_assert(offsetof(ConnectByRecord, start_with) == 72);
static_assert(offsetof(ConnectByRecord, extra) == 76);
static_assert(offsetof(ConnectByRecord, object_id) == 80);
static_assert(offsetof(ConnectByRecord, reserved84) == 84);
inline constexpr uint8_t kLevelsUnbounded = 255;

struct StartWithRecord {
  uint32_t condition;
  uint32_t reserved4;
};
static_assert(sizeof(StartWithRecord) == 8);
static_assert(offsetof(StartWithRecord, reserved4) == 4);

// A node of a MATCH path pattern (16 bytes each, in an array).
struct GraphPathNode {
  uint32_t condition;  // 0 for NULL
  uint8_t reserved4[12];
};
static_assert(sizeof(GraphPathNode) == 16);
static_assert(offsetof(GraphPathNode, reserved4) == 4);

// An edge of a MATCH path pattern (28 bytes each, in an array).
struct GraphPathEdge {
  uint8_t direction;   // kEdge*
  uint8_t reserved1[3];
  int32_t lowest_level;
  int32_t highest_level;
  uint32_t condition;  // 0 none
  uint8_t reserved16[12];
};
static_assert(sizeof(GraphPathEdge) == 28);
static_assert(offsetof(GraphPathEdge, reserved1) == 1);
static_assert(offsetof(GraphPathEdge, lowest_level) == 4);
static_assert(offsetof(GraphPathEdge, highest_level) == 8);
static_assert(offsetof(GraphPathEdge, condition) == 12);
static_assert(offsetof(GraphPathEdge, reserved16) == 16);
inline constexpr uint8_t kEdgeBothWays = 0;
inline constexpr uint8_t kEdgeForward = 1;
inline constexpr uint8_t kEdgeBackward = 2;

#pragma pack(pop)

}  // namespace trelun
