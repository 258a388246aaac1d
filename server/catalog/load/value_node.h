#pragma once
// The two layouts of a value node inside a stored expression. Files before
// format version 5 keep the older, 26-byte head; the start-up load converts
// such nodes to the current 24-byte head, moving the text two bytes down.
// The current head is the operand record of parsed statements
// (core/session/statement_records.h); the layout is repeated here only for
// the fields the conversion writes.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct OldValueNodeHead {
  uint8_t type;
  uint8_t flag;                 // any non-zero value marks a column reference
  uint8_t attribute2;
  uint8_t reserved_3;
  uint8_t reserved_4;
  uint8_t attribute5;
  uint8_t attribute6;
  uint8_t attribute7;
  uint8_t attribute8;
  uint8_t reserved_9;
  uint8_t attribute10;
  uint8_t reserved_11;
  int32_t payload_low;
  int32_t payload_high;
  uint8_t reserved_20[2];
  int32_t text_length;
};

struct ValueNodeHead {
  uint8_t type;
  uint8_t flag;                 // 0 or 1
  uint8_t attributes[6];
  int32_t payload_low;
  int32_t payload_high;
  uint8_t zero_16[3];
  uint8_t current;              // 1
  int32_t text_length;
};

#pragma pack(pop)

static_assert(sizeof(OldValueNodeHead) == 26);
static_assert(offsetof(OldValueNodeHead, type) == 0);
static_assert(offsetof(OldValueNodeHead, flag) == 1);
static_assert(offsetof(OldValueNodeHead, attribute2) == 2);
static_assert(offsetof(OldValueNodeHead, reserved_3) == 3);
static_assert(offsetof(OldValueNodeHead, reserved_4) == 4);
static_assert(offsetof(OldValueNodeHead, attribute5) == 5);
static_assert(offsetof(OldValueNodeHead, attribute6) == 6);
static_assert(offsetof(OldValueNodeHead, attribute7) == 7);
static_assert(offsetof(OldValueNodeHead, attribute8) == 8);
static_assert(offsetof(OldValueNodeHead, reserved_9) == 9);
static_assert(offsetof(OldValueNodeHead, attribute10) == 10);
static_assert(offsetof(OldValueNodeHead, reserved_11) == 11);
static_assert(offsetof(OldValueNodeHead, payload_low) == 12);
static_assert(offsetof(OldValueNodeHead, payload_high) == 16);
static_assert(offsetof(OldValueNodeHead, reserved_20) == 20);
static_assert(offsetof(OldValueNodeHead, text_length) == 22);

static_assert(sizeof(ValueNodeHead) == 24);
static_assert(offsetof(ValueNodeHead, type) == 0);
static_assert(offsetof(ValueNodeHead, flag) == 1);
static_assert(offsetof(ValueNodeHead, attributes) == 2);
static_assert(offsetof(ValueNodeHead, payload_low) == 8);
static_assert(offsetof(ValueNodeHead, payload_high) == 12);
static_assert(offsetof(ValueNodeHead, zero_16) == 16);
static_assert(offsetof(ValueNodeHead, current) == 19);
static_assert(offsetof(ValueNodeHead, text_length) == 20);

}  // namespace trelun
