/*
 * Collects one group's rows into a single heap buffer, then turns that buffer into the joined
 * text. StepGroupConcat creates the buffer at the first row without a NULL expression, appends one
 * entry per row and updates the head only after the entry is complete. FinishGroupConcat reads the
 * entries back as views into the same buffer, drops repeats, sorts, measures, writes the text into
 * the pool and only then replaces the cell. Everything inside the buffer is addressed by offset,
 * because an append may move it. The head is worked on as a copy, so a change counts only once
 * StoreHead has written it back.
 */
#include "server/sql/evaluator/group_concat_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/accumulator_bytes.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

// The call's leading arguments.
constexpr uint8_t kDistinctArgument = 0;
constexpr uint8_t kDirectionArgument = 1;
constexpr uint8_t kKeyArgument = 2;
constexpr uint8_t kSeparatorArgument = 3;
constexpr uint8_t kFirstExpression = 4;
// Any other nonzero direction sorts ascending; 0 skips the sort.
constexpr int32_t kDescending = 2;

// The start of the buffer; the separator's bytes follow, then the entries.
struct ConcatHead {
  // Counts finished entries only. ReadEntries walks exactly this many, so bytes left behind by a
  // rolled-back row are not reached.
  uint32_t entries;
  uint32_t separator_length;
  uint64_t kept_bytes;  // the pieces kept and the separators between them
  uint8_t distinct;
  uint8_t direction;
  uint8_t cut;     // a row was left out
  uint8_t binary;  // an expression's text counts byte by byte
  uint32_t reserved;
};
// The head is copied as raw bytes and the separator starts right behind it, so this size is part
// of the buffer's layout.
static_assert(sizeof(ConcatHead) == 24);

// One row: its cells (the key, then one VARCHAR per expression) whose text
// payload is the offset of the bytes from the entry's start, then the
// bytes. `size` covers everything, padded to 8.
struct EntryHead {
  uint32_t size;
  uint32_t cells;
};
static_assert(sizeof(EntryHead) == 8);

