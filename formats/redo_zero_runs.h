#pragma once
// The packed form of a statement's redo record. A statement document keeps
// room it never fills (slot arrays, records sized for their largest case),
// so a one-row INSERT's record is more than half zero bytes; the packed form
// gives each run of zeros by its length and copies the other bytes.
//
// A packed record (tag kRedoPackedRecordTag) is laid out as
//   the 24-byte head of the plain record, its length the packed length and
//     its tag the packed tag;
//   the plain document's length (uint32: the plain record without its end
//     tag), at most kRedoPackedDocumentLimit;
//   the document's bytes from offset 24 on, packed;
//   the end tag.
// Records written before the packed form existed carry kRedoRecordTag and
// are read as they always were.
//
// Packed bytes are a row of tokens: a byte 0x00-0x7F is followed by that
// many plus one bytes copied as they are; a byte 0x80-0xFF and the byte after
// it stand for ((first & 0x7F) << 8 | second) + 1 zero bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/redo_record.h"

namespace trelun::formats {

inline constexpr uint32_t kRedoPackedRecordTag = 0x10024D15;
// The longest document a packed record may unpack to.
inline constexpr uint32_t kRedoPackedDocumentLimit = 0x10000;

#pragma pack(push, 1)
struct RedoPackedHead {
  RedoRecordHead head;       // tag kRedoPackedRecordTag, length of the packed record
  uint32_t document_length;  // the unpacked document, head included, end tag not
};
#pragma pack(pop)
static_assert(offsetof(RedoPackedHead, head) == 0);
static_assert(offsetof(RedoPackedHead, document_length) == 24);
static_assert(sizeof(RedoPackedHead) == 28);

// Whether a record head carries one of the two statement or control tags.
constexpr bool IsRedoRecordTag(uint32_t tag) { return tag == kRedoRecordTag || tag == kRedoPackedRecordTag; }

// The most bytes `length` bytes pack into.
constexpr uint32_t ZeroRunPackedBound(uint32_t length) { return length + (length + 127) / 128; }

// Packs bytes given piece by piece into `out`, which has room for
// ZeroRunPackedBound of all of them.
class ZeroRunPacker {
 public:
  explicit ZeroRunPacker(uint8_t* out) : out_(out) {}
  void Add(std::span<const uint8_t> bytes);
  // Ends the last token; the packed size.
  uint32_t Finish();

 private:
  void AppendLiteral(const uint8_t* bytes, size_t count);
  void TakeZeros();
  void EndLiteral();

  uint8_t* out_;
  uint32_t written_ = 0;
  uint32_t literal_at_ = 0;  // where the open literal's count byte is
  uint32_t literal_ = 0;     // its bytes so far (0: none open)
  uint32_t zeros_ = 0;       // zero bytes seen and not yet written
};

// Unpacks `packed` into exactly `out.size()` bytes; false when the tokens
// are cut short, run past `out`, or end before it is full.
[[nodiscard]] bool UnpackZeroRuns(std::span<const uint8_t> packed, std::span<uint8_t> out);

}  // namespace trelun::formats
