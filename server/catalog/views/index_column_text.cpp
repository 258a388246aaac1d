#include "server/catalog/views/index_column_text.h"

#include "server/catalog/dictionary/index_info.h"

namespace trelun {
namespace {

constexpr uint16_t kAnyElement = 0x7FFF;

bool HasMember(const IndexKeyPath& path, int32_t step) {
  return path.m_pSteps != nullptr && path.m_pSteps[step] != nullptr && path.m_pSteps[step][0] != '\0';
}

uint16_t ArrayIndex(const IndexKeyPath& path, int32_t step) {
  return path.m_pStepInfo != nullptr ? path.m_pStepInfo[step].m_nArrayIndex : 0;
}

const char* KeyTypeSuffix(uint8_t key_type) {
  if (key_type == 11 || key_type == 12 || key_type == 13 || key_type == 15) return "(NUMBER)";
  if ((key_type >= 16 && key_type <= 20) || key_type == 25) return "(STRING)";
  return "";
}

}  // namespace

void AppendIndexPathText(const IndexKeyPath* path, uint8_t key_type, ViewTextBuilder& text) {
  text.Append("$");
  const int32_t steps = path != nullptr ? path->m_nStepCount : 0;
  for (int32_t s = 0; s < steps; ++s) {
    const bool member = HasMember(*path, s);
    // A member is reached with a dot, an element with brackets only.
    if (member) {
      text.Append(".\"");
      text.Append(path->m_pSteps[s]);
      text.Append("\"");
    }
    const uint16_t element = ArrayIndex(*path, s);
    if (element == kAnyElement) {
      text.Append("[ANY]");
    } else if (element != 0) {
      text.Append("[");
      text.AppendNumber(element);
      text.Append("]");
    }
  }
  text.Append(KeyTypeSuffix(key_type));
}

}  // namespace trelun
