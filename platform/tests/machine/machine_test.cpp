#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "platform/file_times.h"
#include "platform/guid.h"
#include "platform/machine_info.h"
#include "platform/system_error.h"

namespace trelun::platform {
namespace {

TEST(MachineInfo, DescribesProcessorSystemMemoryAndDisk) {
  ProcessorInfo processor = DescribeProcessor();
  EXPECT_GE(processor.count, 1);
  EXPECT_GE(processor.mhz, 0);

  utsname kernel{};
  ASSERT_EQ(uname(&kernel), 0);
  EXPECT_NE(DescribeOperatingSystem().find(kernel.release), std::string::npos);

  MemoryInfo memory;
  ASSERT_TRUE(ReadMemoryInfo(&memory));
  EXPECT_GT(memory.total_physical, 0u);
  EXPECT_LE(memory.available_physical, memory.total_physical);
  EXPECT_LE(memory.available_swap, memory.total_swap);

  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  ASSERT_TRUE(ReadDiskSpace(std::filesystem::temp_directory_path(), &free_bytes, &total_bytes));
  EXPECT_GT(total_bytes, 0u);
  EXPECT_LE(free_bytes, total_bytes);
  errno = 0;
  EXPECT_FALSE(ReadDiskSpace("/no/such/folder", &free_bytes, &total_bytes));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SystemError, GivesTheSystemsTextOrSaysUnknown) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_NE(SystemErrorText(99999).find("99999"), std::string::npos);
}

TEST(Guid, IsRandomVersionFourInItsTextForm) {
  Guid a;
  Guid b;
  ASSERT_TRUE(NewGuid(&a));
  ASSERT_TRUE(NewGuid(&b));
  EXPECT_NE(a, b);
  const std::string text = GuidText(a);
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << text;
  Guid known;
  for (size_t i = 0; i < known.bytes.size(); ++i) known.bytes[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(GuidText(known), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST(FileTimes, CreationTimeIsKeptWhenTheFileIsModified) {
  const std::string path = std::filesystem::temp_directory_path() / ("trelun-times-" + std::to_string(getpid()));
  const uint64_t before = FileTimeNow() - kFileTimeTicksPerSecond;  // file systems stamp coarsely
  std::ofstream(path) << "x";
  const uint64_t after = FileTimeNow() + kFileTimeTicksPerSecond;

  timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01 for access and modification
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  uint64_t modified = 0;
  uint64_t created = 0;
  ASSERT_TRUE(ReadFileModificationTime(path, &modified));
  ASSERT_TRUE(ReadFileCreationTime(path, &created));
  EXPECT_EQ(modified, 125911584000000000ull);
  // The birth time where the file system keeps one, else the modification time.
  EXPECT_TRUE((created >= before && created <= after) || created == modified) << created;
  std::filesystem::remove(path);
  errno = 0;
  EXPECT_FALSE(ReadFileCreationTime(path, &created));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace trelun::platform
