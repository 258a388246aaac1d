#include "platform/resource.h"

#include "platform/resource_table.h"

namespace trelun::platform {

const EmbeddedResource* FindResource(std::string_view type, uint32_t id) {
  for (size_t i = 0; i < detail::kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& resource = *detail::kEmbeddedResources[i];
    if (resource.id == id && type == resource.type) return &resource;
  }
  return nullptr;
}

}  // namespace trelun::platform
