/*
 * Expands a date pattern into a caller's buffer without allocating: FormatTimedPath walks the
 * pattern and the Writer appends characters, refusing what does not fit.
 */
#include "platform/timed_path.h"

namespace trelun::platform {
namespace {

class Writer {
 public:
  Writer(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  bool Put(char c) {
    // Keeps one byte for the terminator, so a capacity of 4 holds three characters. The text is
    // terminated after each character, even if a later one fails.
    if (length_ + 1 >= capacity_) return false;
    out_[length_++] = c;
    out_[length_] = '\0';
    return true;
  }

  // value in decimal, padded to width with zeros or blanks.
  bool PutNumber(int value, int width, bool zero_pad) {
    char digits[12];
    int count = 0;
    bool negative = value < 0;
    // Negated as unsigned, because negating the smallest int would overflow.
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    // The sign counts towards the width and goes after blanks but before zeros: -5 in width 4
    // gives "  -5" or "-005".
    int used = count + (negative ? 1 : 0);
    if (!zero_pad) {
      for (; used < width; ++used) if (!Put(' ')) return false;
    }
    if (negative && !Put('-')) return false;
    if (zero_pad) {
      for (; used < width; ++used) if (!Put('0')) return false;
    }
    while (count > 0) if (!Put(digits[--count])) return false;
    return true;
  }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

}  // namespace

bool FormatTimedPath(const char* pattern, const LocalDateTime& time, char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  const int fields[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
  size_t next_field = 0;
  Writer writer(out, capacity);
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      if (!writer.Put(*p)) return false;
      continue;
    }
    ++p;
    if (*p == '%') {
      if (!writer.Put('%')) return false;
      continue;
    }
    // The zero is only noted here; the loop below reads it again as a leading digit, so "%04d"
    // still has width 4.
    bool zero_pad = *p == '0';
    int width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
    // A pattern ending in a lone '%' also stops here, before the loop could step past the
    // terminator.
    if (*p != 'd' || width > 20 || next_field == 6) return false;
    if (!writer.PutNumber(fields[next_field++], width, zero_pad)) return false;
  }
  return true;
}

}  // namespace trelun::platform
