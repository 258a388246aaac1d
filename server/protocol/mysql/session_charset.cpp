/*
 * Turns a client's collation number into a character set and a connection collation by searching a
 * fixed table, then writes both into the session's login part.
 */
#include "server/protocol/mysql/session_charset.h"

#include "server/system/mysql_login_part.h"

namespace trelun::mysql {
namespace {

// Each of these is also a collation number in kRanges, and its row there names the same set.
constexpr uint8_t kLatin1 = 8;
constexpr uint8_t kGb2312 = 24;
constexpr uint8_t kGbk = 28;
constexpr uint8_t kUtf8 = 33;
constexpr uint8_t kUtf8mb4 = 45;
constexpr uint8_t kGb18030 = 248;

struct CollationRange {
  uint8_t first;
  uint8_t last;
  SessionCharsets sets;
};

// Both ends of a range belong to it, and no two ranges overlap, so the order of the rows does not
// change an answer. Many numbers fold into one: 200 lies in 192 to 215 and gives set 33 with
// collation 33, while 83 gives set 33 but keeps collation 83.
constexpr CollationRange kRanges[] = {
    {5, 5, {kLatin1, 48}},      {8, 8, {kLatin1, 48}},      {9, 9, {kLatin1, 48}},     {11, 11, {kLatin1, 48}},
    {21, 21, {kLatin1, 48}},    {25, 25, {kLatin1, 48}},    {27, 27, {kLatin1, 48}},   {30, 32, {kLatin1, 48}},
    {41, 41, {kLatin1, 48}},    {48, 48, {kLatin1, 48}},    {2, 2, {kLatin1, 49}},     {20, 20, {kLatin1, 49}},
    {42, 42, {kLatin1, 49}},    {47, 47, {kLatin1, 49}},    {49, 49, {kLatin1, 49}},   {64, 65, {kLatin1, 49}},
    {77, 79, {kLatin1, 49}},    {24, 24, {kGb2312, 24}},    {28, 28, {kGbk, 28}},      {33, 33, {kUtf8, 33}},
    {192, 215, {kUtf8, 33}},    {223, 223, {kUtf8, 33}},    {83, 83, {kUtf8, 83}},     {86, 86, {kGb2312, 86}},
    {87, 87, {kGbk, 87}},       {224, 247, {kUtf8mb4, 45}}, {248, 248, {kGb18030, 248}}, {249, 250, {kGb18030, 249}},
    // utf8mb4's general, binary and (newer clients' default) 0900 collations
    // give a utf8mb4 session: left at utf8 the client would be sent text in
    // a set it did not ask for.
    {45, 45, {kUtf8mb4, 45}},   {46, 46, {kUtf8mb4, 46}},   {255, 255, {kUtf8mb4, 45}},
};

}  // namespace

bool CharsetsOfCollation(uint8_t collation, SessionCharsets* out) {
  for (const CollationRange& range : kRanges) {
    if (collation >= range.first && collation <= range.last) {
      *out = range.sets;
      return true;
    }
  }
  return false;
}

void ApplyClientCollation(uint8_t collation, MySqlLoginPart* part) {
  SessionCharsets sets;
  // For an unmapped number sets was never filled in, so the return must come before its fields are
  // read.
  if (!CharsetsOfCollation(collation, &sets)) return;
  part->charset = part->connection_charset = part->result_charset = sets.charset;
  part->connection_collation = sets.collation;
}

}  // namespace trelun::mysql
