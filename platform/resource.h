#pragma once
// Data files compiled into the programs (such as the pinyin table), found by
// a type name and a numeric id. The bytes live in the program image: they
// are never missing at run time and need no freeing.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun::platform {

struct EmbeddedResource {
  const char* type;
  uint32_t id;
  const unsigned char* data;
  size_t size;
};

// The resource registered as (type, id) with trelun_embed_resource in the
// build, or nullptr when the program holds no such resource. Type names
// compare case-sensitively.
const EmbeddedResource* FindResource(std::string_view type, uint32_t id);

}  // namespace trelun::platform
