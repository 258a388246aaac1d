// Printing of the query records: blocks, clauses, select items, set
// operations, WITH, ordering, CONNECT BY, MATCH, FROM lists and the
// statement's table slots.
#include <cstddef>
#include <cstring>
#include <string>

#include "core/session/binder_records.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// TableRef kind of a derived table: its name field holds the first block.
constexpr uint8_t kDerivedTable = 6;

// An array of `count` records: each queued, once the whole array was found
// to lie inside the document (a damaged count is refused, not walked).
template <typename Record>
void LinkArray(RecordPrinter& out, std::string_view name, uint32_t first, uint32_t count, std::string_view kind) {
  if (first == 0 || count == 0) return;
  const uint64_t bytes = uint64_t{sizeof(Record)} * count;
  const uint8_t* array = nullptr;
  if (bytes > UINT32_MAX || !out.Bytes(first, static_cast<uint32_t>(bytes), array)) return;
  for (uint32_t i = 0; i < count; ++i) {
    out.Link(name, first + static_cast<uint32_t>(sizeof(Record)) * i, kind);
  }
}

// An array of `count` handles of records of `kind`, each queued, once the
// whole array was found to lie inside the document.
void LinkHandleArray(RecordPrinter& out, std::string_view name, uint32_t first, uint32_t count,
                     std::string_view kind) {
  if (first == 0 || count == 0) return;
  const uint64_t bytes = uint64_t{sizeof(uint32_t)} * count;
  const uint8_t* array = nullptr;
  if (bytes > UINT32_MAX || !out.Bytes(first, static_cast<uint32_t>(bytes), array)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t handle = 0;
    std::memcpy(&handle, array + sizeof handle * i, sizeof handle);
    out.Link(name, handle, kind);
  }
}

void PrintText(RecordPrinter& out, const uint8_t*) { out.TextUntilZero("text", out.Handle()); }

void PrintQueryBlock(RecordPrinter& out, const uint8_t* record) {
  const auto b = LoadRecord<QueryBlock>(record);
  out.Field("aggregate", b.aggregate);
  out.Field("limit_form", b.limit_form);
  out.Field("block_number", b.block_number);
  out.Field("subquery_kind", b.subquery_kind);
  if (IsPlanned(b)) {
    out.Field("planned", b.reserved8);
  } else {
    out.Reserved("reserved8", &b.reserved8, 1);
  }
  out.Field("update_delete", b.update_delete);
  out.Field("distinct", b.distinct);
  out.Reserved("reserved11", &b.reserved11, 1);
  out.SignedField("limit_count", b.limit_count);
  out.SignedField("limit_offset", b.limit_offset);
  out.Field("from_count", b.from_count);
  out.Field("wait_seconds", b.wait_seconds);
  out.Field("select_count", b.select_count);
  if (b.reference_count != 0) out.Field("reference_count", b.reference_count);  // a bound block's
  out.Field("outfile_kind", b.outfile_kind);
  if (b.own_order_limit != 0) out.Field("own_order_limit", b.own_order_limit);
  if (b.calc_found_rows != 0) out.Field("calc_found_rows", b.calc_found_rows);
  out.Reserved("reserved71", &b.reserved71, 1);
  out.Reserved("reserved76", b.reserved76, sizeof b.reserved76);
  out.Link("into_chain", b.into_chain, "IntoTargetList");
  out.Link("first_table_ref", b.first_table_ref, "TableRef");
  out.Link("first_select_item", b.first_select_item, "SelectItem");
  out.Link("clauses", b.clauses, "BlockClauses");
  if (IsPlanned(b)) {
    out.Link("plan_head", b.join_root, "JoinPlanHead");
  } else {
    out.Link("join_root", b.join_root, "JoinNode");
  }
  out.Link("group_by", b.group_by, "OrderList");
  out.Link("order_by", b.order_by, "OrderList");
  out.Link("set_link", b.set_link, "SetOperationLink");
  out.Link("outfile_name", b.outfile_name, "Text");
  if (b.export_format != 0) out.Link("export_format", b.export_format, "ExportFormat");
  LinkHandleArray(out, "reference", b.references, b.reference_count, "Operand");
}

