// The system file a creation writes, checked byte for byte against a
// committed image and field by field against the documented layout (raw
// offsets on purpose: they restate the layout independently of the structs).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/digest/sha1_digest.h"
#include "core/text/password_scramble.h"
#include "formats/system_file_image.h"
#include "formats/system_file_walk.h"
#include "tools/config/tests/support/creation_fixture.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStamp = static_cast<int64_t>(kFixedFileTime << 5);
constexpr size_t kFourMiB = 4194304;
constexpr size_t kFirstBlock = 540672;
constexpr size_t kBlockSize = 262144;
constexpr size_t kPathField = 198;
constexpr size_t kPathWidth = 260;
// The image was made with this database path; a run's own path is checked
// and then put in its place before the comparison.
constexpr const char* kGoldenPath = "/srv/trelun/Data/Trelun/";
const char* kGoldenFile = "new_system_file.dbf.z";

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
  std::string text(reinterpret_cast<const char*>(bytes.data() + offset), width);
  return text.substr(0, text.find('\0'));
}

bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::string text = ReadBytes(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Inflate(const std::string& packed, size_t size) {
  std::vector<uint8_t> out(size);
  uLongf length = size;
  if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      length != size) {
    return {};
  }
  return out;
}

std::string Deflate(const std::vector<uint8_t>& bytes) {
  uLongf length = compressBound(bytes.size());
  std::string out(length, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &length, bytes.data(), bytes.size(), 9);
  out.resize(length);
  return out;
}

struct KindBlock {
  int32_t kind;
  int32_t record_size;
  int32_t records;
  int32_t next_record_number;
};
constexpr KindBlock kBlocks[] = {{1, 348, 1, 1}, {2, 24, 0, 0},  {3, 72, 0, 0},  {4, 68, 0, 0},
                                 {8, 192, 1, 1}, {9, 164, 33, 0}, {11, 84, 3, 0}};

size_t BlockAt(int i) { return kFirstBlock + kBlockSize * static_cast<size_t>(i); }

class NewSystemFile : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    InstanceRequest request = Request();
    request.sizes[kSystemFileRow] = "4";
    ASSERT_EQ(Create(request), kOk);
    bytes_ = ReadFile(SystemFile());
    ASSERT_EQ(bytes_.size(), kFourMiB);
  }

  // Checks a field and zeroes it, so that whatever is left must be zero.
  template <typename T>
  void Expect(size_t offset, T expected) {
    EXPECT_EQ(At<T>(bytes_, offset), expected) << "offset " << offset;
    std::memset(left_.data() + offset, 0, sizeof(T));
  }
  void ExpectText(size_t offset, size_t width, const std::string& expected) {
    EXPECT_EQ(TextAt(bytes_, offset, width), expected) << "offset " << offset;
    std::memset(left_.data() + offset, 0, width);
  }

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> left_;
};

TEST_F(NewSystemFile, EqualsTheCommittedImage) {
  const fs::path golden = fs::path(TRELUN_TEST_DATA_DIR) / kGoldenFile;
  EXPECT_EQ(TextAt(bytes_, kPathField, kPathWidth), outcome_.paths.database_path);
  std::vector<uint8_t> comparable = bytes_;
  std::memset(comparable.data() + kPathField, 0, kPathWidth);
  std::memcpy(comparable.data() + kPathField, kGoldenPath, std::strlen(kGoldenPath));
  if (std::getenv("TRELUN_UPDATE_GOLDEN") != nullptr) WriteBytes(golden, Deflate(comparable));
  std::vector<uint8_t> expected = Inflate(ReadBytes(golden), kFourMiB);
  ASSERT_EQ(expected.size(), kFourMiB) << "cannot read " << golden;
  for (size_t i = 0; i < kFourMiB; ++i) {
    ASSERT_EQ(comparable[i], expected[i]) << "first difference at offset " << i;
  }
}

