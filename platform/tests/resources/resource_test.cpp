#include "platform/resource.h"

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>

namespace trelun::platform {
namespace {

std::string ReadDataFile(const char* name) {
  std::ifstream in(std::string(TRELUN_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Resources, FindResourceGivesTheFileBytesExactly) {
  const std::string expected = ReadDataFile("resource_sample.bin");
  ASSERT_FALSE(expected.empty());
  const EmbeddedResource* resource = FindResource("TEST", 1);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->size, expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->data), resource->size), expected);
  EXPECT_STREQ(resource->type, "TEST");
  EXPECT_EQ(resource->id, 1u);
}

TEST(Resources, AnEmptyFileIsFoundWithSizeZero) {
  const EmbeddedResource* resource = FindResource("TEST", 2);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->size, 0u);
}

TEST(Resources, UnknownTypeOrIdIsNotFound) {
  EXPECT_EQ(FindResource("TEST", 3), nullptr);
  EXPECT_EQ(FindResource("test", 1), nullptr);
  EXPECT_EQ(FindResource("TES", 1), nullptr);
  EXPECT_EQ(FindResource("", 0), nullptr);
}

}  // namespace
}  // namespace trelun::platform
