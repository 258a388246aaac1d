// UPDATE and DELETE over one table or a join: the table list becomes the
// FROM list of a query block that chooses the rows (with WHERE, ORDER BY
// and LIMIT), the statement record names the tables whose rows change and
// UPDATE's assignments say what they become.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/catalog_base/table_field_info.h"
#include "core/session/expression_class.h"
#include "core/session/from_records.h"
#include "core/session/index_hint_reader.h"
#include "core/session/query_clause_scan.h"
#include "core/session/query_records.h"
#include "core/session/update_delete_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/dml_statements.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/from_list.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

// Turns the split words of an UPDATE or DELETE into linked statement records. ParseRowChange cuts
// the text into words, enters a query block and hands over to one RowChangeParser, which runs its
// table or graph form. Each form makes the statement record, finds its clauses by word index,
// reads the table list and then builds the block that chooses the rows. The table list comes
// before conditions, targets and assignments because those look names up in the parser's table
// slots. Once the form succeeds, the block is left, the slots are written out and the statement is
// finished.
constexpr uint8_t kJsonTargetType = 245;
constexpr uint32_t kWholeDocumentPathSize = 12;

// The first WHERE, ORDER and LIMIT (or PAGING) outside parentheses.
struct RowClauses {
  // These are word indexes into the token list; -1 means the clause is absent.
  int32_t match = -1;  // graph forms only
  int32_t where = -1;
  int32_t order = -1;
  int32_t limit = -1;
  bool paging = false;
  // One past the last word, so it also closes whichever clause comes last.
  int32_t end = 0;

  // Where the clause at `at` (or the part before the first clause) ends.
  int32_t EndAfter(int32_t at) const {
    // Takes the nearest clause start after `at`. In "t SET a = 1 WHERE b = 2 LIMIT 3" WHERE is
    // word 5, LIMIT word 9 and end is 11: EndAfter(5) gives 9 and EndAfter(9) gives 11.
    int32_t stop = end;
    for (int32_t next : {match, where, order, limit}) {
      if (next > at && next < stop) stop = next;
    }
    return stop;
  }
  // With -1 as the start, absent clauses (also -1) fail the next > at test, so this gives the
  // earliest clause present, or `end` when there is none.
  int32_t First() const { return EndAfter(-1); }
};

// Parses one statement. It keeps references to the parser and the token list, so both must outlive
// it, and ignore_ carries over from the modifiers to the record.
class RowChangeParser {
 public:
  RowChangeParser(ServerSqlParser& parser, TokenList& tokens, int32_t syntaxError)
      : p_(parser), t_(tokens), w_(parser, tokens), syntaxError_(syntaxError) {}

  // Word 0 is the first word after UPDATE. The tables stand between the modifiers and SET, the
  // assignments between SET and the first clause. Assignments are parsed last, since their
  // qualifiers and column types come from the table slots.
  int32_t Update() {
    int32_t i = SkipModifiers(0, false);
    const int32_t set = FindOutside(i, "SET");
    // Without SET the fault is what follows the table and its alias.
    if (set < 0) return w_.Fail(syntaxError_, AfterTableAndAlias(i));
    // SET straight after the modifiers means that no table was named.
    if (set == i) return w_.Fail(syntaxError_, set);
    uint32_t record = 0;
    if (NewQueryRecord<UpdateStatementRecord>(p_, record) != kOk) return kOutOfMemory;
    SetFirstRecord(record);
    FromListResult from;
    if (int32_t code = TableList(i, set, kTableRefTable, from); code != kOk) return code;
    RowClauses clauses;
    // The search starts after SET, so only words behind the assignments' start can count as
    // clauses.
    if (int32_t code = FindClauses(set + 1, clauses); code != kOk) return code;
    // A join cannot be ordered or limited. When both clauses are present, ORDER is the word
    // reported.
    if (from.count > 1 && (clauses.order >= 0 || clauses.limit >= 0)) {
      return w_.Fail(syntaxError_, clauses.order >= 0 ? clauses.order : clauses.limit);
    }
    uint32_t block = 0;
    if (int32_t code = ChooseRows(from, clauses, block); code != kOk) return code;
    uint32_t next = 0;
    // Starts at the second reference because the first goes into first_table. For tables a, b, c
    // the record holds a, and next_target leads to b, then c.
    if (LinkTables(LoadQueryRecord<TableRef>(p_, from.first_ref).next, next) != kOk) return kOutOfMemory;
    EditQueryRecord<UpdateStatementRecord>(p_, record, [&](UpdateStatementRecord& r) {
      r.first_table = from.first_ref;
      r.next_target = next;
      r.block = block;
      r.ignore = ignore_;
    });
    return Assignments(record, set + 1, clauses.First());
  }

