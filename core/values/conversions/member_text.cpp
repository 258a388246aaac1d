/*
 * Gives the text of ENUM and SET values that are held as numbers, using the member names of the
 * column the cell points to. An ENUM text is a view of the name itself, while a SET text has to be
 * assembled: its size is computed first, then the names are written with commas between them. Both
 * passes walk the mask through the same function, so size and text agree.
 */
#include "core/values/conversions/member_text.h"

#include <cstring>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"

namespace trelun {
namespace {

// The cell must carry its column; the pointer is followed without a check.
const TableFieldInfo& ColumnOf(const ValueCell& cell) {
  return *static_cast<const TableFieldInfo*>(cell.ColumnInfo());
}

// The name of entry k of the member list ("" for a missing one).
std::string_view EntryName(const TableFieldInfo& column, int64_t k) {
  // Names count from 1, so number 0, the ENUM error value, reads as an empty text.
  if (column.m_pEnumNames == nullptr || k < 1 || k >= column.m_nEnumCount) return {};
  const char* name = column.m_pEnumNames[k];
  return name == nullptr ? std::string_view() : std::string_view(name);
}

uint64_t MaskOf(const ValueCell& cell) {
  // Going through uint32_t keeps a negative INT from spreading its sign into bits 32 to 63.
  return cell.type == ValueType::Int ? uint64_t{static_cast<uint32_t>(cell.Int())} : static_cast<uint64_t>(cell.Bigint());
}

// Calls visit(name) for each member of the mask, lowest first.
template <typename Visit>
void ForEachMember(const ValueCell& cell, Visit visit) {
  const TableFieldInfo& column = ColumnOf(cell);
  const uint64_t mask = MaskOf(cell);
  // Capped at 64 because shifting a 64-bit mask by 64 or more is undefined.
  const int32_t members = GetEnumMemberCount(column) < 64 ? GetEnumMemberCount(column) : 64;
  for (int32_t bit = 0; bit < members; ++bit) {
    if ((mask >> bit & 1) != 0) visit(EntryName(column, bit + 1));
  }
}

uint32_t Utf8Characters(std::string_view text) {
  uint32_t count = 0;
  // Bytes of the form 10xxxxxx continue a character, so a two-byte letter counts once.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

std::string_view EnumMemberText(const ValueCell& cell) {
  // Members are numbered 1 to 65535; the stored number is 16 bits wide.
  return EntryName(ColumnOf(cell), static_cast<uint16_t>(cell.Int()));
}

size_t SetMemberTextSize(const ValueCell& cell) {
  size_t size = 0;
  size_t count = 0;
  ForEachMember(cell, [&](std::string_view name) {
    size += name.size();
    ++count;
  });
  // Names "a" and "bc" need 3 bytes and one comma, 4 in all. An empty mask is kept apart because 0
  // - 1 would wrap around.
  return count == 0 ? 0 : size + count - 1;
}

// The buffer must hold SetMemberTextSize bytes; no NUL is written.
void WriteSetMemberText(const ValueCell& cell, char* out) {
  bool first = true;
  ForEachMember(cell, [&](std::string_view name) {
    if (!first) *out++ = ',';
    first = false;
    if (!name.empty()) std::memcpy(out, name.data(), name.size());
    out += name.size();
  });
}

bool ReadMemberText(const ValueCell& cell, char* scratch, size_t size, CTrelunBufferPool* pool,
                    std::string_view* text) {
  if (cell.owner == kEnumMark) {
    *text = EnumMemberText(cell);
    return true;
  }
  const size_t needed = SetMemberTextSize(cell);
  char* place = scratch;
  // The pool is used only when the scratch buffer is too small. The returned view points into one
  // or the other, so it lasts no longer than that memory.
  if (needed > size) {
    place = pool != nullptr && needed < CTrelunBufferPool::kMaxRequest
                ? static_cast<char*>(pool->Alloc(static_cast<uint32_t>(needed)))
                : nullptr;
    if (place == nullptr) return false;
  }
  WriteSetMemberText(cell, place);
  *text = std::string_view(place, needed);
  return true;
}

// Counted in characters: members "a", "bc" and "def" give 3 for an ENUM, the longest name, and 8
// for a SET, all names plus two commas.
uint32_t MemberTextWidth(const TableFieldInfo& column, bool set) {
  uint32_t width = 0;
  const int32_t members = GetEnumMemberCount(column);
  for (int32_t k = 1; k <= members; ++k) {
    const uint32_t chars = Utf8Characters(EntryName(column, k));
    if (set) {
      width += chars + (k > 1 ? 1 : 0);
    } else if (chars > width) {
      width = chars;
    }
  }
  return width;
}

}  // namespace trelun
