#pragma once
// A system-file header image in memory: the format's geometry and magic in
// place, everything else zero.
#include <cstdint>
#include <vector>

#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_image.h"

namespace trelun::storage_service::testing {

class HeaderImage {
 public:
  HeaderImage() : bytes_(kSystemFirstBlockOffset) { WriteSystemFileGeometry(image(), kSystemFirstBlockOffset, 1); }
  SystemFileImage image() { return SystemFileImage(bytes_.data(), bytes_.size()); }
  uint8_t* header() { return bytes_.data(); }
  int32_t Parameter(int32_t n) {
    int32_t value = 0;
    EXPECT_EQ(ReadSystemParameter(image(), n, &value), 0);
    return value;
  }
  void SetParameter(int32_t n, int32_t value) { EXPECT_EQ(WriteSystemParameter(image(), n, value, 1), 0); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace trelun::storage_service::testing