TEST_F(NewSystemFile, HeaderHoldsTheDocumentedValuesAndZerosElsewhere) {
  left_.assign(bytes_.begin(), bytes_.begin() + 16384);
  ExpectText(0, 4, "QKSF");
  Expect<int64_t>(4, kStamp);
  Expect<uint8_t>(12, 1);
  Expect<uint16_t>(16, kFixedDatabaseId);
  Expect<int32_t>(18, 7);
  Expect<int32_t>(22, 100);
  Expect<int32_t>(26, 7);
  Expect<int64_t>(30, static_cast<int64_t>(kFourMiB));
  Expect<int32_t>(38, 16384);
  Expect<int32_t>(42, 20);
  Expect<int32_t>(46, 262144);
  Expect<int32_t>(50, 16384);
  Expect<int32_t>(54, 1222);
  Expect<int64_t>(58, 540672);
  Expect<int32_t>(66, 8);
  Expect<int64_t>(78, 2375680);
  Expect<uint32_t>(106, 83886080u);
  Expect<int32_t>(110, 100);
  Expect<uint8_t>(114, 2);
  Expect<int32_t>(118, 1);
  ExpectText(166, 32, "Trelun");
  ExpectText(kPathField, kPathWidth, outcome_.paths.database_path);

  const int32_t parameters[59] = {
      512,     0,       0,        3310,     300,       10,       0,   1,     1,   1000000, 0,   0,
      64,      2097152, 0,        251658240, 524288000, 3,       3,   4,     104857600, 20971520, 262144, 8192,
      8192,    262144,  8,        4,        80,        90,       40,  80,    10,  768,     100, 60,
      0,       0,       0,        180,      0,         0,        2,   256,   kFixedTimeZone, 0, 3306, 1,
      10,      1,       28800,    0,        33554432,  0,        0,   0,     30,  0,       0};
  for (int n = 1; n <= 59; ++n) {
    SCOPED_TRACE("parameter " + std::to_string(n));
    Expect<int32_t>(966 + 4 * n, parameters[n - 1]);
  }

  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE("descriptor of kind " + std::to_string(kBlocks[i].kind));
    const size_t at = 1222 + 56 * static_cast<size_t>(kBlocks[i].kind);
    Expect<int32_t>(at, kBlocks[i].kind);
    Expect<int64_t>(at + 4, 0);
    Expect<int64_t>(at + 12, 16384 + 32 + 20 * i);
    Expect<int64_t>(at + 20, 0);
  }

  const int32_t variables[] = {1, 1, 256, 0, 33, 63, 33, 33, 0, 0, 2, 28800, 30, 60, 10, 1};
  for (size_t i = 0; i < std::size(variables); ++i) Expect<int32_t>(15582 + 4 * i, variables[i]);
  Expect<int32_t>(15646, 0);
  Expect<int32_t>(15650, 1);

  for (size_t i = 0; i < left_.size(); ++i) ASSERT_EQ(left_[i], 0) << "unexpected byte at header offset " << i;
}

TEST_F(NewSystemFile, MapBlockListsTheSevenBlocks) {
  EXPECT_EQ(TextAt(bytes_, 16384, 4), "QKMB");
  EXPECT_EQ(At<int32_t>(bytes_, 16388), 7);
  EXPECT_TRUE(AllZero(bytes_, 16392, 16416));
  for (int i = 0; i < 7; ++i) {
    const size_t entry = 16416 + 20 * static_cast<size_t>(i);
    EXPECT_EQ(At<int32_t>(bytes_, entry), i + 1);
    EXPECT_EQ(At<int64_t>(bytes_, entry + 4), static_cast<int64_t>(BlockAt(i)));
    EXPECT_EQ(At<int64_t>(bytes_, entry + 12), 0);
  }
  EXPECT_TRUE(AllZero(bytes_, 16416 + 20 * 7, kFirstBlock));
}

