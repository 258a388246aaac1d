#include "server/catalog/load/table_columns.h"

#include <cstdlib>
#include <cstring>

#include "core/catalog_base/column_types.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/load_helpers.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/stored_expression.h"
#include "server/catalog/load/table_record.h"

namespace trelun {

void FillColumnDefinition(const TableColumnEntry& entry, TableFieldInfo* d) {
  d->m_nFieldNo = entry.column_no;
  d->m_nMySQLType = entry.mysql_type;
  d->m_nPosition = entry.position;
  d->m_bNullable = entry.nullable;
  d->m_bPrimaryKey = entry.primary_key;
  d->m_nCharset = entry.charset;
  d->m_nCollation = entry.collation;
  std::memcpy(d->m_sFieldName, entry.name, sizeof entry.name);
  d->m_bHasDefault = entry.has_default;
  d->m_bZerofill = entry.zerofill;
  d->m_bUnsigned = entry.is_unsigned;
  d->m_nValueType = entry.value_type;
  d->m_nScale = entry.scale;
  d->m_bBinary = entry.binary;
  d->m_bAutoIncrement = entry.auto_increment;
  d->m_nLength = static_cast<uint32_t>(entry.length);
  d->m_bExpression = entry.generated;
  d->m_nDefaultExprLen = 0;
  std::memset(d->m_sComment, 0, sizeof d->m_sComment);
  if (entry.dropped != 0) {
    d->m_nPosition = 0;
    d->m_nFieldNo = 0;
  }
}

namespace {

// A NUL-terminated copy of `length` bytes.
char* CopyText(const uint8_t* bytes, int64_t length) {
  auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

}  // namespace

int32_t TableColumnLoader::OutOfRange(const char* what) const {
  return ReportOutOfRange(kTableMessages, block_number_, record_number_, what);
}

int32_t TableColumnLoader::Load(uint32_t p, const uint8_t* entry_bytes, const ColumnArea& area) {
  TableColumnEntry entry;
  std::memcpy(&entry, entry_bytes, sizeof entry);
  TableFieldInfo& d = table_.m_pTableSchema->m_pTableFieldInfo[p];
  FieldInfo& field = table_.m_pFieldInfo[p];
  FillColumnDefinition(entry, &d);
  if (d.m_bAutoIncrement != 0 && d.m_nFieldNo != 0) table_.m_nAutoIncrementField = d.m_nFieldNo;
  MakeFieldInfo(d, &field);
  if (entry.extension != 0) {
    const int64_t at = area.origin + entry.extension;
    if (!area.piece.Holds(at, sizeof(ColumnExtensionDirectory))) return OutOfRange("column extension");
    if (int32_t rc = ReadExtension(p, area.piece.At(at), area); rc != kOk) return rc;
  }
  if (d.m_nFieldNo != 0 && d.m_nFieldNo != p + 1) {
    Trace("LoadTableData", kLogInitializingObjectDataFoundColumnOrdinalInLoadTableData,
          table_.m_nObjectID, d.m_nFieldNo, p);
    return kObjectFieldNumberIncorrect;
  }
  if (field.m_nFieldNo == 0) return kOk;
  return EnterColumnName(table_.m_mapFieldName, entry.name, field.m_nFieldNo);
}

int32_t TableColumnLoader::ReadExtension(uint32_t p, const uint8_t* directory_bytes, const ColumnArea& area) {
  ColumnExtensionDirectory dir;
  std::memcpy(&dir, directory_bytes, sizeof dir);
  TableFieldInfo& d = table_.m_pTableSchema->m_pTableFieldInfo[p];
  int32_t rc = kOk;
  if (dir.default_text != 0) rc = TextPart(area, dir.default_text, &d.m_pDefaultText);
  if (rc == kOk && dir.default_expr != 0) {
    rc = ExpressionPart(area, dir.default_expr, dir.default_root, &d.m_pDefaultExpr, &d.m_nDefaultExprLen);
    d.m_nDefaultExprRoot = dir.default_root;
  }
  if (rc == kOk && dir.on_update_text != 0) rc = TextPart(area, dir.on_update_text, &d.m_pOnUpdateText);
  if (rc == kOk && dir.on_update_expr != 0) {
    rc = ExpressionPart(area, dir.on_update_expr, dir.on_update_root, &d.m_pOnUpdateExpr, &d.m_nOnUpdateExprLen);
    d.m_nOnUpdateExprRoot = dir.on_update_root;
  }
  if (rc == kOk && dir.comment != 0) rc = Comment(area, dir.comment, d.m_sComment);
  if (rc != kOk || dir.members_or_generated == 0) return rc;
  if (d.m_bExpression != 0) return Generated(area, dir.members_or_generated, p);
  if (d.m_nMySQLType == kMySqlTypeEnum || d.m_nMySQLType == kMySqlTypeSet) {
    return Members(area, dir.members_or_generated, p);
  }
  return kOk;
}

int32_t TableColumnLoader::PrefixedPart(const ColumnArea& area, int32_t offset, RecordRange* part) const {
  const int64_t at = area.origin + offset;
  if (!area.piece.Holds(at, 1)) return OutOfRange("column part length");
  int64_t length = *area.piece.At(at);
  int64_t bytes = at + 1;
  if (length == kLongPartLength) {
    if (!area.piece.Holds(bytes, sizeof(int32_t))) return OutOfRange("column part length");
    length = area.piece.Load<int32_t>(bytes);
    bytes += sizeof(int32_t);
  }
  if (!area.piece.Holds(bytes, length)) return OutOfRange("column part");
  *part = RecordRange{area.piece.At(bytes), length};
  return kOk;
}

int32_t TableColumnLoader::TextPart(const ColumnArea& area, int32_t offset, char** text) const {
  RecordRange part;
  if (int32_t rc = PrefixedPart(area, offset, &part); rc != kOk) return rc;
  *text = CopyText(part.data, part.size);
  return *text == nullptr ? kOutOfMemory : kOk;
}

int32_t TableColumnLoader::CopyExpression(uint8_t* stored, int32_t length, int32_t root,
                                          unsigned char** copy) const {
  const uint8_t* source = stored;
  if (context_.upgrade_stamp != 0 && context_.write_back != nullptr && length > 0) {
    uint8_t* converted = context_.write_back->Add(stored, length);
    if (converted == nullptr) return kOutOfMemory;
    const int32_t rc = ConvertStoredExpression(converted, length, static_cast<uint32_t>(root));
    if (rc == kBlockDataStructSizeMismatch) return OutOfRange("stored expression node");
    if (rc != kOk) return rc;
    source = converted;
  }
  *copy = static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (*copy == nullptr) return kOutOfMemory;
  if (length > 0) std::memcpy(*copy, source, static_cast<size_t>(length));
  return kOk;
}

int32_t TableColumnLoader::ExpressionPart(const ColumnArea& area, int32_t offset, int32_t root, unsigned char** copy,
                                          int32_t* length) const {
  RecordRange part;
  if (int32_t rc = PrefixedPart(area, offset, &part); rc != kOk) return rc;
  *length = static_cast<int32_t>(part.size);
  return CopyExpression(part.data, *length, root, copy);
}

int32_t TableColumnLoader::Comment(const ColumnArea& area, int32_t offset, char (&comment)[64]) const {
  const int64_t at = area.origin + offset;
  if (!area.piece.Holds(at, 1)) return OutOfRange("column comment");
  const uint8_t length = *area.piece.At(at);
  if (!area.piece.Holds(at + 1, length)) return OutOfRange("column comment");
  // A longer comment does not fit the definition's field: it is left out.
  if (length <= kLongestComment) std::memcpy(comment, area.piece.At(at + 1), length);
  comment[sizeof comment - 1] = '\0';
  return kOk;
}

int32_t TableColumnLoader::Members(const ColumnArea& area, int32_t offset, uint32_t p) {
  const int64_t list = area.origin + offset;
  if (!area.piece.Holds(list, sizeof(int32_t))) return OutOfRange("member list");
  const int32_t count = area.piece.Load<int32_t>(list);
  const int64_t entries = list + static_cast<int64_t>(sizeof(int32_t));
  if (count < 0 || !area.piece.Holds(entries, int64_t{count} * static_cast<int64_t>(sizeof(MemberListEntry)))) {
    return OutOfRange("member list");
  }
  TableFieldInfo& d = table_.m_pTableSchema->m_pTableFieldInfo[p];
  // In memory entry 0 is the empty text ("no value"), the members follow.
  d.m_pEnumNames = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (d.m_pEnumNames == nullptr) return kOutOfMemory;
  d.m_nEnumCount = count + 1;
  d.m_pEnumNames[0] = CopyText(nullptr, 0);
  if (d.m_pEnumNames[0] == nullptr) return kOutOfMemory;
  for (int32_t m = 0; m < count; ++m) {
    MemberListEntry member;
    std::memcpy(&member, area.piece.At(entries + m * int64_t{sizeof member}), sizeof member);
    const int64_t length = member.length;
    if (length < 0 || (length > 0 && !area.piece.Holds(list + member.text, length))) return OutOfRange("member text");
    d.m_pEnumNames[m + 1] = CopyText(length > 0 ? area.piece.At(list + member.text) : nullptr, length);
    if (d.m_pEnumNames[m + 1] == nullptr) return kOutOfMemory;
  }
  return kOk;
}

int32_t TableColumnLoader::Generated(const ColumnArea& area, int32_t offset, uint32_t p) {
  const int64_t at = area.origin + offset;
  if (!area.piece.Holds(at, sizeof(GeneratedPartHead))) return OutOfRange("generated column");
  GeneratedPartHead head;
  std::memcpy(&head, area.piece.At(at), sizeof head);
  const int64_t expr = at + static_cast<int64_t>(sizeof head);
  if (!area.piece.Holds(expr, head.expr_length)) return OutOfRange("generated expression");
  if (head.text_length < 0 || !area.piece.Holds(expr + int64_t{head.text}, head.text_length)) {
    return OutOfRange("generated text");
  }
  auto* generated = static_cast<GeneratedColumnExpr*>(std::calloc(1, sizeof(GeneratedColumnExpr)));
  if (generated == nullptr) return kOutOfMemory;
  TableFieldInfo& d = table_.m_pTableSchema->m_pTableFieldInfo[p];
  d.m_pGenerated = generated;
  generated->m_nStorage = static_cast<uint8_t>(head.storage);
  generated->m_nExprLen = head.expr_length;
  generated->m_nExprRoot = head.root;
  generated->m_nTextLen = head.text_length;
  if (int32_t rc = CopyExpression(area.piece.At(expr), head.expr_length, head.root, &generated->m_pExpr); rc != kOk) {
    return rc;
  }
  int64_t text_length = head.text_length > 0 ? head.text_length - 1 : 0;
  generated->m_pText = CopyText(text_length > 0 ? area.piece.At(expr + head.text) : nullptr, text_length);
  if (generated->m_pText == nullptr) return kOutOfMemory;
  d.m_bExpression = 1;
  table_.m_pFieldInfo[p].m_bExpression = 1;
  return kOk;
}

}  // namespace trelun
