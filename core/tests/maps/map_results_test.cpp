// The maps' result codes: one meaning each. A code a client may see reads
// as its message text; the code of a present key is internal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/common/internal_codes.h"
#include "core/maps/map_results.h"
#include "core/messages/message_tables.h"

namespace trelun {
namespace {

TEST(MapResults, ClientCodesReadAsTheirTextsAndKeyPresentIsInternal) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {map_result::kOk, "OK"},
      {map_result::kOutOfMemory, "Failed to allocate memory"},
      {map_result::kNullArgument, "An error occurred because pointer is null"},
      {map_result::kBadArgument, "Parameter is incorrect or invalid"},
      {map_result::kNotInitialised, "Hash object is not initialized"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(GetErrorText(MessageTable::English, c.code)), c.text) << c.code;
    EXPECT_FALSE(IsInternalCode(c.code)) << c.code;
    EXPECT_NE(c.code, map_result::kKeyPresent) << c.code;
  }
  EXPECT_TRUE(IsInternalCode(map_result::kKeyPresent));
  EXPECT_EQ(std::string(GetErrorText(MessageTable::English, map_result::kKeyPresent)), kUnknownErrorEnglish);
}

}  // namespace
}  // namespace trelun