TEST_F(NewSystemFile, BlockHeadsFollowTheirKinds) {
  for (int i = 0; i < 7; ++i) {
    const KindBlock& k = kBlocks[i];
    SCOPED_TRACE("block of kind " + std::to_string(k.kind));
    const size_t b = BlockAt(i);
    EXPECT_EQ(TextAt(bytes_, b, 4), "QKDB");
    EXPECT_EQ(At<int32_t>(bytes_, b + 4), i + 1);
    EXPECT_EQ(At<int64_t>(bytes_, b + 8), kStamp);
    EXPECT_TRUE(AllZero(bytes_, b + 16, b + 24));
    EXPECT_EQ(At<int32_t>(bytes_, b + 24), 262144);
    EXPECT_EQ(At<int32_t>(bytes_, b + 28), 60);
    EXPECT_EQ(bytes_[b + 32], 0);
    EXPECT_EQ(bytes_[b + 33], 1);
    EXPECT_EQ(bytes_[b + 34], 0) << "a new block is not dirty";
    EXPECT_EQ(bytes_[b + 35], 0);
    EXPECT_EQ(At<int32_t>(bytes_, b + 36), k.kind);
    EXPECT_EQ(At<int32_t>(bytes_, b + 40), k.next_record_number);
    EXPECT_EQ(At<int32_t>(bytes_, b + 44), 60 + k.records * k.record_size);
    EXPECT_EQ(At<int32_t>(bytes_, b + 48), 262144);
    EXPECT_EQ(At<int32_t>(bytes_, b + 52), k.record_size);
    EXPECT_EQ(At<int32_t>(bytes_, b + 56), k.records);
    EXPECT_TRUE(AllZero(bytes_, b + 60 + k.records * k.record_size, b + kBlockSize));
  }
  EXPECT_TRUE(AllZero(bytes_, BlockAt(7), kFourMiB));
}

