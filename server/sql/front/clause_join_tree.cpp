/*
 * Completes a FROM list's join tree by handing the parser's arena to CompleteJoinTree, whose code
 * is returned unchanged.
 */
#include "core/session/join_tree.h"
#include "core/session/service_bson.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

int32_t BuildJoinTree(ServerSqlParser& parser, uint32_t firstRef, uint32_t& root) {
  return CompleteJoinTree(*parser.arena, firstRef, root);
}

}  // namespace trelun