// Rounds up to a multiple of 8: 25 becomes 32, and 32 stays 32.
constexpr uint64_t Padded(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

ConcatHead HeadOf(const ValueCell& accumulator) {
  return LoadRecord<ConcatHead>(reinterpret_cast<const uint8_t*>(accumulator.Text()));
}
void StoreHead(ValueCell& accumulator, const ConcatHead& head) {
  StoreRecord(reinterpret_cast<uint8_t*>(accumulator.MutableText()), head);
}

int32_t Reserve(ValueCell& accumulator, uint64_t need) { return ReserveAccumulatorBytes(accumulator, need); }

int32_t Append(ValueCell& accumulator, const void* bytes, uint64_t size) {
  return AppendAccumulatorBytes(accumulator, bytes, size);
}

// Lays out the head and separator and sets the length to where the first entry goes. With a
// one-byte separator that is 24 + 1 = 25, padded to 32; ReadEntries derives the same start from
// separator_length. The clauses are taken from this row's arguments and stay fixed for the group.
int32_t Start(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell* values) {
  ArgumentText separator;
  // A separator without text, such as NULL, joins the pieces with nothing between them.
  if (!ReadArgumentText(values[kSeparatorArgument], pool, separator)) separator.text = {};
  ConcatHead head{};
  head.separator_length = static_cast<uint32_t>(separator.text.size());
  head.distinct = values[kDistinctArgument].type == ValueType::Int && values[kDistinctArgument].Int() != 0;
  head.direction = values[kDirectionArgument].type == ValueType::Int
                       ? static_cast<uint8_t>(values[kDirectionArgument].Int())
                       : 0;
  ValueCell fresh{};
  fresh.type = ValueType::Blob;
  fresh.owner = kOwnsBuffer;
  // HoldsConcatPieces looks for this mark on a BLOB with a buffer, which is how later rows know
  // that the head already exists.
  fresh.average_mark = kConcatPiecesMark;
  ReplaceValue(accumulator, fresh);
  const uint64_t start = Padded(sizeof(ConcatHead) + head.separator_length);
  if (int32_t code = Reserve(accumulator, start); code != kOk) {
    // An empty cell does not pass HoldsConcatPieces, so a failed start is not taken for a usable
    // accumulator.
    accumulator = ValueCell{};
    return code;
  }
  std::memset(accumulator.MutableText(), 0, start);
  StoreHead(accumulator, head);
  std::memcpy(accumulator.MutableText() + sizeof(ConcatHead), separator.text.data(), separator.text.size());
  accumulator.length = static_cast<uint32_t>(start);
  return kOk;
}

// Whether the key's own bytes are kept: scalar cells are kept whole, text
// with its bytes; anything else (JSON, markers) by its text.
bool IsScalar(ValueType type) {
  switch (type) {
    case ValueType::Null:
    case ValueType::None:
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Date:
    case ValueType::Time:
    case ValueType::Decimal: return true;
    default: return false;
  }
}

// Writes the cell of one text at `cell_at` (an offset in the buffer) and
// appends the bytes; `entry` is the entry's offset.
int32_t AppendTextCell(ValueCell& accumulator, uint32_t entry, uint32_t cell_at, ValueType type, uint8_t collation,
                       std::string_view text) {
  ValueCell cell{};
  cell.type = type;
  cell.collation = collation;
  cell.length = static_cast<uint32_t>(text.size());
  // The offset must be taken before the append, which moves the length on. It counts from the
  // entry's start, so CellOf can rebuild the pointer from the entry's address alone.
  const uint64_t offset = accumulator.length - entry;
  std::memcpy(cell.payload, &offset, sizeof offset);
  if (int32_t code = Append(accumulator, text.data(), text.size()); code != kOk) return code;
  // The cell is written after the append and through a fresh MutableText, since growing may have
  // moved the buffer; cell_at stays valid because it is an offset.
  StoreRecord(reinterpret_cast<uint8_t*>(accumulator.MutableText()) + cell_at, cell);
  return kOk;
}

// Fills cell 0 of the entry. The key keeps its type and collation where it can, so that SortByKey
// compares numbers and dates as such and not as text.
int32_t AppendKey(ValueCell& accumulator, CTrelunBufferPool& pool, uint32_t entry, const ValueCell& key) {
  const uint32_t cell_at = entry + sizeof(EntryHead);
  if (IsScalar(key.type)) {
    ValueCell kept = key;
    // The stored copy owns nothing and carries no accumulator mark; its bytes are just a value
    // inside the buffer.
    kept.owner = 0;
    kept.average_mark = 0;
    StoreRecord(reinterpret_cast<uint8_t*>(accumulator.MutableText()) + cell_at, kept);
    return kOk;
  }
  if (ValueCell::HoldsBuffer(key.type)) {
    const std::string_view bytes(key.Text(), key.Text() == nullptr ? 0 : key.length);
    return AppendTextCell(accumulator, entry, cell_at, key.type, key.collation, bytes);
  }
  ArgumentText text;
  if (!ReadArgumentText(key, pool, text)) text.text = {};
  return AppendTextCell(accumulator, entry, cell_at, ValueType::Varchar, text.binary ? kCollationBinary : 0,
                        text.text);
}

// One row's entry; `piece` receives the bytes its expressions add.
int32_t AppendEntry(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell* values, uint8_t count,
                    uint64_t& piece, bool& binary) {
  const uint32_t entry = accumulator.length;
  // The key takes one cell besides the expressions: a count of 6 gives two expressions and 3
  // cells.
  const uint32_t cells = count - kFirstExpression + 1u;
  const uint64_t fixed = sizeof(EntryHead) + uint64_t{sizeof(ValueCell)} * cells;
  if (int32_t code = Reserve(accumulator, entry + fixed); code != kOk) return code;
  std::memset(accumulator.MutableText() + entry, 0, fixed);
  // The length moves past the head and cells first, so that the text appended next lands behind
  // them.
  accumulator.length = static_cast<uint32_t>(entry + fixed);
  if (int32_t code = AppendKey(accumulator, pool, entry, values[kKeyArgument]); code != kOk) return code;
  piece = 0;
  for (uint8_t k = kFirstExpression; k < count; ++k) {
    ArgumentText text;
    if (!ReadArgumentText(values[k], pool, text)) {
      accumulator.length = entry;  // no text: the row adds nothing
      piece = 0;
      return kOk;
    }
    // One binary expression makes the whole result binary. A row dropped further on may have set
    // this too, but StepGroupConcat then returns before storing it.
    binary = binary || text.binary;
    // Expression k goes to cell k - 3, so argument 4 fills cell 1, right after the key.
    const uint32_t cell_at = entry + sizeof(EntryHead) + sizeof(ValueCell) * (k - kFirstExpression + 1u);
    const uint8_t collation = text.binary ? kCollationBinary : values[k].collation;
    if (int32_t code = AppendTextCell(accumulator, entry, cell_at, ValueType::Varchar, collation, text.text);
        code != kOk) {
      return code;
    }
    piece += text.text.size();
  }
  // Padding keeps the next entry on a multiple of 8 from the buffer's start. An entry of 61 bytes
  // gets 3 zero bytes and a size of 64.
  const uint64_t size = Padded(accumulator.length - entry);
  if (int32_t code = Reserve(accumulator, entry + size); code != kOk) return code;
  std::memset(accumulator.MutableText() + accumulator.length, 0, entry + size - accumulator.length);
  accumulator.length = static_cast<uint32_t>(entry + size);
  // The entry's head comes last because its size is known only now.
  StoreRecord(reinterpret_cast<uint8_t*>(accumulator.MutableText()) + entry,
              EntryHead{static_cast<uint32_t>(size), cells});
  return kOk;
}

}  // namespace

