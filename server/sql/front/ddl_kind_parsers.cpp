/*
 * Supplies the dispatchers with one set of kind parsers: the registered one, or a base whose
 * methods refuse everything but views. The choice is made again on each BuiltInDdlKindParsers
 * call, so a reference fetched earlier keeps naming the earlier set.
 */
#include "server/sql/front/ddl_kind_parsers.h"

#include <atomic>

#include "core/common/result_codes.h"
#include "server/sql/front/create_view.h"

namespace trelun {
namespace {

// A function-local static is built on first use, so a set can register during start-up whatever
// the order in which static objects are built.
std::atomic<DdlKindParsers*>& RegisteredKinds() {
  static std::atomic<DdlKindParsers*> registered{nullptr};
  return registered;
}

}  // namespace

DdlKindParsers& BuiltInDdlKindParsers() {
  static DdlKindParsers base;
  // The acquire pairs with the release in RegisterDdlKindParsers: a thread that sees the pointer
  // also sees the set fully built.
  DdlKindParsers* registered = RegisteredKinds().load(std::memory_order_acquire);
  return registered != nullptr ? *registered : base;
}

// Stores the bare pointer without taking ownership; the set replaced is not deleted.
void RegisterDdlKindParsers(DdlKindParsers* kinds) { RegisteredKinds().store(kinds, std::memory_order_release); }

// Until a kind's parser is plugged in, its statements are refused.
int32_t DdlKindParsers::CreateTable(ServerSqlParser&, TokenList&, int32_t, uint32_t, uint32_t) {
  return kUnderDevelopment;
}
int32_t DdlKindParsers::CreateObject(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::ObjectColumns(ServerSqlParser&, TokenList&, uint32_t, int32_t, int32_t&) {
  return kUnderDevelopment;
}
int32_t DdlKindParsers::CreateDatabase(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateUser(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateRole(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateTablespace(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
// The one kind with a working default; an override replaces ParseCreateView altogether.
int32_t DdlKindParsers::CreateView(ServerSqlParser& parser, TokenList& words, int32_t first, int32_t view,
                                   bool orReplace) {
  return ParseCreateView(parser, words, first, view, orReplace);
}
int32_t DdlKindParsers::AlterTable(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterObject(ServerSqlParser&, TokenList&, uint32_t, int32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterIndex(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterSystem(ServerSqlParser&, TokenList&, uint32_t, int32_t) { return kUnderDevelopment; }
// The base refuses here too and never answers kNothingToAlter.
int32_t DdlKindParsers::AlterTablespace(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterDatabase(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterUser(ServerSqlParser&, TokenList&, uint32_t) { return kUnderDevelopment; }

}  // namespace trelun
