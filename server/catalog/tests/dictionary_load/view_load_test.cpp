// View records (kind 5) at start-up: each live one becomes a view
// descriptor with its columns and its text; a record whose parts leave its
// data, or a block of another record size, stops the load.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_results.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/load/view_record.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kViews;

constexpr uint8_t kDatabase = 6;
// 34 bytes, the SELECT at 18.
constexpr std::string_view kText = "CREATE VIEW vv AS SELECT a FROM tt";

// Number 0 is allowed here and stands for a column that has an entry but cannot be found by name.
ViewColumnEntry Column(uint8_t number, const std::string& name, uint8_t type = 1) {
  ViewColumnEntry entry{};
  entry.column_number = number;
  entry.value_type = type;
  entry.nullable = 1;
  Name(entry.name, name);
  return entry;
}

// The two parts are kept apart so that a test can damage the fixed record, or cut and extend the
// data, before anything is placed in a block. Whoever changes `data` must also adjust the lengths
// and offsets in `record`.
struct StoredView {
  ViewRecord record{};
  std::vector<uint8_t> data;
};

StoredView MakeView(const std::string& name, uint32_t id, const std::vector<ViewColumnEntry>& columns) {
  StoredView view;
  ByteBuilder data;
  data.Append(kText.data(), kText.size());
  for (const ViewColumnEntry& column : columns) data.AppendValue(column);
  view.data = data.bytes;
  ViewRecord& r = view.record;
  r.written = 1;
  r.database_no = kDatabase;
  r.query_database_no = kDatabase;
  r.select_offset = 18;
  // The SELECT runs to the end of the text: 34 - 18 = 16 bytes, the length of "SELECT a FROM tt".
  r.select_length = static_cast<uint32_t>(kText.size() - 18);
  r.data_length = static_cast<int32_t>(view.data.size());
  r.view_id = id;
  Name(r.name, name);
  r.text_length = static_cast<int32_t>(kText.size());
  r.column_list_size = static_cast<int32_t>(columns.size() * sizeof(ViewColumnEntry));
  // The data is the text followed directly by the column list. The plan part is empty, as its
  // length stays 0, so plan and column list both start at 34.
  r.plan_offset = static_cast<uint32_t>(kText.size());
  r.column_list_offset = static_cast<uint32_t>(kText.size());
  return view;
}

Placed AddView(LoadStand& stand, const StoredView& view) {
  return stand.Add(kViews, BytesOf(view.record), view.data);
}

// The numbers run 1, 2, 0, so position and number part ways at the last entry; this lets the tests
// tell filling by position from lookup by number.
const std::vector<ViewColumnEntry> kThree = {Column(1, "a"), Column(2, "b", 3), Column(0, "hidden")};