  // Handles three forms: FROM t; targets FROM tables; and FROM targets USING tables. `i` is the
  // first word after the modifiers, so i < fromWord means that targets were written before FROM.
  int32_t Delete() {
    int32_t i = SkipModifiers(0, true);
    const int32_t fromWord = FindOutside(i, "FROM");
    // DELETE t ... without FROM: what follows the table is the fault.
    if (fromWord < 0) return w_.Fail(syntaxError_, i + 1 < t_.count ? i + 1 : t_.count);
    // DELETE FROM targets USING tables: the targets stand between FROM and
    // USING. A join's USING is followed by its column list instead.
    int32_t usingWord = FindOutside(fromWord, "USING");
    // In "FROM a JOIN b USING (x)" the word after USING opens a parenthesis, so it belongs to the
    // join and the plain FROM form applies. A USING with nothing after it is dropped too.
    if (usingWord >= 0 && (usingWord + 1 >= t_.count || w_.Opens(usingWord + 1))) usingWord = -1;
    // Targets may be named before FROM or before USING, not in both ways at once.
    if (usingWord >= 0 && i < fromWord) return w_.Fail(syntaxError_, usingWord);
    // For "FROM a USING a JOIN b" FROM is word 0 and USING word 2, so the table list starts at
    // word 3.
    const int32_t listStart = (usingWord >= 0 ? usingWord : fromWord) + 1;
    uint32_t record = 0;
    if (NewQueryRecord<DeleteStatementRecord>(p_, record) != kOk) return kOutOfMemory;
    SetFirstRecord(record);
    RowClauses clauses;
    // The clauses must be known before the table list is read, because the first of them is where
    // that list ends.
    if (int32_t code = FindClauses(listStart, clauses); code != kOk) return code;
    FromListResult from;
    if (int32_t code = TableList(listStart, clauses.First(), kTableRefTable, from); code != kOk) return code;
    const bool targets = i < fromWord || usingWord >= 0;
    // With several tables and no named target, nothing says which table loses its rows.
    if (!targets && from.count > 1) return w_.Fail(kDeleteTableNameIncorrect, i);
    // A DELETE of one table takes no index hints in MySQL's grammar (its
    // multi-table form does).
    if (!targets) {
      if (const int32_t hint = FirstHint(listStart, clauses.First()); hint >= 0) return w_.Fail(kSqlSyntaxError, hint);
    }
    // This depends on the form, not on the number of tables: "DELETE t FROM t LIMIT 1" is refused
    // although it reads a single table.
    if (targets && (clauses.order >= 0 || clauses.limit >= 0)) {
      return w_.Fail(syntaxError_, clauses.order >= 0 ? clauses.order : clauses.limit);
    }
    uint32_t block = 0;
    if (int32_t code = ChooseRows(from, clauses, block); code != kOk) return code;
    std::vector<uint32_t> refs;
    if (!targets) refs.push_back(from.first_ref);
    if (targets) {
      // The targets run from `i` up to FROM in one form, and from the word after FROM up to USING
      // in the other.
      const int32_t named = usingWord >= 0 ? fromWord + 1 : i;
      if (int32_t code = DeleteTargets(named, usingWord >= 0 ? usingWord : fromWord, refs); code != kOk) return code;
    }
    uint32_t next = 0;
    // Index 0 is left out of the chain because that target is stored in first_table.
    if (LinkTargets(refs, 1, next) != kOk) return kOutOfMemory;
    EditQueryRecord<DeleteStatementRecord>(p_, record, [&](DeleteStatementRecord& r) {
      r.first_table = refs.front();
      r.next_target = next;
      r.block = block;
      r.ignore = ignore_;
    });
    return kOk;
  }

