/*
 * Parses ALTER INDEX into one IndexDefinition and the action code of the ALTER head. Run reads the
 * index name, then RENAME TO or REBUILD, then lets ReadTable take the optional ON clause up to the
 * end of the statement. Records are appended only after all words have been accepted, so a syntax
 * error leaves the head as it was.
 */
#include "server/sql/ddl_parser/alter_index.h"

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

class AlterIndexParser {
 public:
  AlterIndexParser(ServerSqlParser& parser, TokenList& words, uint32_t head)
      : p_(parser), w_(parser, words), arena_(*parser.arena), head_(head) {}

  int32_t Run() {
    IndexDefinition index{};
    if (int32_t rc = ReadIndexName(w_, 1, index.index_name, kExpectedIndexName, kRenameIndexNotFound); rc != kOk) return rc;
    // First word after the action: 3 follows INDEX name REBUILD, 5 follows INDEX name RENAME TO
    // new.
    int32_t next = 3;
    uint8_t action = kDdlActionRebuildIndex;
    if (w_.Is(2, "RENAME")) {
      if (!w_.Is(3, "TO")) return w_.Fail(kUpdateKeywordMissing, 3);
      if (int32_t rc = ReadIndexName(w_, 4, index.new_name, kExpectedIndexName, kIdentifierTooLong); rc != kOk) return rc;
      action = kDdlActionRenameIndex;
      next = 5;
    } else if (!w_.Is(2, "REBUILD")) {
      return w_.Fail(kUpdateKeywordMissing, 2);
    }
    if (int32_t rc = ReadTable(next, index); rc != kOk) return rc;
    uint32_t detail = 0;
    if (int32_t rc = AppendDdlDetail(p_, head_, sizeof(IndexDefinition), detail); rc != kOk) return rc;
    index.object_kind = kObjectPart;
    WriteRecord(arena_, detail, index);
    // Read after the append, not before: writing back an older copy would undo whatever the append
    // stored in the head.
    DdlObjectRecord head = ReadRecord<DdlObjectRecord>(arena_, head_);
    head.alter_sub_kind = action;
    WriteRecord(arena_, head_, head);
    return kOk;
  }

 private:
  // [ON [TABLE | OBJECT] [db .] t] from word `at`, and nothing after it.
  int32_t ReadTable(int32_t at, IndexDefinition& index) const {
    // No ON clause: the database and table names stay empty in the zeroed record.
    if (!w_.Has(at)) return kOk;
    if (!w_.Is(at, "ON")) return w_.Fail(kUpdateKeywordMissing, at);
    ++at;
    if (w_.Is(at, "TABLE") || w_.Is(at, "OBJECT")) ++at;
    // The dot is looked for one word ahead to tell db.t from t. In ON db.t, `at` moves from db
    // over the dot to t.
    if (w_.IsChar(at + 1, '.')) {
      if (!w_.ReadName(at, index.database_name)) return w_.Fail(kExpectedTableName, at);
      at += 2;
    }
    if (!w_.ReadName(at, index.table_name)) return w_.Fail(kExpectedTableName, at);
    if (w_.Has(at + 1)) return w_.Fail(kUpdateKeywordMissing, at + 1);
    return kOk;
  }

  ServerSqlParser& p_;
  const DdlWords w_;
  CBaseBson& arena_;
  const uint32_t head_;
};

}  // namespace

int32_t ParseAlterIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  // Checked here because the constructor dereferences the arena.
  if (parser.arena == nullptr) return kNullArgument;
  return AlterIndexParser(parser, words, ddlObject).Run();
}

}  // namespace trelun
