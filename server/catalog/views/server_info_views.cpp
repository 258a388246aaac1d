#include "server/catalog/views/server_info_views.h"

#include <iterator>
#include <string_view>

#include "core/common/result_codes.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

// A cell of a fixed row: a text, a number, or none (left without a value).
struct FixedCell {
  enum class Kind : uint8_t { kNone, kText, kInt };
  Kind kind = Kind::kNone;
  std::string_view text;
  int32_t number = 0;

  constexpr FixedCell() = default;
  constexpr FixedCell(const char* t) : kind(Kind::kText), text(t) {}  // NOLINT: rows read as tables
  constexpr FixedCell(int32_t n) : kind(Kind::kInt), number(n) {}     // NOLINT
};

template <size_t Columns>
using FixedRow = FixedCell[Columns];

// Offers each fixed row in order; every cell is set or cleared, so nothing
// of the row before shows through.
template <size_t Columns, size_t Rows>
[[nodiscard]] int32_t OfferFixedRows(SystemViewRow& row, SystemViewScan& scan, const FixedRow<Columns> (&rows)[Rows]) {
  if (row.cell_count < Columns) return kInvalidDataType;
  for (const FixedRow<Columns>& fixed : rows) {
    for (size_t c = 0; c < Columns; ++c) {
      switch (fixed[c].kind) {
        case FixedCell::Kind::kText:
          SetViewText(row.cells[c], fixed[c].text);
          break;
        case FixedCell::Kind::kInt:
          SetViewValueInt(row.cells[c], fixed[c].number);
          break;
        case FixedCell::Kind::kNone:
          row.cells[c].Clear();
          break;
      }
    }
    if (const int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

constexpr FixedRow<6> kEngines[] = {
    {"Trelun", "DEFAULT", "Supports transactions, row-level locking", "YES", "NO", "NO"},
    {"InnoDB", "YES", "Supports transactions, row-level locking", "YES", "NO", "NO"},
};

constexpr FixedRow<3> kEngineStatus[] = {{"Trelun", "", {}}};

constexpr FixedRow<4> kCharsets[] = {
    {"utf8", "utf8_general_ci", "UTF-8 Unicode", 3},
    {"utf8mb4", "utf8mb4_general_ci", "UTF-8 Unicode", 4},
    {"binary", "binary", "Binary pseudo charset", 1},
    {"latin1", "latin1_swedish_ci", "cp1252 West European", 1},
    {"ascii", "ascii_general_ci", "US ASCII", 1},
};

constexpr FixedRow<7> kCollations[] = {
    {"utf8_general_ci", "utf8", 33, "Yes", "Yes", 1, {}},
    {"utf8_bin", "utf8", 83, "", "Yes", 1, {}},
    {"utf8mb4_general_ci", "utf8mb4", 45, "Yes", "Yes", 1, {}},
    {"utf8mb4_bin", "utf8mb4", 46, "", "Yes", 1, {}},
    {"utf8mb4_unicode_ci", "utf8mb4", 224, "", "Yes", 8, {}},
    {"latin1_bin", "latin1", 47, "", "Yes", 1, {}},
    {"latin1_general_ci", "latin1", 48, "", "Yes", 1, {}},
    {"latin1_general_cs", "latin1", 49, "", "Yes", 1, {}},
    {"latin1_swedish_ci", "latin1", 8, "Yes", "Yes", 1, {}},
    {"latin1_german1_ci", "latin1", 5, "", "Yes", 1, {}},
    {"latin1_danish_ci", "latin1", 15, "", "Yes", 1, {}},
    {"latin1_german2_ci", "latin1", 31, "", "Yes", 2, {}},
    {"latin1_spanish_ci", "latin1", 94, "", "Yes", 1, {}},
    {"ascii_general_ci", "ascii", 11, "Yes", "Yes", 1, {}},
    {"ascii_bin", "ascii", 65, "", "Yes", 1, {}},
};

}  // namespace

int32_t FillEnginesView(SystemViewContext&, SystemViewRow& row, SystemViewScan& scan) {
  return OfferFixedRows(row, scan, kEngines);
}

int32_t FillEngineStatusView(SystemViewContext&, SystemViewRow& row, SystemViewScan& scan) {
  return OfferFixedRows(row, scan, kEngineStatus);
}

int32_t FillCharsetView(SystemViewContext&, SystemViewRow& row, SystemViewScan& scan) {
  return OfferFixedRows(row, scan, kCharsets);
}

int32_t FillCollationsView(SystemViewContext&, SystemViewRow& row, SystemViewScan& scan) {
  return OfferFixedRows(row, scan, kCollations);
}

}  // namespace trelun
