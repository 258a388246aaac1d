#include "server/sql/front/ddl_kind_parsers.h"

#include <atomic>

#include "core/common/result_codes.h"
#include "server/sql/front/create_view.h"

namespace trelun {
namespace {

std::atomic<DdlKindParsers*>& RegisteredKinds() {
  static std::atomic<DdlKindParsers*> registered{nullptr};
  return registered;
}

}  // namespace

DdlKindParsers& BuiltInDdlKindParsers() {
  static DdlKindParsers base;
  DdlKindParsers* registered = RegisteredKinds().load(std::memory_order_acquire);
  return registered != nullptr ? *registered : base;
}

void RegisterDdlKindParsers(DdlKindParsers* kinds) { RegisteredKinds().store(kinds, std::memory_order_release); }

// Until a kind's parser is plugged in, its statements are refused.
int32_t DdlKindParsers::CreateTable(CParseSql&, TokenList&, int32_t, uint32_t, uint32_t) {
  return kUnderDevelopment;
}
int32_t DdlKindParsers::CreateObject(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::ObjectColumns(CParseSql&, TokenList&, uint32_t, int32_t, int32_t&) {
  return kUnderDevelopment;
}
int32_t DdlKindParsers::CreateDatabase(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateUser(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateRole(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateTablespace(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::CreateView(CParseSql& parser, TokenList& words, int32_t first, int32_t view,
                                   bool orReplace) {
  return ParseCreateView(parser, words, first, view, orReplace);
}
int32_t DdlKindParsers::AlterTable(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterObject(CParseSql&, TokenList&, uint32_t, int32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterIndex(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterSystem(CParseSql&, TokenList&, uint32_t, int32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterTablespace(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterDatabase(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }
int32_t DdlKindParsers::AlterUser(CParseSql&, TokenList&, uint32_t) { return kUnderDevelopment; }

}  // namespace trelun