TEST(ViewLoad, LiveRecordsBecomeViewsWithTheirColumnsAndText) {
  LoadStand stand;
  stand.AddDatabase("d1", kDatabase);
  AddView(stand, MakeView("vv", 3001, kThree));
  // A deleted record is passed over and logged; the next one loads.
  Placed gone = AddView(stand, MakeView("gone", 3002, kThree));
  // A piece offset of 0 marks the view record as deleted. Unlike a deleted table slot, this one is
  // expected to leave a message in the log.
  LAYOUT_STORE(gone.fixed(), ViewRecord, piece, 0);
  AddView(stand, MakeView("after", 3003, {Column(1, "x")}));
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  EXPECT_TRUE(log.Saw(131006003));
  EXPECT_EQ(stand.dictionary.FindObject("gone", kDatabase), nullptr);
  ASSERT_NE(stand.dictionary.FindObject("after", kDatabase), nullptr);

  const ObjectInfo* view = stand.dictionary.FindObject("VV", kDatabase);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(stand.dictionary.FindObjectByID(3001), view);
  EXPECT_EQ(view->m_nObjectType, static_cast<uint8_t>(ObjectKind::View));
  EXPECT_EQ(view->m_nFieldNum, 3);
  // One entry more than there are columns; the extra one at index 3 has to be empty, which is
  // checked below.
  EXPECT_EQ(view->m_nFieldArraySize, 4);
  EXPECT_STREQ(view->m_pFieldInfo[1].m_sFieldName, "b");
  EXPECT_EQ(view->m_pFieldInfo[1].m_nValueType, 3);
  EXPECT_EQ(view->m_pFieldInfo[3].m_nFieldNo, 0);
  EXPECT_EQ(view->m_pFieldInfo[3].m_sFieldName[0], '\0');
  // Column number 0 is filled but not in the name map.
  EXPECT_STREQ(view->m_pFieldInfo[2].m_sFieldName, "hidden");
  EXPECT_EQ(view->m_mapFieldName.Find("A"), 1);
  EXPECT_EQ(view->m_mapFieldName.Find("b"), 2);
  EXPECT_EQ(view->m_mapFieldName.Find("hidden"), 0);
  ASSERT_NE(view->m_pView, nullptr);
  EXPECT_EQ(view->m_pView->m_nTextLength, 34);
  EXPECT_EQ(view->m_pView->m_nSelectOffset, 18);
  EXPECT_EQ(std::string(view->m_pView->m_pText), kText);
  EXPECT_EQ(ViewSelectText(view->m_pView), "SELECT a FROM tt");
}

// A plan part of one 32-byte item name per column is kept; one of any
// other size is not read, and the view loads without it.
TEST(ViewLoad, ItemNamesAreReadWhenThereIsOnePerColumn) {
  // The column list has three entries, so three names match and two do not. The mismatch is no
  // error: the load succeeds and the names pointer stays null.
  for (const int names : {3, 2}) {
    SCOPED_TRACE(names);
    LoadStand stand;
    stand.AddDatabase("d1", kDatabase);
    StoredView view = MakeView("renamed", 3040, kThree);
    std::vector<uint8_t> plan(static_cast<size_t>(names) * kViewItemNameSize, 0);
    // Only the first byte of each name is set, to 'x', 'y' and 'z'; the zeros around it end the
    // string.
    for (int k = 0; k < names; ++k) plan[static_cast<size_t>(k) * kViewItemNameSize] = static_cast<uint8_t>('x' + k);
    // The names go between the text and the column list. With three of them the plan takes 3 * 32
    // = 96 bytes, so the column list moves from 34 to 130, and its offset and the data length have
    // to follow. The plan offset stays at 34.
    view.data.insert(view.data.begin() + static_cast<std::ptrdiff_t>(kText.size()), plan.begin(), plan.end());
    view.record.plan_length = static_cast<int32_t>(plan.size());
    view.record.column_list_offset = static_cast<uint32_t>(kText.size() + plan.size());
    view.record.data_length = static_cast<int32_t>(view.data.size());
    AddView(stand, view);
    CapturedCodes log;
    ASSERT_EQ(stand.Load(), kOk) << log.All();
    const ObjectInfo* loaded = stand.dictionary.FindObject("renamed", kDatabase);
    ASSERT_NE(loaded, nullptr);
    // The item names do not replace the column names, whether they were read or not.
    EXPECT_STREQ(loaded->m_pFieldInfo[1].m_sFieldName, "b");
    if (names != 3) {
      EXPECT_EQ(loaded->m_pView->m_pItemNames, nullptr);
      continue;
    }
    ASSERT_EQ(loaded->m_pView->m_nItemNameCount, 3);
    EXPECT_EQ(loaded->m_pView->m_pItemNames[0], 'x');
    // Names lie one after another at 32-byte steps, so the third starts at byte 64.
    EXPECT_EQ(loaded->m_pView->m_pItemNames[2 * kViewItemNameSize], 'z');
  }
}

