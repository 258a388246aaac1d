// START WITH ... [LEVELS = n] CONNECT BY [PRIOR] a = [PRIOR] b [AND ...],
// and the lookup of a table name among the blocks being parsed.
#include <vector>

#include "core/session/query_records.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

constexpr uint32_t kColumnRoom = 32;
constexpr int32_t kMostLevels = 255;
constexpr int32_t kLevelsWords = 3;

// A PRIOR equality may stand in the extra condition only where every node
// above it joins with AND.
bool PriorOnlyUnderAnd(CParseSql& parser, uint32_t root) {
  struct Visit {
    uint32_t handle;
    uint8_t kind;  // 0 predicate, 1 node
    bool under_or;
  };
  std::vector<Visit> pending{{root, 1, false}};
  size_t visits = 0;
  while (!pending.empty() && ++visits < 100000) {
    const Visit v = pending.back();
    pending.pop_back();
    if (v.handle == 0) continue;
    if (v.kind == 0) {
      if (LoadQueryRecord<ConditionPredicate>(parser, v.handle).code == kPredicatePrior && v.under_or) return false;
      continue;
    }
    const auto n = LoadQueryRecord<CondNodeRecord>(parser, v.handle);
    const bool under = v.under_or || n.connective == kConnectiveOr || n.connective == kConnectiveXor;
    if (n.left_kind <= 1) pending.push_back({n.left, n.left_kind, under});
    if (n.right_kind <= 1) pending.push_back({n.right, n.right_kind, under});
  }
  return true;
}

class ConnectByParser {
 public:
  ConnectByParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end)
      : p_(parser), t_(tokens), w_(parser, tokens), first_(first), end_(end) {}

  int32_t Run(uint32_t& handle) {
    if (int32_t code = NewQueryRecord<ConnectByRecord>(p_, handle); code != kOk) return code;
    uint32_t startWith = 0;
    if (int32_t code = NewQueryRecord<StartWithRecord>(p_, startWith); code != kOk) return code;
    r_.start_with = startWith;
    if (!w_.Is(first_, "WITH")) return Refuse(first_);
    int32_t connect = first_ + 1;
    while (connect < end_ && !w_.Is(connect, "CONNECT")) ++connect;
    if (connect >= end_) return Refuse(end_ - 1);
    int32_t conditionEnd = connect;
    if (int32_t code = Levels(connect, conditionEnd); code != kOk) return code;
    for (int32_t i = first_ + 1; i < conditionEnd; ++i) {
      if (w_.Is(i, "LEVELS")) return Refuse(i);
    }
    if (conditionEnd <= first_ + 1) return Refuse(first_);
    uint32_t root = 0;
    if (int32_t code = Condition(first_ + 1, conditionEnd, root); code != kOk) return code;
    EditQueryRecord<StartWithRecord>(p_, startWith, [&](StartWithRecord& s) { s.condition = root; });
    if (!w_.Is(connect + 1, "BY") || connect + 2 >= end_) return Refuse(connect + 1);
    int32_t next = connect + 2;
    if (int32_t code = Columns(next); code != kOk) return code;
    if (next < end_) {
      if (!w_.Is(next, "AND") || next + 1 >= end_) return Refuse(next);
      uint32_t extra = 0;
      if (int32_t code = Condition(next + 1, end_, extra); code != kOk) return code;
      r_.extra = extra;
      if (!PriorOnlyUnderAnd(p_, r_.extra)) return Refuse(next + 1);
    }
    if (r_.levels == 0) r_.levels = kLevelsUnbounded;
    EditQueryRecord<ConnectByRecord>(p_, handle, [&](ConnectByRecord& c) { c = r_; });
    return kOk;
  }

 private:
  int32_t Refuse(int32_t at) const { return w_.Fail(kConnectByConditionError, at); }

  // LEVELS = n right before CONNECT.
  int32_t Levels(int32_t connect, int32_t& conditionEnd) {
    const int32_t at = connect - kLevelsWords;
    if (at <= first_ || !w_.Is(at, "LEVELS")) return kOk;
    if (w_.Id(at + 1) != token::kEquals || w_.Id(at + 2) != token::kInteger) return Refuse(at);
    const int64_t levels = TokenDigits(t_, at + 2, kMostLevels + 1);
    if (levels > kMostLevels) return Refuse(at + 2);
    r_.levels = static_cast<uint8_t>(levels);
    conditionEnd = at;
    return kOk;
  }

  int32_t Condition(int32_t first, int32_t end, uint32_t& root) {
    int32_t operands = 0;
    return ParseQueryCondition(p_, t_, first, end, false, root, operands);
  }

  // PRIOR parent = child, or child = PRIOR parent.
  int32_t Columns(int32_t& i) {
    const bool priorFirst = w_.Is(i, "PRIOR");
    if (priorFirst) ++i;
    if (int32_t code = Column(i, priorFirst); code != kOk) return code;
    if (w_.Id(i) != token::kEquals) return Refuse(i);
    ++i;
    if (!priorFirst) {
      if (!w_.Is(i, "PRIOR")) return Refuse(i);
      ++i;
    }
    return Column(i, !priorFirst);
  }

  // [table.]column into the parent or the child fields.
  int32_t Column(int32_t& i, bool parent) {
    char name[CParseSql::kNameBufferSize] = {};
    if (i >= end_ || p_.GetNameToken(t_.words[i], t_.lengths[i], name) == 0) return Refuse(i);
    uint8_t table = 0;
    if (i + 1 < end_ && w_.Id(i + 1) == token::kDot) {
      table = FindQueryTable(p_, name, kTableRefTable);
      if (table == 0 || i + 2 >= end_ || p_.GetNameToken(t_.words[i + 2], t_.lengths[i + 2], name) == 0) {
        return Refuse(i);
      }
      i += 2;
    }
    if (std::strlen(name) >= kColumnRoom) return Refuse(i);
    std::memcpy(parent ? r_.parent : r_.child, name, std::strlen(name));
    if (parent) {
      r_.parent_table = table;
    } else {
      r_.child_table = table;
    }
    ++i;
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t first_;
  int32_t end_;
  ConnectByRecord r_{};
};

}  // namespace

int32_t ParseConnectBy(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& record) {
  return ConnectByParser(parser, tokens, first, end).Run(record);
}

uint8_t FindQueryTable(const CParseSql& parser, const char* name, uint8_t kind) {
  for (int32_t level = parser.queryDepth; level >= 1; --level) {
    for (int32_t i = 0; i < parser.tableCount; ++i) {
      const TableSlot& slot = parser.tableSlots[i];
      if (slot.level != level || slot.block != parser.queryBlockAtDepth[level]) continue;
      if (kind != 0 && slot.kind != kind) continue;
      const char* exposed = slot.alias[0] != '\0' ? slot.alias : slot.name;
      if (StrCompareNoCase(exposed, name) == 0) return static_cast<uint8_t>(i + 1);
    }
  }
  return 0;
}

}  // namespace trelun