int32_t StepGroupConcat(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell* values, uint8_t count,
                        uint64_t max_length) {
  if (count <= kFirstExpression) return kInvalidExpression;
  // Checked before the buffer is made, so a group whose rows all hold a NULL expression never gets
  // one and stays empty.
  for (uint8_t k = kFirstExpression; k < count; ++k) {
    if (IsNullish(values[k])) return kOk;
  }
  if (!HoldsConcatPieces(accumulator)) {
    if (int32_t code = Start(accumulator, pool, values); code != kOk) return code;
  }
  ConcatHead head = HeadOf(accumulator);
  // Pieces in arrival order: what lies past the limit never shows.
  if (head.distinct == 0 && head.direction == 0 && head.kept_bytes >= max_length) {
    // With a limit of 10, a one-byte separator and 4-byte pieces, the kept bytes go 4, 9, 14. The
    // third row is still kept because part of it shows; the fourth only sets the mark. DISTINCT or
    // a sort keeps every row, since a late row may come first or an early one may drop out as a
    // repeat.
    if (head.cut == 0) {
      head.cut = 1;
      StoreHead(accumulator, head);
    }
    return kOk;
  }
  const uint32_t before = accumulator.length;
  uint64_t piece = 0;
  bool binary = head.binary != 0;
  if (int32_t code = AppendEntry(accumulator, pool, values, count, piece, binary); code != kOk) {
    // Takes back a half-written entry; the head was not stored yet, so the buffer reads as it did
    // before this row.
    accumulator.length = before;
    return code;
  }
  if (accumulator.length == before) return kOk;
  // The first entry has no separator before it, which matches how Join counts.
  head.kept_bytes += piece + (head.entries == 0 ? 0 : head.separator_length);
  ++head.entries;
  head.binary = binary ? 1 : 0;
  StoreHead(accumulator, head);
  return kOk;
}