TEST(ViewLoad, DataInTwoPiecesLoadsAsInOne) {
  LoadStand stand;
  stand.AddDatabase("d1", kDatabase);
  StoredView view = MakeView("split", 3010, kThree);
  // The cut falls two bytes into the SELECT, so the text itself is spread over both pieces, and
  // the column list lies wholly in the second.
  const size_t cut = 20;
  // The record keeps the lengths and offsets of the whole data; they count through the joined
  // pieces, not within the first one.
  StoredView first = view;
  first.data.assign(view.data.begin(), view.data.begin() + cut);
  Placed record = stand.Add(kViews, BytesOf(first.record), first.data);
  StoredView rest = MakeView("carrier", 3011, {});
  rest.data.assign(view.data.begin() + cut, view.data.end());
  Placed carrier = stand.Add(kViews, BytesOf(rest.record), rest.data);
  ASSERT_EQ(record.block, carrier.block);
  const int32_t first_piece = LAYOUT_LOAD(record.fixed(), ViewRecord, piece);
  // The link is an offset within the block, hence the check above that both records share one. It
  // is read from the carrier before the next statement clears that slot, which keeps the carrier
  // from loading as a view.
  LAYOUT_STORE(record.block + first_piece, RecordPieceHead, next_piece, LAYOUT_LOAD(carrier.fixed(), ViewRecord, piece));
  LAYOUT_STORE(carrier.fixed(), ViewRecord, piece, 0);
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  const ObjectInfo* loaded = stand.dictionary.FindObject("split", kDatabase);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_nFieldNum, 3);
  EXPECT_STREQ(loaded->m_pFieldInfo[0].m_sFieldName, "a");
  EXPECT_EQ(ViewSelectText(loaded->m_pView), "SELECT a FROM tt");
}

