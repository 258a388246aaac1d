#include "platform/tagged_object.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace trelun::platform {

int CreateOrOpenTagged(MappedObject* mapping, std::string_view name, ObjectKind kind,
                       std::span<const std::byte> image, bool* created) {
  mapping->Close();
  uint32_t tag = 0;
  if (image.size() < sizeof tag) return EINVAL;
  std::memcpy(&tag, image.data(), sizeof tag);
  std::string path;
  if (int rc = ObjectPath(name, kind, &path); rc != 0) return rc;
  if (int rc = mapping->CreateOrOpen(path, image.size(), image, created); rc != 0) return rc;
  return mapping->RequireTag(tag, image.size());
}

int OpenTagged(MappedObject* mapping, std::string_view name, ObjectKind kind, uint32_t tag, size_t image_size) {
  mapping->Close();
  std::string path;
  if (int rc = ObjectPath(name, kind, &path); rc != 0) return rc;
  if (int rc = mapping->Open(path); rc != 0) return rc;
  return mapping->RequireTag(tag, image_size);
}

}  // namespace trelun::platform