namespace {

// An entry read back: its cells with their text pointers restored.
struct Entry {
  const uint8_t* at = nullptr;
  uint32_t cells = 0;
  uint32_t arrival = 0;
};

// Gives a view: text cells have their stored offset turned into a pointer into the buffer and own
// nothing. Such a cell must not outlive the buffer.
ValueCell CellOf(const Entry& entry, uint32_t k) {
  ValueCell cell = LoadRecord<ValueCell>(entry.at + sizeof(EntryHead) + sizeof(ValueCell) * k);
  if (ValueCell::HoldsBuffer(cell.type)) {
    uint64_t offset = 0;
    std::memcpy(&offset, cell.payload, sizeof offset);
    cell.StoreText(reinterpret_cast<const char*>(entry.at + offset));
    cell.owner = 0;
  }
  return cell;
}

// For expression cells the length counts the text alone, without a terminating zero, so the pieces
// join without gaps.
std::string_view TextOfCell(const ValueCell& cell) { return std::string_view(cell.Text(), cell.length); }

// The entries of a buffer of `used` bytes; false when one reaches past it.
bool ReadEntries(const uint8_t* base, uint32_t used, const ConcatHead& head, std::vector<Entry>& entries) {
  uint64_t at = Padded(sizeof(ConcatHead) + head.separator_length);
  for (uint32_t k = 0; k < head.entries; ++k) {
    if (at + sizeof(EntryHead) > used) return false;
    const auto entry = LoadRecord<EntryHead>(base + at);
    // The smallest size is worked out in 64 bits so that a large cell count cannot wrap. It also
    // refuses a size of 0, so each step moves forward.
    if (entry.size < sizeof(EntryHead) + uint64_t{sizeof(ValueCell)} * entry.cells || at + entry.size > used) {
      return false;
    }
    entries.push_back(Entry{base + at, entry.cells, k});
    at += entry.size;
  }
  return true;
}

int32_t CompareExpressions(const Entry& a, const Entry& b) {
  // Starts at 1 to leave out the key: DISTINCT looks at the expressions only. They are compared
  // cell by cell, so ('ab', 'c') and ('a', 'bc') differ although both join to abc.
  for (uint32_t k = 1; k < a.cells && k < b.cells; ++k) {
    const ValueCell left = CellOf(a, k);
    const ValueCell right = CellOf(b, k);
    if (const int32_t order = CompareValueLists(&left, &right, 1); order != 0) return order;
  }
  return 0;
}

// DISTINCT keeps the first of each set of equal rows, in arrival order.
void DropRepeats(std::vector<Entry>& entries) {
  // Must be stable, so that the earliest row leads its set and is the one std::unique keeps.
  // Arrivals b0, a1, b2 sort to a1, b0, b2, lose b2 and go back to b0, a1.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return CompareExpressions(a, b) < 0; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return CompareExpressions(a, b) == 0; }),
                entries.end());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.arrival < b.arrival; });
}

void SortByKey(std::vector<Entry>& entries, bool descending) {
  std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
    const int32_t order = CompareValueCells(CellOf(a, 0), CellOf(b, 0), TextOrder::kCollation);
    // Descending turns the comparison around instead of reversing the list, so rows with equal
    // keys keep their arrival order both ways.
    return descending ? order > 0 : order < 0;
  });
}

// Joins the pieces into `out` (at most `limit` bytes); gives the whole
// length the pieces come to.
uint64_t Join(const std::vector<Entry>& entries, std::string_view separator, char* out, uint64_t limit) {
  uint64_t total = 0;
  const auto put = [&](std::string_view text) {
    // The total grows even when nothing fits any more. Pieces abc and def with a comma and a limit
    // of 5 write "abc,d" and return 7. A limit of 0 writes nothing, so `out` may then be null.
    if (total < limit) std::memcpy(out + total, text.data(), std::min<uint64_t>(text.size(), limit - total));
    total += text.size();
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    if (e != 0) put(separator);
    for (uint32_t k = 1; k < entries[e].cells; ++k) put(TextOfCell(CellOf(entries[e], k)));
  }
  return total;
}

