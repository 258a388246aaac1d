#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/change_stamps.h"
#include "server/catalog/dictionary/field_define_size.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/unique_names.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/tests/support/dictionary_stand.h"

namespace trelun {
namespace {

using testing::DictionaryStand;

struct CapturedLine {
  std::string name;
  int32_t level;
  MessageCode code;
  std::string text;
};

class CaptureRing : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return true; }
  void Write(const char* name, uint32_t, int32_t level, MessageCode code, const char* text) override {
    lines.push_back({name, level, code, text});
  }
  std::vector<CapturedLine> lines;
};

TEST(GetObjectInfo, AMissingTableIsLoggedOnceAnd302) {
  DictionaryStand stand;
  ObjectInfo* t1 = stand.Register(100, ObjectKind::Table2, "t1", 0);
  CaptureRing ring;
  InstallTraceRing(&ring);
  ObjectInfo* found = nullptr;
  EXPECT_EQ(GetObjectInfo(stand.dictionary, 0, "T1", &found), 0);
  EXPECT_EQ(found, t1);
  EXPECT_EQ(GetObjectInfo(stand.dictionary, 6, "ghost", &found), 302);
  InstallTraceRing(nullptr);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(ring.lines.size(), 1u);
  EXPECT_EQ(ring.lines[0].name, "GetObjectInfo");
  EXPECT_EQ(ring.lines[0].code, 100028001);
  EXPECT_EQ(ring.lines[0].level, 1);
  EXPECT_NE(ring.lines[0].text.find("ghost"), std::string::npos);
  EXPECT_NE(ring.lines[0].text.find('6'), std::string::npos);
}

TEST(GetDatabaseNo, NumberOr255) {
  DictionaryStand stand;
  EXPECT_EQ(GetDatabaseNo(stand.dictionary, "SYS"), 5);
  EXPECT_EQ(GetDatabaseNo(stand.dictionary, "mysql"), 0);
  EXPECT_EQ(GetDatabaseNo(stand.dictionary, "nothing"), 255);
}

TEST(CountViews, OnlyObjectsWithAView) {
  DictionaryStand stand;
  // The dictionary owns each definition and frees it with its descriptor.
  for (uint32_t number : {100u, 101u}) {
    ViewDefinition* view = NewViewDefinition("SELECT 1", 0, 8, 0);
    ASSERT_NE(view, nullptr);
    stand.Register(number, ObjectKind::View, number == 100 ? "v1" : "v2", 0)->m_pView = view;
  }
  stand.Register(102, ObjectKind::Table2, "t", 0);
  EXPECT_EQ(CountViews(stand.dictionary, "trelun"), 2);
  EXPECT_EQ(CountViews(stand.dictionary, "sys"), 0);
  EXPECT_EQ(CountViews(stand.dictionary, "nothing"), 0);
}

std::string UniqueName(const std::vector<const char*>& existing, const char* proposed, int32_t* result) {
  NameSuffixEntry storage[300];
  NameSuffixList list{storage, 0, 300};
  for (const char* name : existing) EXPECT_EQ(CollectNameSuffix(&list, name), 0) << name;
  GeneratedName out = {};
  *result = MakeUniqueIndexName(list, proposed, out);
  return out;
}

TEST(MakeUniqueIndexName, SmallestFreeSuffix) {
  struct Case {
    std::vector<const char*> existing;
    const char* proposed;
    const char* expected;
  } cases[] = {
      {{}, "idx", "idx"},
      {{"idx"}, "idx", "idx_2"},
      {{"idx", "idx_2"}, "idx", "idx_3"},
      {{"idx_2"}, "idx", "idx"},  // only numbered ones: the name itself is free
      {{"idx", "idx_3", "IDX_2"}, "idx", "idx_2"},  // bases compare byte for byte
      {{"user_id"}, "user_id", "user_id_2"},
      {{"user_id", "user_id_2"}, "user_id", "user_id_3"},
      {{"a_0", "a_x"}, "a_0", "a_0_2"},  // 0 and words are part of the name
      {{"PRIMARY", "k_1"}, "k", "k"},
      {{"c_1"}, "c_1", "c_1_2"},  // a name ending in a number is still taken whole
      {{"c_1", "c_1_2"}, "c_1", "c_1_3"},
  };
  for (const Case& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(UniqueName(c.existing, c.proposed, &result), c.expected) << c.proposed;
    EXPECT_EQ(result, 0);
  }
  std::vector<std::string> all = {"k"};
  for (int i = 2; i <= 255; ++i) all.push_back("k_" + std::to_string(i));
  std::vector<const char*> names;
  for (const std::string& n : all) names.push_back(n.c_str());
  int32_t result = 0;
  UniqueName(names, "k", &result);
  EXPECT_EQ(result, 1);
  // No room for the suffix in the name field: refused, not cut.
  const std::string full(63, 'n');
  UniqueName({full.c_str()}, full.c_str(), &result);
  EXPECT_EQ(result, 25);

  NameSuffixEntry one[1];
  NameSuffixList tiny{one, 0, 1};
  EXPECT_EQ(CollectNameSuffix(&tiny, "a"), 0);
  EXPECT_EQ(CollectNameSuffix(&tiny, "b"), 3);
}

class ForeignKeys {
 public:
  explicit ForeignKeys(ObjectInfo* table) : table_(table) {}
  // The entries are this helper's: the table lets go of them first.
  ~ForeignKeys() {
    table_->m_pForeignKeys = nullptr;
    for (ForeignKeyInfo* key : keys_) delete key;
  }
  void Add(const std::string& name) {
    auto* key = new ForeignKeyInfo{};
    testing::CopyField(key->m_sForeignKeyName, name.c_str());
    key->m_pNext = table_->m_pForeignKeys;
    table_->m_pForeignKeys = key;
    keys_.push_back(key);
  }