void PrintBlockClauses(RecordPrinter& out, const uint8_t* record) {
  const auto c = LoadRecord<BlockClauses>(record);
  out.Field("match_table", c.match_table);
  out.Reserved("reserved1", c.reserved1, sizeof c.reserved1);
  out.Field("outer_merge", c.outer_merge);
  out.Reserved("reserved4", c.reserved4, sizeof c.reserved4);
  out.Field("match_node_count", c.match_node_count);
  out.Field("match_edge_count", c.match_edge_count);
  if (c.merged_columns != 0) out.Link("merged_columns", c.merged_columns, "MergedColumn");
  out.Link("where", c.where, "CondNode");
  out.Link("having", c.having, "HavingNode");
  out.Link("connect_by", c.connect_by, "ConnectByRecord");
  LinkArray<GraphPathNode>(out, "match_node", c.match_nodes, c.match_node_count, "GraphPathNode");
  LinkArray<GraphPathEdge>(out, "match_edge", c.match_edges, c.match_edge_count, "GraphPathEdge");
}

void PrintHavingNode(RecordPrinter& out, const uint8_t* record) {
  const auto h = LoadRecord<HavingNode>(record);
  out.Reserved("reserved4", h.reserved4, sizeof h.reserved4);
  out.Link("condition", h.condition, "CondNode");
}

void PrintSelectItem(RecordPrinter& out, const uint8_t* record) {
  const auto s = LoadRecord<SelectItem>(record);
  out.Field("expression_class", s.expression_class);
  out.Field("marker", s.marker);
  out.Field("hidden", s.hidden);
  out.Field("text_size", s.text_size);
  out.Field("alias_size", s.alias_size);
  // What the binder records of the shown column, once bound.
  const auto b = LoadRecord<BoundSelectItem>(record);
  if (b.table_number != 0) out.Field("table_number", b.table_number);
  if (b.aggregate_slots != 0) out.Field("aggregate_slots", b.aggregate_slots);
  if (b.object_kind != 0) out.Field("object_kind", b.object_kind);
  if (b.object_id != 0) out.SignedField("object_id", b.object_id);
  if (s.text != 0) out.TextAt("text", s.text, s.text_size == 0 ? 0 : s.text_size - 1u);
  if (s.alias != 0) out.TextAt("alias", s.alias, s.alias_size == 0 ? 0 : s.alias_size - 1u);
  out.Link("expression", s.expression, "ExprNode");
  out.Link("next", s.next, "SelectItem");
}

void PrintExportFormat(RecordPrinter& out, const uint8_t* record) {
  const auto f = LoadRecord<ExportFormat>(record);
  out.Field("flags", f.flags);
  if ((f.flags & kExportEnclosed) != 0) out.Field("enclosure", f.enclosure);
  if ((f.flags & kExportEscaped) != 0) out.Field("escape", f.escape);
  out.Reserved("reserved25", f.reserved25, sizeof f.reserved25);
  out.TextAt("field_terminator", f.field_terminator, f.field_terminator_size);
  out.TextAt("line_starter", f.line_starter, f.line_starter_size);
  out.TextAt("line_terminator", f.line_terminator, f.line_terminator_size);
  if (f.charset != 0) out.TextUntilZero("charset", f.charset);
}

void PrintIntoTargetList(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<IntoTargetList>(record);
  out.Field("kind", l.kind);
  out.Reserved("reserved1", l.reserved1, sizeof l.reserved1);
  out.Link("first", l.first, "IntoTargetCell");
  out.Link("previous", l.previous, "IntoTargetList");
}

void PrintIntoTargetCell(RecordPrinter& out, const uint8_t* record) {
  const auto c = LoadRecord<IntoTargetCell>(record);
  out.Reserved("reserved0", c.reserved0, sizeof c.reserved0);
  out.Link("expression", c.expression, "ExprNode");
  out.Link("next", c.next, "IntoTargetCell");
}

void PrintSetOperationLink(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<SetOperationLink>(record);
  out.Field("op", l.op);
  out.Reserved("reserved1", l.reserved1, sizeof l.reserved1);
  out.Link("right", l.right, "QueryBlock");
}

void PrintStatementTableSlot(RecordPrinter& out, const uint8_t* record) {
  const auto s = LoadRecord<StatementTableSlot>(record);
  out.Field("object_id", s.object_id);
  out.Field("object_kind", s.object_kind);
  out.Field("table_number", s.table_number);
  out.Field("block_number", s.block_number);
  // Bound: the column of a one-column grant, and the select list of a
  // derived table or CTE.
  if (s.reserved7 != 0) out.Field("column_restriction", s.reserved7);
  out.Reserved("reserved8", &s.reserved8, sizeof s.reserved8);
  if (s.reserved16 != 0) out.Link("select_list", s.reserved16, "SelectItem");
}

