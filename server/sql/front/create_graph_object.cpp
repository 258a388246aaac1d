// CREATE GRAPHOBJECT | GRAPHTABLE name NODE (columns) RELATION (columns)
// [DATAFILE | TABLEFILE | TREEFILE | INDEXFILE | KVFILE 'file'] ...
#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/file_option.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr int32_t kShortestGraph = 3;

// The CreateRecord field that a file option word names.
enum class FileField : uint8_t { kNone, kData, kTree, kKeyValue };

FileField FileFieldOf(KeywordID id) {
  switch (id) {
    case ddl_word::kDataFile:
    case ddl_word::kTableFile: return FileField::kData;
    case ddl_word::kTreeFile:
    case ddl_word::kIndexFile: return FileField::kTree;
    case ddl_word::kKeyValueFile: return FileField::kKeyValue;
    default: return FileField::kNone;
  }
}

void SetFileField(FileField field, uint32_t handle, CreateRecord& record) {
  switch (field) {
    case FileField::kData: record.data_file = handle; break;
    case FileField::kTree: record.tree_file = handle; break;
    case FileField::kKeyValue: record.key_value_file = handle; break;
    case FileField::kNone: break;
  }
}

}  // namespace

int32_t ParseCreateGraphObject(ServerSqlParser& parser, TokenList& words, uint32_t create, DdlKindParsers& kinds) {
  const DdlWords w(parser, words);
  CBaseBson& arena = *parser.arena;
  if (w.Count() < kShortestGraph) return w.Fail(kCreateSyntaxError, w.Count());
  CreateRecord record = ReadRecord<CreateRecord>(arena, create);
  ObjectDefinition node = ReadRecord<ObjectDefinition>(arena, record.definition);
  char name[ServerSqlParser::kNameBufferSize];
  if (!w.ReadName(1, name)) return w.Fail(kExpectedTableName, 1);
  std::memcpy(node.graph_name, name, strnlen(name, sizeof node.graph_name));
  WriteRecord(arena, record.definition, node);
  if (parser.GetTokenID(words, 2) != ddl_word::kNode) return w.Fail(kCreateSyntaxError, 2);
  int32_t relation = 3;
  while (relation < w.Count() && parser.GetTokenID(words, relation) != ddl_word::kRelation) ++relation;
  if (relation == w.Count()) return w.Fail(kExpectedTableName, 0);
  int32_t last = relation;
  if (int32_t rc = kinds.ObjectColumns(parser, words, record.definition, 3, last); rc != kOk) return rc;
  // Words between the node part and RELATION would be dropped silently.
  if (last + 1 != relation) return w.Fail(kCreateSyntaxError, last + 1);
  last = w.Count();
  if (int32_t rc = kinds.ObjectColumns(parser, words, node.relation_part, relation + 1, last); rc != kOk) return rc;
  for (int32_t i = last + 1; i < w.Count(); i += 2) {
    const FileField field = FileFieldOf(parser.GetTokenID(words, i));
    // A word that is no file option would be dropped silently.
    if (field == FileField::kNone) return w.Fail(kCreateSyntaxError, i);
    if (!w.Has(i + 1)) return w.Fail(kCreateSyntaxError, i + 1);
    uint32_t text = 0;
    if (int32_t rc = CopyFileName(w, i + 1, text); rc != kOk) return rc;
    SetFileField(field, text, record);
  }
  WriteRecord(arena, create, record);
  return kOk;
}

}  // namespace trelun
