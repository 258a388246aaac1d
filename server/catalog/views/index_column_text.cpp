/*
 * Writes a JSON key path as text, starting at "$", adding one piece per step and ending with the
 * key's type. Each step is reduced to a member name, which may be empty, and an element number,
 * and AppendJsonKeyStepText turns the pair into text. A null path has no steps and gives just "$"
 * and the suffix.
 */
#include "server/catalog/views/index_column_text.h"

#include <string>
#include <string_view>

#include "core/json/json_key_path.h"
#include "core/json/json_key_path_text.h"
#include "server/catalog/dictionary/index_info.h"

namespace trelun {
namespace {

constexpr uint16_t kAnyElement = 0x7FFF;

bool HasMember(const IndexKeyPath& path, int32_t step) {
  return path.m_pSteps != nullptr && path.m_pSteps[step] != nullptr && path.m_pSteps[step][0] != '\0';
}

// A step's element, -1 for none (an element step's flag is set, so that
// element 0 is told from no element).
int32_t ArrayIndex(const IndexKeyPath& path, int32_t step) {
  if (path.m_pStepInfo == nullptr) return -1;
  const IndexKeyPathStep& info = path.m_pStepInfo[step];
  // Flag 1 with index 0 gives element 0, flag 0 with index 0 gives -1, and flag 0 with index 3
  // still gives 3.
  return info.m_nFlag != 0 || info.m_nArrayIndex != 0 ? info.m_nArrayIndex : -1;
}

const char* KeyTypeSuffix(uint8_t key_type) {
  if (key_type == 11 || key_type == 12 || key_type == 13 || key_type == 15) return "(NUMBER)";
  if ((key_type >= 16 && key_type <= 20) || key_type == 25) return "(STRING)";
  return "";
}

}  // namespace

const char* DeclaredPathKeyType(uint8_t key_type) {
  if (key_type == 11) return " (INT)";
  if (key_type == 12) return " (BIGINT)";
  if (key_type == 13 || key_type == 15) return " (NUMBER)";
  return "";
}

void AppendIndexPathText(const IndexKeyPath* path, uint8_t key_type, ViewTextBuilder& text, PathKeyTypeText form) {
  text.Append("$");
  const int32_t steps = path != nullptr ? path->m_nStepCount : 0;
  std::string step_text;
  for (int32_t s = 0; s < steps; ++s) {
    const std::string_view name = HasMember(*path, s) ? std::string_view(path->m_pSteps[s]) : std::string_view();
    const int32_t element = ArrayIndex(*path, s);
    step_text.clear();
    // The stored any-element mark is tested first, since it is a positive number and would
    // otherwise be printed as a plain subscript.
    AppendJsonKeyStepText(name, element == kAnyElement ? kJsonKeyAnyElement : element < 0 ? kJsonKeyNoSubscript : element,
                          step_text);
    text.Append(step_text);
  }
  text.Append(form == PathKeyTypeText::kShown ? KeyTypeSuffix(key_type) : DeclaredPathKeyType(key_type));
}

}  // namespace trelun