TEST_F(NewSystemFile, FileEntryAndRoot) {
  const size_t file = BlockAt(0) + 60;
  EXPECT_EQ(At<int32_t>(bytes_, file), 0);
  EXPECT_EQ(bytes_[file + 4], 1);
  EXPECT_EQ(bytes_[file + 5], 1);
  EXPECT_TRUE(AllZero(bytes_, file + 6, file + 348));

  const size_t root = BlockAt(4) + 60;
  EXPECT_EQ(At<int32_t>(bytes_, root), 0);
  EXPECT_EQ(At<int32_t>(bytes_, root + 4), 277257600);  // seconds from 2017-03-20 to 2026-01-01
  EXPECT_EQ(At<int16_t>(bytes_, root + 8), 0);
  const uint8_t flags[] = {20, 0, 1, 0, 2, 0};  // hash length, TLS, enabled, deleted, form, expiry
  for (size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(bytes_[root + 10 + i], flags[i]) << 10 + i;
  EXPECT_EQ(TextAt(bytes_, root + 16, 36), "root");
  EXPECT_TRUE(AllZero(bytes_, root + 20, root + 52));
  unsigned char scrambled[kScrambledPasswordSize];
  ASSERT_EQ(ScramblePassword(kFixedPassword, std::strlen(kFixedPassword), kFixedDatabaseId, scrambled), kOk);
  EXPECT_EQ(std::memcmp(bytes_.data() + root + 52, scrambled, sizeof scrambled), 0);
  EXPECT_TRUE(AllZero(bytes_, root + 68, root + 76));
  EXPECT_EQ(At<uint32_t>(bytes_, root + 76), 0x3FFFFFFFu);
  EXPECT_EQ(At<int32_t>(bytes_, root + 80), 0);
  EXPECT_EQ(TextAt(bytes_, root + 84, 64), "localhost");
  EXPECT_TRUE(AllZero(bytes_, root + 84 + 9, root + 152));
  unsigned char hash[kSha1DigestSize];
  DoubleSha1(kFixedPassword, std::strlen(kFixedPassword), hash);
  EXPECT_EQ(std::memcmp(bytes_.data() + root + 152, hash, sizeof hash), 0);
  EXPECT_TRUE(AllZero(bytes_, root + 172, root + 192));
}

TEST_F(NewSystemFile, PrivilegesAndDatabasesInOrder) {
  const std::pair<const char*, const char*> privileges[] = {
      {"Usage", "No privileges - allow connect only"},
      {"Super", "To use KILL thread, SET GLOBAL, CHANGE MASTER, etc."},
      {"Create tablespace", "To create/alter/drop tablespaces"},
      {"Create", "To create new databases and tables"},
      {"Alter", "To alter the table"},
      {"Drop", "To drop databases, tables, and views"},
      {"Event", "To create, alter, drop and execute events"},
      {"Trigger", "To use triggers"},
      {"Select", "To retrieve rows from table"},
      {"Insert", "To insert data into tables"},
      {"Update", "To update existing rows"},
      {"Delete", "To delete existing rows"},
      {"Index", "To create or drop indexes"},
      {"Create user", "To create new users"},
      {"Create view", "To create new views"},
      {"Process", "To view the plain text of currently executing queries"},
      {"Lock tables", "To use LOCK TABLES (together with SELECT privilege)"},
      {"Show databases", "To see all databases with SHOW DATABASES"},
      {"Show view", "To see views with SHOW CREATE VIEW"},
      {"References", "To have references on tables"},
      {"Shutdown", "To shut down the server"},
      {"Create temporary tables", "To use CREATE TEMPORARY TABLE"},
      {"Alter routine", "To alter or drop stored functions/procedures"},
      {"Create routine", "To use CREATE FUNCTION/PROCEDURE"},
      {"Execute", "To execute stored routines"},
      {"File", "To read and write files on the server"},
      {"Proxy", "To make proxy user possible"},
      {"Reload", "To reload or refresh tables, logs and privileges"},
      {"Replication client", "To ask where the slave or master servers are"},
      {"Replication slave", "To read binary log events from the master"},
      {"Grant option", "To give to other users those privileges you possess"},
      {"Create role", "Enable role creation."},
      {"Drop role", "Enable roles to be dropped."},
  };
  ASSERT_EQ(std::size(privileges), 33u);
  for (size_t i = 0; i < std::size(privileges); ++i) {
    SCOPED_TRACE(privileges[i].first);
    const size_t p = BlockAt(5) + 60 + 164 * i;
    EXPECT_EQ(bytes_[p], i);
    EXPECT_EQ(bytes_[p + 1], 0);
    EXPECT_EQ(TextAt(bytes_, p + 4, 32), privileges[i].first);
    EXPECT_EQ(TextAt(bytes_, p + 36, 128), privileges[i].second);
  }
  const char* databases[] = {"Trelun", "information_schema", "performance_schema"};
  for (size_t i = 0; i < 3; ++i) {
    const size_t d = BlockAt(6) + 60 + 84 * i;
    EXPECT_EQ(TextAt(bytes_, d, 64), databases[i]);
    EXPECT_EQ(bytes_[d + 64], i);
    EXPECT_EQ(bytes_[d + 65], 0);
    EXPECT_EQ(bytes_[d + 66], 33);
    EXPECT_EQ(bytes_[d + 67], 33);
    EXPECT_TRUE(AllZero(bytes_, d + 68, d + 84));
  }
}

TEST_F(NewSystemFile, TheFormatsReaderWalksIt) {
  SystemFileImage image(bytes_.data(), bytes_.size());
  ASSERT_EQ(CheckSystemFileHeader(image), kOk);
  EXPECT_EQ(MapEntryCount(image), 7);
  for (const KindBlock& k : kBlocks) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    int32_t blocks = 0;
    int32_t records = 0;
    KindBlockWalk walk(image, k.kind);
    SystemBlockRef block;
    int32_t rc;
    while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
      ++blocks;
      EXPECT_EQ(CheckBlockOfKind(block.data, k.kind), kOk);
      records += BlockRecords(block.data).count();
    }
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(records, k.records);
  }
}

TEST_F(CreationTest, SixteenMegabytesAreZeroPastTheImage) {
  InstanceRequest request = Request();
  request.sizes[kSystemFileRow] = " 16 ";
  ASSERT_EQ(Create(request), kOk);
  std::vector<uint8_t> bytes = ReadFile(SystemFile());
  ASSERT_EQ(bytes.size(), 16777216u);
  EXPECT_EQ(At<int64_t>(bytes, 30), 16777216);
  EXPECT_TRUE(AllZero(bytes, BlockAt(7), bytes.size()));
  SystemFileImage image(bytes.data(), bytes.size());
  EXPECT_EQ(CheckSystemFileHeader(image), kOk);
}

}  // namespace
}  // namespace trelun::testing
