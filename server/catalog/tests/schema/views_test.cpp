// Views: the view record and the view descriptor kept in step, OR REPLACE
// keeping the view's id, refusals writing nothing, DROP VIEW lists and
// DROP DATABASE, each as the next start-up load finds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/schema/databases.h"
#include "server/catalog/schema/views.h"
#include "server/catalog/tests/schema/schema_stand.h"
#include "server/system/sessions/session_table.h"

namespace trelun::testing {
namespace {

class ViewStand : public SchemaStand {
 public:
  ViewStand() {
    DatabaseOptions options{};
    std::strncpy(options.name, "shop", sizeof options.name - 1);
    options.charset = options.collation = 33;
    EXPECT_EQ(CreateDatabase(services, Call(), options), kOk);
    shop = dictionary.FindDatabase("shop")->m_nDatabaseNo;
  }
  SchemaCall Call() {
    SchemaCall call;
    call.stamp = ++stamp;
    call.sessions = &sessions;
    call.current_database = shop;
    call.error_argument = error;
    call.error_argument_size = sizeof error;
    return call;
  }
  int32_t Add(const std::string& name, const std::string& select, std::vector<std::string> columns,
              bool or_replace = false, std::vector<std::string> item_names = {}) {
    texts.push_back("CREATE VIEW " + name + " AS " + select);
    names.push_back(name);
    ViewToAdd view;
    view.name = names.back();
    view.database_no = shop;
    view.query_database_no = shop;
    view.or_replace = or_replace;
    view.text = texts.back();
    view.select_offset = static_cast<uint16_t>(texts.back().size() - select.size());
    view.select_length = static_cast<uint32_t>(select.size());
    for (const std::string& column : columns) view.columns.push_back(ViewColumn{column, 1, 1});
    view.item_names = std::move(item_names);
    error[0] = '\0';
    return AddView(services, Call(), view);
  }
  int32_t Drop(std::vector<DropTarget> targets) {
    error[0] = '\0';
    int32_t dropped = 0;
    return DropViews(services, Call(), targets.data(), static_cast<int32_t>(targets.size()), &dropped);
  }
  const ObjectInfo* View(const char* name) { return dictionary.FindObject(name, shop); }

  CSessionManage sessions;
  char error[256] = {};
  uint8_t shop = 0;
  std::vector<std::string> texts;  // kept: a ViewToAdd points into them
  std::vector<std::string> names;
};

TEST(ViewTest, AViewIsLoadedAsItWasMade) {
  ViewStand stand;
  const std::string long_name(40, 'n');
  ASSERT_EQ(stand.Add("v", "SELECT a, b FROM t", {"a", long_name}), kOk);
  const ObjectInfo* made = stand.View("v");
  ASSERT_NE(made, nullptr);
  const int32_t id = made->m_nObjectID;
  ASSERT_EQ(stand.Load(), kOk);
  const ObjectInfo* loaded = stand.View("V");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_nObjectID, id);
  EXPECT_EQ(loaded->m_nObjectType, static_cast<uint8_t>(ObjectKind::View));
  EXPECT_EQ(loaded->m_nFieldNum, 2);
  EXPECT_EQ(std::string(loaded->m_pFieldInfo[1].m_sFieldName, 32), long_name.substr(0, 32));
  EXPECT_EQ(ViewSelectText(loaded->m_pView), "SELECT a, b FROM t");
  EXPECT_EQ(std::string(loaded->m_pView->m_pText), "CREATE VIEW v AS SELECT a, b FROM t");
  EXPECT_EQ(loaded->m_pView->m_nQueryDatabase, stand.shop);
}

// A view made with a column list keeps the names its items gave, one per
// column; a view without one keeps none.
TEST(ViewTest, RenamedColumnsKeepTheNamesTheirItemsGave) {
  ViewStand stand;
  const std::string long_item(40, 'i');
  ASSERT_EQ(stand.Add("renamed", "SELECT * FROM t", {"p", "q"}, false, {"a", long_item}), kOk);
  ASSERT_EQ(stand.Add("plain", "SELECT a FROM t", {"a"}), kOk);
  EXPECT_EQ(stand.Add("wrong", "SELECT * FROM t", {"p", "q"}, false, {"a"}), kBadArgument);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "made" : "loaded");
    const ObjectInfo* renamed = stand.View("renamed");
    ASSERT_NE(renamed, nullptr);
    ASSERT_EQ(renamed->m_pView->m_nItemNameCount, 2);
    EXPECT_EQ(std::string(renamed->m_pView->m_pItemNames, 32), std::string("a") + std::string(31, '\0'));
    EXPECT_EQ(std::string(renamed->m_pView->m_pItemNames + 32, 32), long_item.substr(0, 32));
    EXPECT_STREQ(renamed->m_pFieldInfo[1].m_sFieldName, "q");
    EXPECT_EQ(stand.View("plain")->m_pView->m_pItemNames, nullptr);
    EXPECT_EQ(stand.View("wrong"), nullptr);
    ASSERT_EQ(stand.Load(), kOk);
  }
}

