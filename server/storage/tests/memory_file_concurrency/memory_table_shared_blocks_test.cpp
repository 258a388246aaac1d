#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/tests/support/memory_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTable = 41;
constexpr int kWriters = 8;
constexpr int kRowsPerWriter = 240;
constexpr int kNewRowsPerWriter = 120;

std::string Original(int row) { return "row " + std::to_string(row); }
std::string Grown(int row) { return "grown " + std::to_string(row) + std::string(40 + row % 200, 'g'); }
std::string Added(int writer, int i) { return "new " + std::to_string(writer) + "/" + std::to_string(i); }

// What one writer leaves: the text each row it kept must read, and the
// rows it deleted or gave back.
struct Outcome {
  std::map<DataID, std::string> kept;
  std::vector<DataID> gone;
  int failures = 0;
};

class MemoryTableSharedBlocks : public MemoryTableFixture {
 protected:
  ITableRowFile& Rows() { return *file_; }

  // Writer w's share of the rows: rows w, w + 8, ... of `ids`. A third grow
  // (in place while their block has room, else moved), a third are deleted,
  // the rest stay; then it places new rows, gives back every third of them
  // (an insert taken back) and inserts a few single rows.
  void Change(int w, TableWriter& writer, const std::vector<DataID>& ids, Outcome& out) {
    BlockContext context = For(writer);
    for (int row = w; row < static_cast<int>(ids.size()); row += kWriters) {
      DataID id = ids[static_cast<size_t>(row)];
      if (Rows().LockRecord(context, &id, 2, 0) != kOk) {
        ++out.failures;
        continue;
      }
      switch (row / kWriters % 3) {
        case 0: {
          const std::string text = Grown(row);
          DataID moved = 0;
          if (Rows().BindUpdateDataID(context, &writer.cells.list, static_cast<int32_t>(text.size()), id, &moved) !=
              kOk) {
            ++out.failures;
            break;
          }
          const int32_t rc =
              moved == 0 ? Rows().UpdateData(context, Write(id, text)) : Rows().MoveData(context, Write(moved, text), id);
          if (rc != kOk) ++out.failures;
          out.kept[id] = text;  // a moved row is still read by its first DataID
          break;
        }
        case 1:
          if (Rows().DeleteData(context, id) != kOk) ++out.failures;
          out.gone.push_back(id);
          break;
        default:
          out.kept[id] = Original(row);
      }
    }
    std::vector<std::string> texts;
    for (int i = 0; i < kNewRowsPerWriter; ++i) texts.push_back(Added(w, i));
    const std::vector<DataID> added = Place(writer, texts);
    for (size_t i = 0; i < added.size(); ++i) {
      if (i % 3 == 0) {
        if (Rows().FreeData(context, added[i]) != kOk) ++out.failures;
        out.gone.push_back(added[i]);
      } else {
        out.kept[added[i]] = texts[i];
      }
    }
    ReleaseBlocks(writer);
    for (int i = 0; i < 20; ++i) {
      const std::string text = Added(w + 100, i);
      DataID id = 0;
      if (file_->InsertRow(context, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                           &id) != kOk) {
        ++out.failures;
      }
      out.kept[id] = text;
    }
  }
};

// Eight transactions change rows that lie side by side in the same blocks
// (rows of all eight alternate in every block): they grow rows in place or
// move them, delete rows, place new rows and give some back, all at once.
// Each change of a block's free space and slot table is its own: at the end
// every kept row reads exactly as its writer left it and every other row is
// gone, so no two writers were handed the same bytes or the same slot.
TEST_F(MemoryTableSharedBlocks, WritersChangingRowsOfTheSameBlocksAtOnceLoseNothing) {
  OpenFile(size_t{64} << 20);
  ASSERT_EQ(AddTable(kTable), kOk);
  TableWriter& loader = Writer(kTable, 9);
  std::vector<std::string> originals;
  for (int row = 0; row < kWriters * kRowsPerWriter; ++row) originals.push_back(Original(row));
  const std::vector<DataID> ids = Place(loader, originals);
  ASSERT_EQ(ids.size(), originals.size());
  ReleaseBlocks(loader);
  End(loader);
  Table(kTable).slots[9] = TableTransSlot{};

  std::vector<TableWriter*> writers;
  for (int w = 0; w < kWriters; ++w) writers.push_back(&Writer(kTable, static_cast<uint16_t>(w)));
  std::vector<Outcome> outcomes(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] { Change(w, *writers[static_cast<size_t>(w)], ids, outcomes[static_cast<size_t>(w)]); });
  }
  for (std::thread& t : threads) t.join();
  for (TableWriter* writer : writers) End(*writer);

  TableWriter& reader = Writer(kTable, 10);
  size_t kept = 0;
  for (int w = 0; w < kWriters; ++w) {
    const Outcome& out = outcomes[static_cast<size_t>(w)];
    EXPECT_EQ(out.failures, 0) << "writer " << w;
    for (const auto& [id, text] : out.kept) EXPECT_EQ(ReadBy(reader, id), text) << "writer " << w;
    for (DataID id : out.gone) EXPECT_EQ(ReadBy(reader, id), "<none>") << "writer " << w;
    kept += out.kept.size();
  }
  BlockContext counting = For(reader);
  int64_t count = -1;
  ASSERT_EQ(Rows().CountTableRecords(counting, &count), kOk);
  EXPECT_EQ(count, static_cast<int64_t>(kept));
}

}  // namespace
}  // namespace trelun::testing
