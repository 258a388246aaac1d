/*
 * Decodes the directory at the front of a stored record: a group count, a code for the offset
 * width, then one start offset per group. Read must have returned true before group_start or Span
 * is called, as they rely on the width and count it stored.
 */
#include "server/storage/records/stored_record_layout.h"

#include "core/memory/unaligned.h"

namespace trelun {

bool RecordDirectory::Read(RecordView record) {
  m_record = record;
  if (record.bytes == nullptr || record.length < kRecordPrefixSize) return false;
  m_groups = record.bytes[0];
  m_code = record.bytes[1];
  m_width = OffsetBytesOfCode(m_code);
  if (m_width == 0) return false;
  // Three groups with 2-byte offsets put the directory's end 6 bytes past the prefix.
  m_directoryEnd = kRecordPrefixSize + m_groups * m_width;
  return m_directoryEnd <= record.length;
}

uint32_t RecordDirectory::group_start(uint32_t g) const {
  const size_t at = kRecordPrefixSize + static_cast<size_t>(g) * m_width;
  switch (m_width) {
    case 1:
      return m_record.bytes[at];
    case 2:
      return LoadUnaligned<uint16_t>(m_record.bytes, at);
    default: {
      // Four-byte offsets are signed; a negative one points nowhere.
      const int32_t offset = LoadUnaligned<int32_t>(m_record.bytes, at);
      return offset < 0 ? UINT32_MAX : static_cast<uint32_t>(offset);
    }
  }
}

bool RecordDirectory::Span(uint32_t g, GroupSpan* span) const {
  span->begin = group_start(g);
  // The last group has no following offset, so it runs to the record's end.
  span->end = g + 1 < m_groups ? group_start(g + 1) : m_record.length;
  return span->begin >= m_directoryEnd && span->begin <= span->end && span->end <= m_record.length;
}

}  // namespace trelun