 private:
  ObjectInfo* table_;
  std::vector<ForeignKeyInfo*> keys_;
};

TEST(MakeForeignKeyName, SmallestFreeNumberAfterTheLowerCasedTable) {
  DictionaryStand stand;
  ObjectInfo* t1 = stand.MakeObject(100, ObjectKind::Table2, "T1", 0);
  GeneratedName out = {};
  ASSERT_EQ(MakeForeignKeyName(*t1, out), 0);
  EXPECT_STREQ(out, "t1_ibfk_1");
  ForeignKeys keys(t1);
  keys.Add("t1_ibfk_1");
  keys.Add("t1_ibfk_3");
  keys.Add("t1_ibfk_x");
  keys.Add("other_ibfk_2");
  ASSERT_EQ(MakeForeignKeyName(*t1, out), 0);
  EXPECT_STREQ(out, "t1_ibfk_2");
  for (int i = 2; i <= 255; ++i) keys.Add("t1_ibfk_" + std::to_string(i));
  std::strcpy(out, "unchanged");
  EXPECT_EQ(MakeForeignKeyName(*t1, out), 1);

  // A long table name gives up its tail, never the number; a UTF-8
  // character is not split.
  std::string name(54, 'a');
  name += "\xE8\xA1\xA8";  // one three-byte character across the cut
  ObjectInfo* wide = stand.MakeObject(101, ObjectKind::Table2, name.c_str(), 0);
  ASSERT_EQ(MakeForeignKeyName(*wide, out), 0);
  EXPECT_EQ(std::string(out), std::string(54, 'a') + "_ibfk_1");
  ForeignKeys more(wide);
  for (int i = 1; i <= 254; ++i) more.Add(std::string(54, 'a') + "_ibfk_" + std::to_string(i));
  ASSERT_EQ(MakeForeignKeyName(*wide, out), 0);
  EXPECT_EQ(std::string(out), std::string(54, 'a') + "_ibfk_255");
  EXPECT_LE(std::strlen(out), 64u);
}

TEST(GetFieldDefineSize, ExtensionsInlineTextAndMembers) {
  struct Case {
    const char* what;
    FieldDefineLengths lengths;
    uint64_t size;
  } cases[] = {
      {"nothing", {}, 0},
      {"short texts", {.has_first_extension = true, .first_extension_texts = {250, 0, 0, 0}}, 251 + 3 + 40},
      {"long text", {.has_first_extension = true, .first_extension_texts = {251, 0, 0, 0}}, 256 + 3 + 40},
      {"texts without the record", {.first_extension_texts = {10, 10, 10, 10}}, 0},
      {"inline text", {.inline_text_length = 5}, 5 + 2 + 40},
      {"second extension",
       {.inline_text_length = 5, .has_second_extension = true, .second_extension_lengths = {7, 9}},
       7 + 7 + 9 + 20 + 40},
      {"ENUM of 3", {.mysql_type = 247, .has_member_list = true, .member_count = 3, .member_bytes = 12},
       8 * 3 + 4 + 12 + 40},
      {"SET of 1", {.mysql_type = 248, .has_member_list = true, .member_count = 1, .member_bytes = 1}, 8 + 4 + 1 + 40},
      {"members of a VARCHAR", {.mysql_type = 253, .has_member_list = true, .member_count = 3}, 0},
      {"ENUM beside a second extension",
       {.has_second_extension = true, .mysql_type = 247, .has_member_list = true, .member_count = 3}, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFieldDefineSize(c.lengths), c.size) << c.what;
}

TEST(ChangeStamps, KindAndBlockStampsOnlyOnAMappedFile) {
  std::vector<uint8_t> file(kSystemFirstBlockOffset + kSystemBlockSize, 0);
  uint8_t* block = file.data() + kSystemFirstBlockOffset;
  LAYOUT_STORE(block, SystemBlockHead, object_id, 2);
  SetFileChangeTimestamp(SystemFileImage(), 2, 50);
  SetObjectChangeTimestamp(SystemFileImage(), block, 50);
  EXPECT_EQ(LoadHeaderFlag(file.data(), HeaderFlag::kChanged), 0);
  EXPECT_FALSE(IsBlockDirty(block));

  const SystemFileImage image(file.data(), file.size());
  SetFileChangeTimestamp(image, 3, 70);
  EXPECT_EQ(LoadHeaderFlag(file.data(), HeaderFlag::kChanged), 1);
  EXPECT_EQ(KindChangedFlag(file.data(), 3).load(), 1);
  EXPECT_EQ(LAYOUT_LOAD(file.data(), SystemFileHeader, last_change), 70);
  SetFileChangeTimestamp(image, 3, 60);  // stamps only rise
  EXPECT_EQ(LAYOUT_LOAD(file.data() + ObjectMapEntryOffset(3), ObjectMapEntry, last_change), 70);
  SetFileChangeTimestamp(image, 100, 80);  // no such kind: the header alone
  EXPECT_EQ(LAYOUT_LOAD(file.data(), SystemFileHeader, last_change), 80);

  SetObjectChangeTimestamp(image, block, 90);
  EXPECT_TRUE(IsBlockDirty(block));
  EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, last_change), 90);
  EXPECT_EQ(KindChangedFlag(file.data(), 2).load(), 1);
  EXPECT_EQ(LAYOUT_LOAD(file.data(), SystemFileHeader, last_change), 90);
}

}  // namespace
}  // namespace trelun