  // NODE or RELATION FROM graph-table [SET assignments] [MATCH ...] [WHERE ...].
  int32_t Graph(bool update) {
    // The words are fixed here: 0 is NODE or RELATION, 1 is FROM and the table list starts at 2.
    // No modifiers are read.
    const uint8_t kind = w_.Is(0, "NODE") ? kTableRefNode : kTableRefRelation;
    if (!w_.Is(1, "FROM")) return w_.Fail(syntaxError_, 1);
    const int32_t set = update ? FindOutside(2, "SET") : -1;
    if (update && set < 0) return w_.Fail(syntaxError_, 0);
    uint32_t record = 0;
    const int32_t made =
        update ? NewQueryRecord<UpdateStatementRecord>(p_, record) : NewQueryRecord<DeleteStatementRecord>(p_, record);
    if (made != kOk) return kOutOfMemory;
    SetFirstRecord(record);
    RowClauses clauses;
    // An UPDATE's clauses follow its assignments and a DELETE's follow its table list, hence the
    // two starting points. The last argument lets MATCH count as a clause, so it also ends the
    // part before it.
    if (int32_t code = FindClauses(update ? set + 1 : 1, clauses, true); code != kOk) return code;
    if (clauses.order >= 0 || clauses.limit >= 0) {
      return w_.Fail(syntaxError_, clauses.order >= 0 ? clauses.order : clauses.limit);
    }
    FromListResult from;
    // SET closes the table list of an UPDATE; for a DELETE the first clause does, or the end of
    // the text.
    if (int32_t code = TableList(2, update ? set : clauses.First(), kind, from); code != kOk) return code;
    uint32_t block = 0;
    if (int32_t code = ChooseRows(from, clauses, block); code != kOk) return code;
    // Must follow TableList and ChooseRows: it looks the graph up among the table slots and edits
    // the BlockClauses record that ChooseRows made.
    if (int32_t code = Match(clauses, block); code != kOk) return code;
    if (!update) {
      EditQueryRecord<DeleteStatementRecord>(p_, record, [&](DeleteStatementRecord& r) {
        r.first_table = from.first_ref;
        r.block = block;
      });
      return kOk;
    }
    EditQueryRecord<UpdateStatementRecord>(p_, record, [&](UpdateStatementRecord& r) {
      r.first_table = from.first_ref;
      r.block = block;
    });
    return Assignments(record, set + 1, clauses.First());
  }

 private:
  // MATCH graph path: the graph is a table of the statement.
  int32_t Match(const RowClauses& c, uint32_t block) {
    // MATCH is optional; without it match_table is left as it was.
    if (c.match < 0) return kOk;
    const int32_t name = c.match + 1;
    char graph[ServerSqlParser::kNameBufferSize] = {};
    // Fails when MATCH is the last word, when another clause follows it at once, or when the next
    // word is no name.
    if (name >= c.EndAfter(c.match) || !w_.ReadName(name, graph)) return w_.Fail(kSelectSyntaxError, name);
    // Table numbers start at 1, so 0 means that no table of the statement has this name.
    const uint8_t table = FindQueryTable(p_, graph, 0);
    if (table == 0) return w_.Fail(kSelectSyntaxError, name);
    const uint32_t clauses = LoadQueryRecord<QueryBlock>(p_, block).clauses;
    EditQueryRecord<BlockClauses>(p_, clauses, [&](BlockClauses& b) { b.match_table = table; });
    return ParseGraphMatch(p_, t_, name, c.EndAfter(c.match), clauses);
  }

