#include "server/catalog/dictionary/view_definition.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/text/text_compare.h"

namespace trelun {

namespace {
constexpr size_t kTextPadding = 8;
constexpr size_t kItemNameSize = 32;
}  // namespace

ViewDefinition* NewViewDefinition(std::string_view text, uint16_t select_offset, uint32_t select_length,
                                  uint8_t query_database) {
  if (size_t{select_offset} + select_length > text.size() || text.size() > INT32_MAX - kTextPadding) return nullptr;
  auto* copy = static_cast<char*>(std::calloc(text.size() + kTextPadding, 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  auto* definition = new (std::nothrow) ViewDefinition;
  if (definition == nullptr) {
    std::free(copy);
    return nullptr;
  }
  definition->m_nSelectOffset = select_offset;
  definition->m_nQueryDatabase = query_database;
  definition->m_nSelectLength = select_length;
  definition->m_nTextLength = static_cast<int32_t>(text.size());
  definition->m_pText = copy;
  return definition;
}

bool SetViewItemNames(ViewDefinition* definition, const uint8_t* names, uint16_t count) {
  if (definition == nullptr || count == 0) return true;
  auto* copy = static_cast<char*>(std::malloc(size_t{count} * kItemNameSize));
  if (copy == nullptr) return false;
  std::memcpy(copy, names, size_t{count} * kItemNameSize);
  std::free(definition->m_pItemNames);
  definition->m_pItemNames = copy;
  definition->m_nItemNameCount = count;
  return true;
}

void FreeViewDefinition(void* definition) {
  auto* view = static_cast<ViewDefinition*>(definition);
  if (view == nullptr) return;
  std::free(view->m_pItemNames);
  std::free(view->m_pText);
  delete view;
}

std::string_view ViewSelectText(const ViewDefinition* definition) {
  if (definition == nullptr || definition->m_pText == nullptr) return {};
  return std::string_view(definition->m_pText + definition->m_nSelectOffset, definition->m_nSelectLength);
}

bool ViewColumnListWritten(const ViewDefinition* definition) {
  if (definition == nullptr || definition->m_pText == nullptr) return false;
  const std::string_view before(definition->m_pText, definition->m_nSelectOffset);
  size_t end = before.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos || end < 2) return false;
  const bool as = (before[end - 1] == 'A' || before[end - 1] == 'a') && (before[end] == 'S' || before[end] == 's');
  if (!as) return false;
  end = before.find_last_not_of(" \t\r\n", end - 2);
  return end != std::string_view::npos && before[end] == ')';
}

bool ViewMaterialised(const ViewDefinition* definition) {
  if (definition == nullptr || definition->m_pText == nullptr) return false;
  // The options stand before the word VIEW; quoted names and accounts are
  // passed over whole.
  const std::string_view before(definition->m_pText, definition->m_nSelectOffset);
  std::string_view last[2];
  for (size_t at = 0; at < before.size();) {
    const char c = before[at];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t close = before.find(c, at + 1);
      if (close == std::string_view::npos) return false;
      at = close + 1;
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '=') {
      ++at;
      continue;
    }
    size_t end = at + 1;
    while (c != '=' && end < before.size() &&
           (std::isalnum(static_cast<unsigned char>(before[end])) != 0 || before[end] == '_')) {
      ++end;
    }
    const std::string_view word = before.substr(at, end - at);
    if (EqualsNoCase(word, "VIEW")) return false;
    if (EqualsNoCase(word, "TEMPTABLE") && last[1] == "=" && EqualsNoCase(last[0], "ALGORITHM")) return true;
    last[0] = last[1];
    last[1] = word;
    at = end;
  }
  return false;
}

}  // namespace trelun
