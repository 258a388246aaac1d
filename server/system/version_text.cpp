/*
 * Keeps the server's version text in a static buffer that SetServerVersionText fills and
 * ServerVersionText hands out as a view, with the default standing in while the stored length is
 * 0.
 */
#include "server/system/version_text.h"

#include <atomic>
#include <cstring>

namespace trelun {
namespace {

char g_text[kVersionSettingLimit + 1] = {};
// 0 until a text is chosen; the release store publishes the bytes above.
std::atomic<size_t> g_length{0};

}  // namespace

std::string_view ChooseVersionText(std::string_view setting) {
  // Emptiness is tested first because an empty view has no setting[0]; "8.0" is kept, "v8.0" gives
  // the default.
  return !setting.empty() && setting[0] >= '0' && setting[0] <= '9' ? setting : kDefaultVersionText;
}

void SetServerVersionText(std::string_view setting) {
  std::string_view chosen = ChooseVersionText(setting);
  if (chosen.size() > kVersionSettingLimit) chosen = chosen.substr(0, kVersionSettingLimit);
  g_length.store(0, std::memory_order_relaxed);
  std::memcpy(g_text, chosen.data(), chosen.size());
  g_length.store(chosen.size(), std::memory_order_release);
}

std::string_view ServerVersionText() {
  const size_t length = g_length.load(std::memory_order_acquire);
  return length == 0 ? kDefaultVersionText : std::string_view(g_text, length);
}

}  // namespace trelun
