#include "core/collation/pinyin_resource.h"

#include <cstdio>
#include <cstdlib>

#include "platform/resource.h"

namespace trelun {

std::span<const uint8_t> PinyinRecordsResource() {
  const platform::EmbeddedResource* resource =
      platform::FindResource(kPinyinResourceType, kPinyinResourceId);
  if (resource == nullptr) {
    // core/CMakeLists.txt embeds the table into every program that links
    // the core library, so this is a broken build, not a run-time state.
    std::fprintf(stderr, "The pinyin table is not compiled into this program\n");
    std::abort();
  }
  return {resource->data, resource->size};
}

}  // namespace trelun