void PrintStatementOptionNode(RecordPrinter& out, const uint8_t* record) {
  const auto n = LoadRecord<StatementOptionNode>(record);
  out.Field("kind", n.kind);
  out.Reserved("reserved1", n.reserved1, sizeof n.reserved1);
  if (n.kind == kOptionWith) {
    out.Link("data", n.data, "WithList");
  } else {
    out.Field("data", n.data);
  }
  out.Link("next", n.next, "StatementOptionNode");
}

void PrintWithList(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<WithList>(record);
  out.Field("count", l.count);
  out.Link("newest", l.newest, "CteItem");
  out.Link("first", l.first, "CteItem");
}

void PrintCteItem(RecordPrinter& out, const uint8_t* record) {
  const auto c = LoadRecord<CteItem>(record);
  out.Chars("name", c.name, sizeof c.name);
  out.Field("table_number", c.table_number);
  out.Field("recursive_op", c.recursive_op);
  out.Reserved("reserved34", c.reserved34, sizeof c.reserved34);
  out.Link("anchor", c.anchor, "QueryBlock");
  out.Link("recursive", c.recursive, "QueryBlock");
  out.Link("previous", c.previous, "CteItem");
}

void PrintOrderList(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<OrderList>(record);
  out.Field("count", l.count);
  if (l.rollup != 0) out.Field("rollup", l.rollup);
  out.Reserved("covered", &l.covered, 1);
  out.Reserved("reserved3", &l.reserved3, 1);
  out.Field("entries", l.entries);
  LinkArray<OrderItem>(out, "entry", l.entries, l.count, "OrderItem");
}

void PrintOrderItem(RecordPrinter& out, const uint8_t* record) {
  const auto i = LoadRecord<OrderItem>(record);
  out.Reserved("reserved0", &i.reserved0, 1);
  out.Field("direction", i.direction);
  out.Field("position", i.position);
  out.Link("select_item", i.select_item, "SelectItem");
}

void PrintConnectBy(RecordPrinter& out, const uint8_t* record) {
  const auto c = LoadRecord<ConnectByRecord>(record);
  out.Reserved("reserved0", &c.reserved0, 1);
  out.Field("levels", c.levels);
  out.Reserved("child_column", &c.child_column, 1);
  out.Reserved("parent_column", &c.parent_column, 1);
  out.Field("child_table", c.child_table);
  out.Field("parent_table", c.parent_table);
  out.Reserved("object_kind", &c.object_kind, 1);
  out.Reserved("reserved7", &c.reserved7, 1);
  out.Chars("child", c.child, sizeof c.child);
  out.Chars("parent", c.parent, sizeof c.parent);
  out.Reserved("object_id", &c.object_id, sizeof c.object_id);
  out.Reserved("reserved84", c.reserved84, sizeof c.reserved84);
  out.Link("start_with", c.start_with, "StartWithRecord");
  out.Link("extra", c.extra, "CondNode");
}

void PrintStartWith(RecordPrinter& out, const uint8_t* record) {
  const auto s = LoadRecord<StartWithRecord>(record);
  out.Reserved("reserved4", &s.reserved4, 4);
  out.Link("condition", s.condition, "CondNode");
}

void PrintGraphPathNode(RecordPrinter& out, const uint8_t* record) {
  const auto n = LoadRecord<GraphPathNode>(record);
  out.Reserved("reserved4", n.reserved4, sizeof n.reserved4);
  out.Link("condition", n.condition, "CondNode");
}

void PrintGraphPathEdge(RecordPrinter& out, const uint8_t* record) {
  const auto e = LoadRecord<GraphPathEdge>(record);
  out.Field("direction", e.direction);
  out.Reserved("reserved1", e.reserved1, sizeof e.reserved1);
  out.SignedField("lowest_level", e.lowest_level);
  out.SignedField("highest_level", e.highest_level);
  out.Reserved("reserved16", e.reserved16, sizeof e.reserved16);
  out.Link("condition", e.condition, "CondNode");
}

void PrintTableRef(RecordPrinter& out, const uint8_t* record) {
  const auto r = LoadRecord<TableRef>(record);
  // Bound: the object's id, and the derived table's mark.
  const auto b = LoadRecord<BoundTableRef>(record);
  if (b.object_id != 0) out.SignedField("object_id", b.object_id);
  out.Field("kind", r.kind);
  out.Field("table_number", r.table_number);
  out.Field("name_size", r.name_size);
  out.Field("alias_size", r.alias_size);
  if (b.derived != 0) out.Field("derived", b.derived);
  out.Reserved("reserved9", b.reserved9, sizeof b.reserved9);
  out.Link("name", r.name, r.kind == kDerivedTable ? "QueryBlock" : "Text");
  out.Link("alias", r.alias, "Text");
  out.Link("schema", r.schema, "Text");
  out.Link("hints", r.hints, "IndexHintList");
  out.Link("next", r.next, "TableRef");
}