// The 1-based place of the first entry that does not end within
// `max_length` bytes of the joined text.
uint64_t FirstCutRow(const std::vector<Entry>& entries, uint64_t separator_length, uint64_t max_length) {
  uint64_t end = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (e != 0) end += separator_length;
    for (uint32_t k = 1; k < entries[e].cells; ++k) end += TextOfCell(CellOf(entries[e], k)).size();
    // For abc and def with a comma and a limit of 5 the ends are 3 and 7, so the answer is 2. The
    // caller asks only when the total exceeds the limit, so some entry does pass it.
    if (end > max_length) return e + 1;
  }
  return entries.size();
}

// The longest prefix of a cut text that ends on a whole UTF-8 character.
uint64_t WholeCharacters(const char* text, uint64_t length) {
  // Steps back over continuation bytes to the last lead byte and compares the bytes it calls for
  // with those present. A text ending in a lone 0xC3 needs 2 and has 1, so that byte goes; ending
  // in 0xC3 0xA9 it stays whole.
  for (uint64_t back = 1; back <= 4 && back <= length; ++back) {
    const auto byte = static_cast<uint8_t>(text[length - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const uint64_t need = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return need > back ? length - back : length;
  }
  return length;
}

}  // namespace

int32_t FinishGroupConcat(ValueCell& cell, CTrelunBufferPool& pool, uint64_t max_length, uint64_t& cut_row) {
  cut_row = 0;
  if (!HoldsConcatPieces(cell) || cell.length < sizeof(ConcatHead)) return kOk;
  const auto* base = reinterpret_cast<const uint8_t*>(cell.Text());
  const ConcatHead head = HeadOf(cell);
  std::vector<Entry> entries;
  int32_t code = kOk;
  try {
    // This reservation covers every push_back in ReadEntries, so running out of memory for the
    // list shows up here.
    entries.reserve(head.entries);
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
  }
  ValueCell result = TypeOnlyCell(ValueType::None);
  const bool readable = code == kOk && sizeof(ConcatHead) + uint64_t{head.separator_length} <= cell.length &&
                        ReadEntries(base, cell.length, head, entries);
  if (readable && !entries.empty()) {
    // Repeats go before the sort, so a set of equal rows is placed by the key of its earliest row.
    if (head.distinct != 0) DropRepeats(entries);
    if (head.direction != 0) SortByKey(entries, head.direction == kDescending);
    const std::string_view separator(reinterpret_cast<const char*>(base + sizeof(ConcatHead)), head.separator_length);
    // A first pass only measures, so the pool is asked for no more than the text or the limit
    // needs.
    const uint64_t total = Join(entries, separator, nullptr, 0);
    uint64_t length = std::min(total, max_length);
    char* text = nullptr;
    code = StartResultText(pool, length, head.binary != 0, result, text);
    if (text != nullptr) {
      Join(entries, separator, text, length);
      // Only a text that was really cut is trimmed, and a binary one keeps its exact byte count.
      if (head.binary == 0 && total > length) length = WholeCharacters(text, length);
      text[length] = '\0';
      // The result's length includes the terminating zero.
      result.length = static_cast<uint32_t>(length + 1);
    }
    if (total > max_length) {
      cut_row = FirstCutRow(entries, separator.size(), max_length);
    } else if (head.cut != 0) {
      // The kept pieces can fill the limit exactly: pieces of 4 and 5 bytes with a one-byte
      // separator make 10. Under a limit of 10 a third row was then only marked, and it is
      // reported as row 3.
      cut_row = entries.size() + 1;  // rows past the limit were not kept
    }
  }
  // Comes last because the entries and the separator point into the buffer given up here. It also
  // runs after a failure, so the cell does not keep its pieces.
  ReplaceValue(cell, result);
  return code;
}

}  // namespace trelun
