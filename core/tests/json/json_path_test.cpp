#include "core/json/json_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json_document.h"

namespace trelun {
namespace {

struct Step {
  JsonPathStepKind kind;
  std::string text;
  int32_t index;
  int32_t upper;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << static_cast<int>(s.kind) << " '" << s.text << "' " << s.index << " " << s.upper;
}

template <typename Document>
int32_t Steps(const std::string& path, std::vector<Step>* steps) {
  CTrelunBufferPool pool;
  Document document(pool);
  JsonPathStep* first = nullptr;
  const int32_t code = document.ParsePath(path.data(), static_cast<int32_t>(path.size()), &first);
  if (code != kOk) return code;
  for (const JsonPathStep* s = first; s != nullptr; s = s->next) {
    if (s->kind == JsonPathStepKind::kRoot || s->kind == JsonPathStepKind::kEnd) continue;
    steps->push_back({s->kind, std::string(s->text, static_cast<size_t>(s->text_length)), s->index, s->upper});
  }
  EXPECT_EQ(first->kind, JsonPathStepKind::kRoot);
  return kOk;
}

constexpr auto kMember = JsonPathStepKind::kMember;
constexpr auto kIndex = JsonPathStepKind::kIndex;
constexpr auto kRange = JsonPathStepKind::kRange;

TEST(JsonPathTest, MysqlLanguage) {
  struct Case {
    const char* path;
    std::vector<Step> steps;
  } cases[] = {
      {"$", {}},
      {"  $  ", {}},
      {"$[1 to 3]", {{kRange, "1", 1, 3}}},
      {"$[ 3 ]", {{kIndex, "3", 3, -1}}},
      {"$[3]", {{kIndex, "3", 3, -1}}},
      {"$[]", {{kIndex, "", 0, -1}}},
      {"$.*", {{kMember, "\"*\"", 0, 0}}},
      {"$[*]", {{kIndex, "*", -1, -1}}},
      {"$[ * ]", {{kIndex, "*", -1, -1}}},
      {"$*", {{kIndex, "*", -1, -1}}},
      {"$.name", {{kMember, "\"name\"", -1, 0}}},
      {"$.\"name\"", {{kMember, "\"name\"", -1, 0}}},
      {"$.\" a\\\"b \"", {{kMember, "\" a\\\"b \"", -1, 0}}},
      {"$.a b .c", {{kMember, "\"a b\"", -1, 0}, {kMember, "\"c\"", -1, 0}}},
      {"$.a[2].b", {{kMember, "\"a\"", -1, 0}, {kIndex, "2", 2, -1}, {kMember, "\"b\"", -1, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    ASSERT_EQ(Steps<CMysqlJson>(c.path, &steps), kOk) << c.path;
    EXPECT_EQ(steps, c.steps) << c.path;
  }
  for (const char* bad : {"", "  ", "a", "$$", "$[1to 3]", "$[-1]", "$[last]", "$.a.", "$.", "$**.b", "$.a**",
                          "$[1 to 3", "$[1 2]", "$[1", "$.\"open", "$.\"a\\q\"", "$[1 to ]", "$[ to 3]"}) {
    std::vector<Step> steps;
    EXPECT_EQ(Steps<CMysqlJson>(bad, &steps), kJsonInvalidPath) << bad;
  }
}

TEST(JsonPathTest, StoredColumnsLanguage) {
  std::vector<Step> steps;
  ASSERT_EQ(Steps<CTrelunJson>(R"($."a"[2]."b c")", &steps), kOk);
  EXPECT_EQ(steps, (std::vector<Step>{{kMember, "\"a\"", -1, 0}, {kIndex, "2", 2, 0}, {kMember, "\"b c\"", -1, 0}}));
  steps.clear();
  ASSERT_EQ(Steps<CTrelunJson>("$", &steps), kOk);
  EXPECT_TRUE(steps.empty());
  for (const char* bad : {"$.a", "$.*", "$[*]", "$$", "", "$[]", "$.\"a\"x"}) {
    std::vector<Step> ignored;
    EXPECT_EQ(Steps<CTrelunJson>(bad, &ignored), kJsonInvalidPath) << bad;
  }
  std::vector<Step> ignored;
  EXPECT_EQ(Steps<CTrelunJson>("$[1a]", &ignored), kJsonInvalidPathSubscript);
}

TEST(JsonPathTest, NamesCompareInTheirOneWrittenForm) {
  CTrelunBufferPool pool;
  CMysqlJson document(pool);
  JsonPathStep* first = nullptr;
  const std::string path = R"($."a\u0062\/")";
  ASSERT_EQ(document.ParsePath(path.data(), static_cast<int32_t>(path.size()), &first), kOk);
  EXPECT_EQ(std::string(first->next->name, static_cast<size_t>(first->next->name_length)), "ab/");
}

}  // namespace
}  // namespace trelun