  int32_t SkipModifiers(int32_t i, bool quick) {
    // Modifiers may come in any order and may repeat. QUICK is accepted for DELETE only. The
    // result is the index of the first word that is no modifier.
    for (; w_.Is(i, "LOW_PRIORITY") || w_.Is(i, "IGNORE") || (quick && w_.Is(i, "QUICK")); ++i) {
      if (w_.Is(i, "IGNORE")) ignore_ = 1;
    }
    return i;
  }
  // Finds the first `word` at parenthesis depth 0, or -1. The FROM of a subquery in parentheses is
  // thus never taken for the statement's own.
  int32_t FindOutside(int32_t first, const char* word) const {
    int32_t depth = 0;
    for (int32_t i = first; i < t_.count; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && w_.Is(i, word)) return i;
    }
    return -1;
  }
  void SetFirstRecord(uint32_t record) {
    // The head is loaded, changed and stored whole, so its other fields keep their values.
    StatementHeadRecord head = LoadRecord<StatementHeadRecord>(p_.Head());
    head.first_record = record;
    StoreRecord(p_.Head(), head);
  }

  // Records the first occurrence of each clause at depth 0 and does not check their order. `first`
  // must lie outside any parentheses, as the depth is counted from there.
  int32_t FindClauses(int32_t first, RowClauses& c, bool graph = false) const {
    c.end = t_.count;
    int32_t depth = 0;
    for (int32_t i = first; i < t_.count; ++i) {
      if (w_.Opens(i)) ++depth;
      // A ")" without its "(" is reported where it stands, rather than at the end of the text.
      if (w_.Closes(i) && --depth < 0) return w_.Fail(syntaxError_, i);
      if (depth != 0) continue;
      if (graph && c.match < 0 && w_.Is(i, "MATCH")) c.match = i;
      if (c.where < 0 && w_.Is(i, "WHERE")) c.where = i;
      // An ORDER that belongs to an index hint's scope, as in USE INDEX FOR ORDER BY (k), must not
      // end the table list.
      if (c.order < 0 && w_.Is(i, "ORDER") && !HintScopeAt(w_, i)) c.order = i;
      if (c.limit < 0 && (w_.Is(i, "LIMIT") || w_.Is(i, "PAGING"))) {
        c.limit = i;
        c.paging = w_.Is(i, "PAGING");
      }
    }
    if (depth != 0) return w_.Fail(syntaxError_, t_.count);  // a "(" left open: missing at the end
    // ChooseRows relies on this check when it starts the sort list two words after ORDER.
    if (c.order >= 0 && !w_.Is(c.order + 1, "BY")) return w_.Fail(syntaxError_, c.order);
    return kOk;
  }

  // The word after the table name at `i` (qualified or not) and its alias.
  int32_t AfterTableAndAlias(int32_t i) const {
    // Used only to place an error. For "db.t x a = 1" it steps over db, the dot, t and the alias
    // x, and returns 4, the word a.
    int32_t at = i + 1;
    while (at + 1 < t_.count && w_.Id(at) == token::kDot) at += 2;
    if (at < t_.count && w_.Is(at, "AS")) ++at;
    if (at < t_.count && w_.Id(at) == token::kName) ++at;
    return at < t_.count ? at : t_.count;
  }

  int32_t TableList(int32_t first, int32_t end, uint8_t kind, FromListResult& from) {
    // Catches an empty list: in "DELETE FROM WHERE a = 1" the list would start at word 1, where
    // WHERE already ends it.
    if (first >= end) return w_.Fail(syntaxError_, first);
    TokenRange range{};
    range.first = first;
    range.end = end;
    return ParseFromList(p_, t_, range, kind, from);
  }

  // The statement's QueryBlock over the table list, with WHERE (and the
  // join conditions), ORDER BY and LIMIT.
  int32_t ChooseRows(const FromListResult& from, const RowClauses& c, uint32_t& block) {
    // Makes the block and its clauses record first, as every later step attaches its result to one
    // of them.
    uint32_t clauses = 0;
    if (NewQueryRecord<QueryBlock>(p_, block) != kOk) return kOutOfMemory;
    if (NewQueryRecord<BlockClauses>(p_, clauses) != kOk) return kOutOfMemory;
    EditQueryRecord<QueryBlock>(p_, block, [&](QueryBlock& b) {
      b.block_number = p_.CurrentQueryBlock();
      b.update_delete = 1;
      b.clauses = clauses;
    });
    if (int32_t code = AttachFromList(p_, from, block); code != kOk) return code;
    uint32_t where = 0;
    if (c.where >= 0) {
      int32_t operands = 0;
      const int32_t end = c.EndAfter(c.where);
      if (c.where + 1 >= end) return w_.Fail(syntaxError_, end);  // no condition after WHERE
      if (int32_t code = ParseQueryCondition(p_, t_, c.where + 1, end, false, where, operands); code != kOk) {
        return code;
      }
    }
    // Called even without a WHERE, with `where` still 0, because the join conditions held in
    // `from` have to be attached as well.
    if (int32_t code = AttachWhere(p_, from, where, clauses); code != kOk) return code;
    if (c.order >= 0) {
      if (int32_t code = ParseOrderBy(p_, t_, c.order + 2, c.EndAfter(c.order), block); code != kOk) return code;
    }
    if (c.limit < 0) return kOk;
    // PAGING's parser starts after its word, while LIMIT's gets the word itself. Both run to the
    // end of the text, so anything written behind them reaches those parsers instead of being
    // skipped.
    if (c.paging) return ParsePaging(p_, t_, c.limit + 1, c.end, block);
    return ParseBlockLimit(p_, t_, c.limit, c.end, block);
  }

  // A TargetTableRecord for each TableRef from `ref` on, chained; `next`
  // receives the first one. A derived table or a common table expression
  // only supplies rows: it is never a table the UPDATE changes.
  int32_t LinkTables(uint32_t ref, uint32_t& next) {
    // Collects the references before linking them, because LinkTargets builds its chain from the
    // back.
    std::vector<uint32_t> refs;
    for (; ref != 0; ref = LoadQueryRecord<TableRef>(p_, ref).next) {
      const uint8_t kind = LoadQueryRecord<TableRef>(p_, ref).kind;
      if (kind != kTableRefDerived && kind != kTableRefWith) refs.push_back(ref);
    }
    return LinkTargets(refs, 0, next);
  }
  int32_t LinkTargets(const std::vector<uint32_t>& refs, size_t from, uint32_t& next) {
    next = 0;
    // Runs backwards so that each new record can point at the one made before it. With refs {a, b,
    // c} and from = 1 it makes c with next 0, then b pointing to c, and returns b. With nothing
    // left to link, `next` stays 0.
    for (size_t k = refs.size(); k > from; --k) {
      uint32_t target = 0;
      if (NewQueryRecord<TargetTableRecord>(p_, target) != kOk) return kOutOfMemory;
      EditQueryRecord<TargetTableRecord>(p_, target, [&](TargetTableRecord& r) {
        r.table = refs[k - 1];
        r.next = next;
      });
      next = target;
    }
    return kOk;
  }

  // The first word from `first` up to `end` that opens an index hint; -1
  // for none.
  int32_t FirstHint(int32_t first, int32_t end) {
    const IndexHintReader<RowChangeParser> hints(*this, end);
    for (int32_t k = first; k < end; ++k) {
      if (hints.At(k)) return k;
    }
    return -1;
  }

 public:
  // The word reader the shared hint reader asks for.
  const QueryWords& W() const { return w_; }

 private:

  // t [.*], ... between DELETE's modifiers and FROM: each names a reference
  // of the table list by its alias, or by its name when it has none.
  int32_t DeleteTargets(int32_t first, int32_t end, std::vector<uint32_t>& refs) {
    // For "t1.*, t2" the index goes from 0 over the dot and star to the comma at 3, then to t2 at
    // 4. After a dot only "*" is accepted, so a target written as db.t fails.
    for (int32_t i = first; i < end;) {
      char name[ServerSqlParser::kNameBufferSize] = {};
      if (!w_.ReadName(i, name)) return w_.Fail(kDeleteTableNameIncorrect, i);
      const int32_t slot = ExposedSlot(name);
      if (slot < 0) return w_.Fail(kDeleteTableNameIncorrect, i);
      uint32_t ref = 0;
      if (int32_t code = TargetRef(slot, ref); code != kOk) return code;
      refs.push_back(ref);
      ++i;
      if (w_.First(i) == '.') {
        if (i + 1 >= end || w_.First(i + 1) != '*') return w_.Fail(kDeleteTableNameIncorrect, i);
        i += 2;
      }
      if (i >= end) break;
      // A comma must have another target behind it, so a trailing one is refused.
      if (w_.Id(i) != token::kComma || i + 1 >= end) return w_.Fail(kDeleteTableNameIncorrect, i);
      ++i;
    }
    return kOk;
  }
  int32_t ExposedSlot(const char* name) const {
    for (int32_t k = 0; k < p_.tableCount; ++k) {
      const TableSlot& slot = p_.tableSlots[k];
      // An alias hides the table's name: with "FROM t AS x" the target must be x, and t is not
      // found. Case is ignored, and the first matching slot wins.
      const char* exposed = slot.alias[0] != '\0' ? slot.alias : slot.name;
      if (StrCompareNoCase(exposed, name) == 0) return k;
    }
    return -1;
  }
  int32_t TargetRef(int32_t slot, uint32_t& ref) {
    const TableSlot& s = p_.tableSlots[slot];
    uint32_t name = 0;
    uint32_t schema = 0;
    const auto length = static_cast<uint32_t>(std::strlen(s.name));
    // The target gets a TableRef of its own instead of sharing the one in the FROM list;
    // table_number ties it to the slot.
    if (NewQueryRecord<TableRef>(p_, ref) != kOk) return kOutOfMemory;
    if (StoreQueryText(p_, s.name, length, name) != kOk) return kOutOfMemory;
    if (s.schema[0] != '\0' &&
        StoreQueryText(p_, s.schema, static_cast<uint32_t>(std::strlen(s.schema)), schema) != kOk) {
      return kOutOfMemory;
    }
    EditQueryRecord<TableRef>(p_, ref, [&](TableRef& r) {
      r.kind = kTableRefTable;
      // Table numbers count from 1 while slots count from 0.
      r.table_number = static_cast<uint8_t>(slot + 1);
      // The size includes the closing NUL, so "item" is stored as 5.
      r.name_size = static_cast<uint8_t>(length + 1);
      r.name = name;
      r.schema = schema;
    });
    return kOk;
  }

  // column = value, ... up to `end`, chained from the statement record.
  int32_t Assignments(uint32_t record, int32_t first, int32_t end) {
    // One expression state serves all the assignments. Failures leave the loop with break, not
    // return, so that the Free at the end is always reached.
    ExprParseState state;
    StartExpressionState(state, *p_.arena, p_, t_);
    int32_t code = kOk;
    uint32_t previous = 0;
    int32_t count = 0;
    for (int32_t start = first; code == kOk;) {
      int32_t stop = start;
      for (int32_t depth = 0; stop < end; ++stop) {
        if (w_.Opens(stop)) ++depth;
        if (w_.Closes(stop)) --depth;
        // Only a comma outside parentheses separates assignments: "a = IF(b, 1, 2), c = 3" gives
        // two.
        if (depth == 0 && w_.Id(stop) == token::kComma) break;
      }
      uint32_t assignment = 0;
      code = Assignment(state, start, stop, assignment);
      if (code != kOk) break;
      // The first assignment hangs from the statement record, each later one from its predecessor.
      if (previous == 0) {
        EditQueryRecord<UpdateStatementRecord>(p_, record, [&](UpdateStatementRecord& r) {
          r.first_assignment = assignment;
        });
      } else {
        EditQueryRecord<AssignmentRecord>(p_, previous, [&](AssignmentRecord& r) { r.next = assignment; });
      }
      previous = assignment;
      ++count;
      if (stop >= end) break;
      // After a trailing comma this makes start equal to end, and Assignment then refuses the
      // empty stretch.
      start = stop + 1;
    }
    EditQueryRecord<UpdateStatementRecord>(p_, record, [&](UpdateStatementRecord& r) { r.assignment_count = count; });
    ExprParseState::Free(&state);
    return code;
  }

  // [table.]column = value, or $[path] = value for the JSON document.
  int32_t Assignment(ExprParseState& state, int32_t start, int32_t stop, uint32_t& assignment) {
    if (start >= stop) return w_.Fail(syntaxError_, start);
    if (NewQueryRecord<AssignmentRecord>(p_, assignment) != kOk) return kOutOfMemory;
    // Filled in locally and copied over the record in one go at the end. The copy has no successor
    // yet, so the caller may set `next` only after this method has returned.
    AssignmentRecord a{};
    int32_t column = start;
    // In a JSON path such as $.a the dot belongs to the path, so a first word starting with "$" is
    // not read as a table qualifier.
    if (w_.First(start + 1) == '.' && w_.First(start) != '$') {
      char qualifier[ServerSqlParser::kNameBufferSize] = {};
      if (!w_.ReadName(start, qualifier)) return w_.Fail(syntaxError_, start);
      a.table_number = FindQueryTable(p_, qualifier, 0);
      if (a.table_number == 0) return w_.Fail(syntaxError_, start);
      column = start + 2;
    }
    if (column >= stop) return w_.Fail(syntaxError_, column);
    // A column name is one word, so "=" must come next. A JSON path can take several words, so
    // there the "=" is searched for.
    int32_t equals = column + 1;
    if (IsJsonDocumentWord(column)) {
      equals = FirstEquals(column, stop);
      if (int32_t code = JsonTarget(column, equals, a); code != kOk) return code;
      state.target_type = kJsonTargetType;
      state.target_binary = 0;
    } else {
      char name[ServerSqlParser::kNameBufferSize] = {};
      if (!w_.ReadName(column, name)) return w_.Fail(kExpectedTableName, column);
      if (StoreQueryText(p_, name, static_cast<uint32_t>(std::strlen(name)), a.name) != kOk) return kOutOfMemory;
      a.name_size = static_cast<uint8_t>(t_.lengths[column] + 1);
      TypeFor(state, a.table_number, name);
    }
    if (equals >= stop || w_.Id(equals) != token::kEquals) return w_.Fail(syntaxError_, equals);
    if (equals + 1 >= stop) return w_.Fail(syntaxError_, equals + 1);
    TokenRange range{};
    range.first = equals + 1;
    range.end = stop;
    // Cleared so that the previous assignment's root cannot pass for this one's in the check
    // below.
    state.root = 0;
    if (int32_t code = ParseSqlExpression(state, range, 0); code != kOk) {
      p_.MarkErrorWord(*state.tokens, state.error_position);
      return code;
    }
    if (state.root == 0) return w_.Fail(syntaxError_, equals + 1);
    a.value = state.root;
    a.expression_class = GetExpressionClass(*p_.arena, state.root);
    // Refuses a value that is itself an aggregate as well as one that merely contains one, which
    // aggregate_seen reports.
    if (a.expression_class == kAggregateValueClass || range.aggregate_seen != 0) {
      return w_.Fail(kUpdateExpressionInvalid, equals + 1);
    }
    EditQueryRecord<AssignmentRecord>(p_, assignment, [&](AssignmentRecord& r) { r = a; });
    return kOk;
  }

  int32_t FirstEquals(int32_t first, int32_t stop) const {
    for (int32_t i = first; i < stop; ++i) {
      if (w_.Id(i) == token::kEquals) return i;
    }
    // Returning `stop` for a missing "=" makes the caller's equals >= stop test fail the
    // assignment.
    return stop;
  }

  // "$" (with or without a path) and $JSON name the extra JSON document, as
  // in an INSERT's column list; another word that starts with "$" is a
  // column's name.
  bool IsJsonDocumentWord(int32_t i) const {
    if (w_.First(i) != '$') return false;
    if (t_.lengths[i] == 1) return true;
    char name[ServerSqlParser::kNameBufferSize] = {};
    return w_.ReadName(i, name) && StrCompareNoCase(name, "$JSON") == 0;
  }

  // $ or $JSON alone is the whole document: a path of one empty step.
  int32_t JsonTarget(int32_t dollar, int32_t equals, AssignmentRecord& a) {
    // Tells readers of the record that `name` holds a path here, not a column's name.
    a.json_document = kAssignJsonDocument;
    // Only a bare "$" may be followed by a path; $JSON must have "=" right behind it.
    if (t_.lengths[dollar] != 1 && equals != dollar + 1) return w_.Fail(syntaxError_, dollar + 1);
    if (equals == dollar + 1) {
      uint8_t* place = nullptr;
      if (AllocRecord(*p_.arena, kWholeDocumentPathSize, place, a.name) != kOk) return kOutOfMemory;
      place[0] = 1;
      return kOk;
    }
    return ParseJsonPath(p_, t_, dollar + 1, equals, a.name, false);
  }

  // The declared type of the column the value is for, when the catalogue
  // knows its table (an unqualified column: the first table's).
  void TypeFor(ExprParseState& state, uint8_t table, const char* name) const {
    // Turns the table number into a slot index; 0, meaning no qualifier, falls to the first slot.
    const int32_t slot = table == 0 ? 0 : table - 1;
    if (slot >= p_.tableCount) return;
    const ObjectInfo* object = p_.tableSlots[slot].object;
    if (object == nullptr || object->m_pTableSchema == nullptr) return;
    const TableFieldInfo* columns = object->m_pTableSchema->m_pTableFieldInfo;
    const uint8_t number = object->m_mapFieldName.Find(name);
    for (uint32_t k = 0; columns != nullptr && number != 0 && k < object->m_nFieldArraySize; ++k) {
      // The name lookup yields a field number, which is compared with each entry's own number
      // rather than used as an index into the array.
      if (columns[k].m_nFieldNo != number) continue;
      state.target_type = columns[k].m_nMySQLType;
      state.target_binary = columns[k].m_bBinary;
      return;
    }
  }

  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
  const int32_t syntaxError_;
  uint8_t ignore_ = 0;  // IGNORE among the modifiers
};

