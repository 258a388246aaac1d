// Parameters by number, text fields bounded by their width, paths that fit.
#include <gtest/gtest.h>

#include <string>

#include "formats/system_file_header_fields.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Writes header and file record fields through their accessors, then checks the raw bytes or reads
// the value back. Each group tries the largest input that fits next to the smallest that does not,
// and most refusals are followed by a check that the stored bytes or text stayed as they were. The
// stamp passed to the header writers plays no part in these results.
TEST(SystemParameters, OneToFiftyNineAtTheirOffsets) {
  SystemImage file(1);
  for (int32_t n = 1; n <= 59; ++n) ASSERT_EQ(WriteSystemParameter(file.image(), n, 1000 + n, 9), kOk);
  // Parameter n is a four-byte value at 970 + 4 * (n - 1): number 22 lands at 970 + 84 = 1054 and
  // number 59 at 970 + 232 = 1202.
  EXPECT_EQ(LoadUnaligned<int32_t>(file.header(), 970), 1001);
  EXPECT_EQ(LoadUnaligned<int32_t>(file.header(), 1054), 1022);
  EXPECT_EQ(LoadUnaligned<int32_t>(file.header(), 1202), 1059);
  int32_t value = 0;
  ASSERT_EQ(ReadSystemParameter(file.image(), 34, &value), kOk);
  EXPECT_EQ(value, 1034);
  EXPECT_EQ(LoadUnaligned<int32_t>(file.header(), 1206), 0) << "nothing written past parameter 59";
}

TEST(SystemParameters, OtherNumbersAreRefused) {
  SystemImage file(1);
  // A copy of the whole header, so that a refused write is shown to leave the change stamp and
  // flags alone too, not only the parameters.
  std::vector<uint8_t> before(file.header(), file.header() + kSystemHeaderSize);
  for (int32_t n : {0, 60, -1, 1000}) {
    int32_t value = 7;
    EXPECT_EQ(ReadSystemParameter(file.image(), n, &value), kBadArgument) << n;
    // The value went in as 7, so 0 shows that a refused read clears its output.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(WriteSystemParameter(file.image(), n, 5, 9), kBadArgument) << n;
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), file.header()));
  int32_t value = 0;
  // The number is valid here; the empty image alone causes the failure.
  EXPECT_EQ(ReadSystemParameter(SystemFileImage{}, 1, &value), kSystemImageDamaged);
}

TEST(TextFields, ReadersStopAtTheFieldWidth) {
  // Has no terminator, so only the width of the array can stop the reader. In the next one the
  // zero ends the text and the x behind it must not appear.
  char full[4] = {'a', 'b', 'c', 'd'};
  char short_text[4] = {'a', 'b', 0, 'x'};
  EXPECT_EQ(ReadTextField(full), "abcd");
  EXPECT_EQ(ReadTextField(short_text), "ab");
  char field[5];
  EXPECT_EQ(WriteTextField(field, 5, "abcd"), kOk);
  EXPECT_EQ(ReadTextField(field), "abcd");
  // Five bytes hold four characters and the terminator, so a fifth character is refused, not cut
  // off.
  EXPECT_EQ(WriteTextField(field, 5, "abcde"), kBadArgument);
  // The explicit length keeps the zero inside the text. Stored, it would read back as just "a".
  EXPECT_EQ(WriteTextField(field, 5, std::string_view("a\0b", 3)), kBadArgument);
  EXPECT_EQ(ReadTextField(field), "abcd") << "a refused text leaves the field";
}

TEST(DatabasePath, EndsInASlashAndMustFit) {
  // The limit of 259 characters counts the closing slash, added or given: 258 letters and a slash
  // fit, while 259 letters would become 260 and are refused.
  struct Case {
    std::string path;
    int32_t expected;
    std::string stored;
  } cases[] = {
      {"/srv/trelun/data/", kOk, "/srv/trelun/data/"},
      {"/srv/trelun/data", kOk, "/srv/trelun/data/"},
      {std::string(258, 'a') + "/", kOk, std::string(258, 'a') + "/"},
      {std::string(259, 'a'), kBadArgument, "/srv/trelun/data/"},
      {std::string(259, 'a') + "/", kBadArgument, "/srv/trelun/data/"},
      {"", kBadArgument, "/srv/trelun/data/"},
  };
  SystemImage file(1);
  ASSERT_EQ(WriteDatabasePath(file.image(), "/srv/trelun/data/", 5), kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    // Restores a known path before each case, so a refused one must still read back as this path.
    ASSERT_EQ(WriteDatabasePath(file.image(), "/srv/trelun/data/", 5), kOk);
    EXPECT_EQ(WriteDatabasePath(file.image(), c.path, 6), c.expected);
    EXPECT_EQ(ReadDatabasePath(file.image()), c.stored);
  }
}

TEST(FileRecordPath, MustFitWithItsTerminator) {
  QuoltFileRecord record{};
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  // 255 characters and the terminator fill the field; one more character leaves no room for the
  // terminator.
  EXPECT_EQ(WriteFileRecordPath(bytes, std::string(255, 'p')), kOk);
  EXPECT_EQ(ReadFileRecordPath(bytes).size(), 255u);
  EXPECT_EQ(WriteFileRecordPath(bytes, std::string(256, 'p')), kBadArgument);
  EXPECT_EQ(WriteFileRecordPath(bytes, "/data/TrelunDataFile.dbf"), kOk);
  // Written over the 255 characters from before, so the new terminator must hide what is left of
  // them.
  EXPECT_EQ(ReadFileRecordPath(bytes), "/data/TrelunDataFile.dbf");
  EXPECT_EQ(record.tablespace[0], 0) << "the path stays inside its field";
}

}  // namespace
}  // namespace trelun::testing