TEST(ViewLoad, PartsOutsideTheDataStopTheLoad) {
  struct Case {
    const char* what;
    void (*damage)(ViewRecord&);
  };
  // Each change breaks one bound. A select length of 17 ends at 18 + 17 = 35, one past the 34-byte
  // text. A column list at 60 starts 26 bytes later than it should and so ends 26 bytes after the
  // data. A data length one larger asks for a byte the piece does not hold.
  const Case cases[] = {
      {"text longer than the data", [](ViewRecord& r) { r.text_length = 4000; }},
      {"select past the text", [](ViewRecord& r) { r.select_length = 17; }},
      {"column list not whole entries", [](ViewRecord& r) { r.column_list_size = 39; }},
      {"column list past the data", [](ViewRecord& r) { r.column_list_offset = 60; }},
      {"negative column list", [](ViewRecord& r) { r.column_list_size = -40; }},
      {"data longer than its piece", [](ViewRecord& r) { r.data_length += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadStand stand;
    stand.AddDatabase("d1", kDatabase);
    StoredView view = MakeView("bad", 3020, kThree);
    // Only the fixed record is altered; the stored data stays well formed, so the refusal comes
    // from the checks on lengths and offsets.
    c.damage(view.record);
    AddView(stand, view);
    CapturedCodes log;
    EXPECT_EQ(stand.Load(), kBlockStructureDamaged);
    EXPECT_TRUE(log.Saw(131006004)) << log.All();
  }
}

// A block of another record size stops the start and stays as it is: its
// views are never emptied away. The walk over the kind's blocks refuses it
// before the loader reads a record.
TEST(ViewLoad, BlockOfAnotherRecordSizeStopsTheLoadUntouched) {
  LoadStand stand;
  stand.AddDatabase("d1", kDatabase);
  Placed placed = AddView(stand, MakeView("kept", 3030, kThree));
  LAYOUT_STORE(placed.block, SystemBlockHead, record_size, 200);
  // The size and the count are changed together, after the view was placed, so the header
  // describes a block of three 200-byte records while the bytes below are still those of the view.
  LAYOUT_STORE(placed.block, SystemBlockHead, record_count, 3);
  const std::vector<uint8_t> before(placed.block, placed.block + kSystemBlockSize);
  CapturedCodes log;
  EXPECT_EQ(stand.Load(), kBlockStructureDamaged);
  EXPECT_TRUE(log.Saw(131000002)) << log.All();
  // The copy covers the whole block, header included, so neither a repaired header nor a cleared
  // record would go unnoticed.
  EXPECT_EQ(std::vector<uint8_t>(placed.block, placed.block + kSystemBlockSize), before);
  EXPECT_EQ(stand.dictionary.FindObject("kept", kDatabase), nullptr);
}

// The definition of a view made by `text`, its SELECT from `select` on.
std::unique_ptr<ViewDefinition, void (*)(void*)> DefinitionOf(const std::string& text, size_t select) {
  // `select` must not lie beyond the end of the text, since the length is the unsigned difference
  // of the two. The deleter travels with the pointer, so each definition is released by
  // FreeViewDefinition.
  return {NewViewDefinition(text, static_cast<uint16_t>(select), static_cast<uint32_t>(text.size() - select), 0),
          FreeViewDefinition};
}

// Whether the statement that made a view wrote a column list, read back
// from its stored text.
TEST(ViewDefinitionText, ColumnListWrittenBeforeAs) {
  // The hard cases are a quoted name that ends in a closing parenthesis just before AS, which is
  // not a list; line breaks and tabs around AS; and a text with nothing before AS, where looking
  // backwards must stop at the start.
  const struct {
    const char* text;
    bool written;
  } cases[] = {
      {"CREATE VIEW v AS SELECT 1", false},
      {"CREATE VIEW v (k, n) AS SELECT 1, 2", true},
      {"create view v(k)\n as\tSELECT 1", true},
      {"CREATE VIEW `a)` AS SELECT 1", false},
      {"CREATE VIEW v (k) AS (SELECT 1)", true},
      {"AS SELECT 1", false},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const size_t select = text.find("SELECT") != std::string::npos ? text.find("SELECT") : text.size();
    // When the SELECT stands in parentheses, the definition starts at the opening one, so "CREATE
    // VIEW v (k) AS (SELECT 1)" passes 21 and not 22. The text before that point then still ends
    // with AS.
    const size_t at = text.find("(SELECT") != std::string::npos ? text.find("(SELECT") : select;
    const auto view = DefinitionOf(text, at);
    ASSERT_NE(view, nullptr) << c.text;
    EXPECT_EQ(ViewColumnListWritten(view.get()), c.written) << c.text;
  }
  EXPECT_FALSE(ViewColumnListWritten(nullptr));
}

// Whether the view was made to be materialised (ALGORITHM = TEMPTABLE),
// read back from the options before the word VIEW.
TEST(ViewDefinitionText, TemptableAlgorithmBeforeView) {
  // The word counts only as the value of the ALGORITHM option. As the view's name, inside the
  // quoted definer, or in a column list after a view named `algorithm`, it must not, so a plain
  // search of the text would give wrong answers. Case and the spaces around the equals sign do not
  // matter.
  const struct {
    const char* text;
    bool materialised;
  } cases[] = {
      {"CREATE VIEW v AS SELECT 1", false},
      {"CREATE ALGORITHM = TEMPTABLE VIEW v AS SELECT 1", true},
      {"create or replace algorithm=temptable definer = 'a'@'%' sql security invoker view v AS SELECT 1", true},
      {"CREATE ALGORITHM = MERGE VIEW temptable AS SELECT 1", false},
      {"CREATE DEFINER = 'algorithm=temptable'@'x' VIEW v AS SELECT 1", false},
      {"CREATE VIEW `algorithm` (temptable) AS SELECT 1", false},
      {"CREATE ALGORITHM = UNDEFINED VIEW v AS SELECT 1", false},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const auto view = DefinitionOf(text, text.find("SELECT"));
    ASSERT_NE(view, nullptr) << c.text;
    EXPECT_EQ(ViewMaterialised(view.get()), c.materialised) << c.text;
  }
  // A missing definition is answered with false, so callers may pass null.
  EXPECT_FALSE(ViewMaterialised(nullptr));
}

}  // namespace
}  // namespace trelun::testing
