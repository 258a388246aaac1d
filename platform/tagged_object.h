#pragma once
// Named objects whose shared file has a fixed layout starting with a 32-bit
// tag of its kind (events, semaphores). Opening checks the tag, so a file of
// another kind or a damaged one is refused instead of misread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/mapped_object.h"
#include "platform/object_name.h"

namespace trelun::platform {

// Opens the named object, or creates it holding `image` (whose first four
// bytes are the tag). Returns 0, EINVAL (bad name, or an existing file
// without the tag or too small) or another errno value.
[[nodiscard]] int CreateOrOpenTagged(MappedObject* mapping, std::string_view name, ObjectKind kind,
                                     std::span<const std::byte> image, bool* created);

// Opens an existing named object of image_size bytes that carries the tag;
// ENOENT when there is none.
[[nodiscard]] int OpenTagged(MappedObject* mapping, std::string_view name, ObjectKind kind, uint32_t tag,
                             size_t image_size);

}  // namespace trelun::platform
