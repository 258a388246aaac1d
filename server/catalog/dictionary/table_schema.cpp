#include "server/catalog/dictionary/table_schema.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

void FreeMemberList(char** names, int32_t count) {
  for (int32_t i = 0; names != nullptr && i < count; ++i) std::free(names[i]);
  std::free(names);
}

// The buffers of one definition, detached together so that they can wait
// for readers as one piece.
struct DetachedFieldBuffers {
  unsigned char* default_expr;
  char* default_text;
  unsigned char* on_update_expr;
  char* on_update_text;
  char** enum_names;
  int32_t enum_count;
  GeneratedColumnExpr* generated;
};

DetachedFieldBuffers Detach(TableFieldInfo* d) {
  DetachedFieldBuffers b{d->m_pDefaultExpr,  d->m_pDefaultText, d->m_pOnUpdateExpr, d->m_pOnUpdateText,
                         d->m_pEnumNames,    d->m_nEnumCount,   d->m_pGenerated};
  d->m_pDefaultExpr = nullptr;
  d->m_pDefaultText = nullptr;
  d->m_pOnUpdateExpr = nullptr;
  d->m_pOnUpdateText = nullptr;
  d->m_pEnumNames = nullptr;
  d->m_nEnumCount = 0;
  d->m_pGenerated = nullptr;
  d->m_nDefaultExprLen = d->m_nDefaultExprRoot = 0;
  d->m_nOnUpdateExprLen = d->m_nOnUpdateExprRoot = 0;
  return b;
}

void FreeBuffers(const DetachedFieldBuffers& b) {
  std::free(b.default_expr);
  std::free(b.default_text);
  std::free(b.on_update_expr);
  std::free(b.on_update_text);
  FreeMemberList(b.enum_names, b.enum_count);
  FreeFieldExtension(b.generated);
}

void FreeDetachedBuffers(void* memory) {
  auto* buffers = static_cast<DetachedFieldBuffers*>(memory);
  FreeBuffers(*buffers);
  delete buffers;
}

}  // namespace

void InitFieldDefinition(TableFieldInfo* definition) {
  std::memset(definition, 0, sizeof *definition);
  definition->m_bNullable = 1;
}

void FreeFieldExtension(GeneratedColumnExpr* expression) {
  if (expression == nullptr) return;
  std::free(expression->m_pExpr);
  std::free(expression->m_pText);
  std::free(expression);
}

void DestroyFieldDefinition(TableFieldInfo* definition) { FreeBuffers(Detach(definition)); }

void ReleaseFieldAuxData(TableFieldInfo* definition) {
  auto* buffers = new (std::nothrow) DetachedFieldBuffers(Detach(definition));
  if (buffers == nullptr) {
    // Without memory for the holder nothing can wait for the readers: the
    // buffers are kept (a leak) rather than freed under them.
    return;
  }
  RetireMemory(buffers, &FreeDetachedBuffers);
}

void InitTableSchema(TableSchema* schema) { std::memset(schema, 0, sizeof *schema); }

void DestroyTableSchema(TableSchema* schema, uint32_t count) {
  if (schema == nullptr) return;
  for (uint32_t i = 0; schema->m_pTableFieldInfo != nullptr && i < count; ++i) {
    DestroyFieldDefinition(&schema->m_pTableFieldInfo[i]);
  }
  std::free(schema->m_pTableFieldInfo);
  std::free(schema);
}

}  // namespace trelun
