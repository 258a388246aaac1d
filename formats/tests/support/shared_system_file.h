#pragma once
// Test helper: the system file as the persistence service shares it with
// the server, with the format's geometry, the loading byte, and parameters
// that the server's attach accepts (each may be replaced).
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_image.h"

namespace trelun::formats::testing {

// The mapping holds the header and both map areas (no record blocks).
inline constexpr size_t kSharedSystemFileSize = static_cast<size_t>(kSystemFirstBlockOffset);

struct ParameterValue {
  int32_t n;
  int32_t value;
};

inline const std::vector<ParameterValue>& DefaultSharedParameters() {
  static const std::vector<ParameterValue> defaults = {
      {6, 3}, {9, 1}, {12, 24}, {35, 100}, {36, 60}, {44, 0}, {51, 28800}};
  return defaults;
}

// The header bytes (kSystemHeaderSize) of a new shared system file.
inline std::vector<std::byte> NewSharedSystemFileHeader(bool loading, const std::vector<ParameterValue>& overrides = {},
                                                        uint16_t database_id = 7) {
  std::vector<uint8_t> bytes(kSharedSystemFileSize);
  SystemFileImage image(bytes.data(), bytes.size());
  WriteSystemFileGeometry(image, static_cast<int64_t>(kSharedSystemFileSize), 1);
  LAYOUT_STORE(bytes.data(), SystemFileHeader, loading, static_cast<uint8_t>(loading ? 1 : 0));
  LAYOUT_STORE(bytes.data(), SystemFileHeader, database_id, database_id);
  for (const auto* list : {&DefaultSharedParameters(), &overrides}) {
    for (const ParameterValue& p : *list) (void)WriteSystemParameter(image, p.n, p.value, 1);  // valid numbers
  }
  LAYOUT_STORE(bytes.data(), SystemFileHeader, changed, uint8_t{0});
  std::vector<std::byte> header(static_cast<size_t>(kSystemHeaderSize));
  std::memcpy(header.data(), bytes.data(), header.size());
  return header;
}

}  // namespace trelun::formats::testing
