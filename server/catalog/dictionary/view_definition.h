#pragma once
// What a view's descriptor keeps of it (`ObjectInfo::m_pView`): the text
// of the statement that made it and where its SELECT lies in that text.
// The SELECT is parsed again, by names, each time a statement reads the
// view, so nothing bound at creation is trusted later.
#include <cstdint>
#include <string_view>

namespace trelun {

struct ViewDefinition {
  uint16_t m_nSelectOffset = 0;   // byte offset of the SELECT in the text
  uint8_t m_nQueryDatabase = 0;   // the database the SELECT's names are read in
  uint32_t m_nSelectLength = 0;   // bytes of the SELECT from there
  int32_t m_nTextLength = 0;
  char* m_pText = nullptr;        // text length + 8 bytes, zero filled
  // With a column list: per column the name its query item gave when the
  // view was made (32 bytes each, NUL padded); null when not stored.
  char* m_pItemNames = nullptr;
  uint16_t m_nItemNameCount = 0;
};

// A definition owning a copy of `text`; null without memory or when the
// SELECT range does not lie inside the text.
ViewDefinition* NewViewDefinition(std::string_view text, uint16_t select_offset, uint32_t select_length,
                                  uint8_t query_database);
void FreeViewDefinition(void* definition);
// Keeps a copy of `count` item names of 32 bytes each; false without memory.
bool SetViewItemNames(ViewDefinition* definition, const uint8_t* names, uint16_t count);

// The view's SELECT text (empty for a null definition).
std::string_view ViewSelectText(const ViewDefinition* definition);

// Whether the statement that made the view wrote a column list: the last
// word before the AS that opens the SELECT ends in ')' (a name cannot,
// unless quoted, and then it ends in its quote).
bool ViewColumnListWritten(const ViewDefinition* definition);
// Whether the view was made with ALGORITHM = TEMPTABLE: its rows are always
// materialised, never merged into the statement that reads it.
bool ViewMaterialised(const ViewDefinition* definition);

}  // namespace trelun
