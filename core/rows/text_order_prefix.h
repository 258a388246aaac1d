#pragma once
// Order prefixes of texts (see order_prefix.h): a text's first characters as
// one 64-bit key whose unsigned order is the collation's order of the texts
// wherever two keys differ; equal keys decide nothing.
//
// The keys come from the collation itself, never from a copy of its rules:
// the rank of each ASCII character is the place CharCompare gives it among
// the others (each led into a two-character text), and the rank of the end
// of a text is where CharCompare puts the empty text among them. A text's
// key is the ranks of its first 8 bytes, trailing NULs left out, a byte
// each, the end rank repeating past its end; a byte of any other character
// gets a rank above every ASCII one and ends the key (the bytes after it
// zero). That holds while the collation orders ASCII texts character by
// character, a shorter text as if the end rank followed it (trailing spaces
// then count as nothing where the end ranks with a space), and puts every
// other character after ASCII and after the end; each code checks so on a
// set of short texts when it is built, and a collation that fails the
// check gets no code: texts then compare by their rows alone.
#include <cstdint>

namespace trelun {

class TextOrderPrefix {
 public:
  static constexpr uint32_t kKeyBytes = 8;

  // The code of texts compared as CharCompare compares them with
  // `columnKind` (0, kBinaryColumnKind or kPaddedBinaryColumnKind) under the present case setting;
  // null when the collation's order does not go into keys. Built on first
  // use and kept until the process ends.
  static const TextOrderPrefix* For(int32_t columnKind);

  // The key of a text of `length` bytes (0 or less: it ends at its NUL), as
  // CharCompare reads it; never 0.
  uint64_t Key(const char* text, int32_t length) const;

 private:
  // Builds a code from CharCompare; `usable` tells whether the check held.
  static TextOrderPrefix Build(int32_t columnKind, bool* usable);
  bool RanksFromCollation(int32_t columnKind);
  bool KeysAgreeWithCollation(int32_t columnKind) const;

  uint8_t ranks_[128] = {};
  uint8_t end_rank_ = 0;
  uint8_t other_rank_ = 0;
};

}  // namespace trelun