void PrintMergedColumn(RecordPrinter& out, const uint8_t* record) {
  const auto m = LoadRecord<MergedColumn>(record);
  out.Field("left_table", m.left_table);
  out.Field("right_table", m.right_table);
  out.Field("kept_table", m.kept_table);
  out.Field("name_size", m.name_size);
  out.Link("next", m.next, "MergedColumn");
}

void PrintJoinNode(RecordPrinter& out, const uint8_t* record) {
  const auto n = LoadRecord<JoinNode>(record);
  out.Field("kind", n.kind);
  out.Field("straight", n.straight);
  out.Reserved("reserved2", n.reserved2, sizeof n.reserved2);
  out.Field("mask", JoinMask(n));
  out.Field("join_kind", n.join_kind);
  out.Reserved("reserved13", n.reserved13, sizeof n.reserved13);
  if (n.kind == kJoinNodeLeaf) {
    out.Field("leaf_kind", LeafKind(n));
    out.Field("leaf_table", LeafTable(n));
    out.Field("left", n.left);
    out.Field("right", n.right);
    return;
  }
  out.Link("condition", n.condition, "CondNode");
  out.Link("left", n.left, "JoinNode");
  out.Link("right", n.right, "JoinNode");
}

void PrintIndexHintList(RecordPrinter& out, const uint8_t* record) {
  const auto l = LoadRecord<IndexHintList>(record);
  out.Field("one", l.one);
  out.Reserved("reserved", l.reserved, sizeof l.reserved);
  out.Link("first", l.first, "IndexHintEntry");
  out.Link("previous", l.previous, "IndexHintList");
}

void PrintIndexHintEntry(RecordPrinter& out, const uint8_t* record) {
  const auto e = LoadRecord<IndexHintEntry>(record);
  out.Field("kind", e.kind);
  out.Field("scopes", e.scopes);
  out.Reserved("reserved", e.reserved, sizeof e.reserved);
  out.Chars("name", e.name, sizeof e.name);
  out.Link("previous", e.previous, "IndexHintEntry");
}

constexpr RecordPrinterRow kRows[] = {
    {"Text", 1, PrintText},
    {"QueryBlock", sizeof(QueryBlock), PrintQueryBlock},
    {"BlockClauses", sizeof(BlockClauses), PrintBlockClauses},
    {"HavingNode", sizeof(HavingNode), PrintHavingNode},
    {"SelectItem", sizeof(SelectItem), PrintSelectItem},
    {"IntoTargetList", sizeof(IntoTargetList), PrintIntoTargetList},
    {"ExportFormat", sizeof(ExportFormat), PrintExportFormat},
    {"IntoTargetCell", sizeof(IntoTargetCell), PrintIntoTargetCell},
    {"SetOperationLink", sizeof(SetOperationLink), PrintSetOperationLink},
    {"StatementTableSlot", sizeof(StatementTableSlot), PrintStatementTableSlot},
    {"StatementOptionNode", sizeof(StatementOptionNode), PrintStatementOptionNode},
    {"WithList", sizeof(WithList), PrintWithList},
    {"CteItem", sizeof(CteItem), PrintCteItem},
    {"OrderList", sizeof(OrderList), PrintOrderList},
    {"OrderItem", sizeof(OrderItem), PrintOrderItem},
    {"ConnectByRecord", sizeof(ConnectByRecord), PrintConnectBy},
    {"StartWithRecord", sizeof(StartWithRecord), PrintStartWith},
    {"GraphPathNode", sizeof(GraphPathNode), PrintGraphPathNode},
    {"GraphPathEdge", sizeof(GraphPathEdge), PrintGraphPathEdge},
    {"TableRef", sizeof(TableRef), PrintTableRef},
    {"JoinNode", sizeof(JoinNode), PrintJoinNode},
    {"MergedColumn", sizeof(MergedColumn), PrintMergedColumn},
    {"IndexHintList", sizeof(IndexHintList), PrintIndexHintList},
    {"IndexHintEntry", sizeof(IndexHintEntry), PrintIndexHintEntry},
};

constexpr FirstRecordRow kFirsts[] = {
    {static_cast<uint8_t>(StatementClass::kSelect), "QueryBlock"},
    {static_cast<uint8_t>(StatementClass::kExplain), "QueryBlock"},
};

}  // namespace

std::span<const RecordPrinterRow> QueryRecordPrinters() { return kRows; }
std::span<const FirstRecordRow> QueryFirstRecords() { return kFirsts; }

}  // namespace trelun