int32_t ParseRowChange(ServerSqlParser& parser, const StatementCall& call, bool update) {
  if (parser.arena == nullptr || parser.Head() == nullptr) return kNullArgument;
  TokenList tokens;
  if (int32_t code = parser.SplitWords(call.text, call.length, call.sharedText, call.start, tokens); code != kOk) {
    return code;
  }
  QueryWords w(parser, tokens);
  // The graph forms: NODE or RELATION FROM a graph table (a table named
  // node is updated by the table form).
  const bool graph = (w.Is(0, "NODE") || w.Is(0, "RELATION")) && (!update || !w.Is(1, "SET"));
  uint8_t level = 0;
  // The block must be entered before parsing, since ChooseRows stamps the record with the current
  // block number.
  if (int32_t code = parser.EnterQueryBlock(level); code != kOk) return code;
  RowChangeParser rows(parser, tokens, update ? kUpdateSyntaxError : kDeleteSyntaxError);
  const int32_t code = graph ? rows.Graph(update) : (update ? rows.Update() : rows.Delete());
  if (code != kOk) return code;
  parser.LeaveQueryBlock();
  // Comes after the parse, because reading the table list is what fills the slots.
  if (int32_t code = WriteTableSlots(parser); code != kOk) return code;
  return parser.FinishStatement();
}

}  // namespace

int32_t ParseUpdateStatement(ServerSqlParser& parser, const StatementCall& call) {
  return ParseRowChange(parser, call, true);
}

int32_t ParseDeleteStatement(ServerSqlParser& parser, const StatementCall& call) {
  return ParseRowChange(parser, call, false);
}

}  // namespace trelun