TEST(ViewTest, OrReplaceKeepsTheIdAndReplacesTheRest) {
  ViewStand stand;
  ASSERT_EQ(stand.Add("v", "SELECT a FROM t", {"a"}), kOk);
  const int32_t id = stand.View("v")->m_nObjectID;
  const std::vector<uint8_t> before = stand.bytes;
  const int32_t saves = stand.save.saves;
  EXPECT_EQ(stand.Add("V", "SELECT 1", {"one"}), kViewAlreadyExists);
  EXPECT_EQ(stand.save.saves, saves);
  EXPECT_EQ(stand.bytes, before) << "a refused CREATE writes nothing";
  ASSERT_EQ(stand.Add("v", "SELECT b, c FROM t", {"b", "c"}, true), kOk);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "made" : "loaded");
    const ObjectInfo* view = stand.View("v");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_nObjectID, id);
    EXPECT_EQ(view->m_nFieldNum, 2);
    EXPECT_EQ(ViewSelectText(view->m_pView), "SELECT b, c FROM t");
    ASSERT_EQ(stand.Load(), kOk);
  }
}

TEST(ViewTest, DropDropsWhatExistsThenNamesWhatDoesNot) {
  ViewStand stand;
  ASSERT_EQ(stand.Add("a", "SELECT 1", {"one"}), kOk);
  ASSERT_EQ(stand.Add("c", "SELECT 1", {"one"}), kOk);
  EXPECT_EQ(stand.Drop({{"a", "", false}, {"b", "", false}, {"missing", "shop", false}}), kUnknownTable);
  EXPECT_STREQ(stand.error, "shop.b,shop.missing");
  EXPECT_EQ(stand.View("a"), nullptr);
  EXPECT_EQ(stand.Drop({{"b", "", true}, {"c", nullptr, true}}), kOk);
  EXPECT_EQ(stand.View("c"), nullptr);
  ASSERT_EQ(stand.Add("d", "SELECT 1", {"one"}), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.View("a"), nullptr);
  EXPECT_EQ(stand.View("c"), nullptr);
  EXPECT_NE(stand.View("d"), nullptr);
}

TEST(ViewTest, DroppingTheDatabaseDropsItsViews) {
  ViewStand stand;
  ASSERT_EQ(stand.Add("a", "SELECT 1", {"one"}), kOk);
  const int32_t id = stand.View("a")->m_nObjectID;
  ASSERT_EQ(DropDatabase(stand.services, stand.Call(), "shop", false), kOk);
  EXPECT_EQ(stand.dictionary.FindObjectByID(id), nullptr);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.dictionary.FindObjectByID(id), nullptr);
}

}  // namespace
}  // namespace trelun::testing
