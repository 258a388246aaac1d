/*
 * Fills buffers from the kernel's random source, stamps the fixed version and variant bits over 16
 * such bytes, and prints the result as text.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>

namespace trelun::platform {

bool FillRandomBytes(void* out, size_t size) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The kernel may hand over fewer bytes than asked, so the loop goes on from the first unfilled
    // byte.
    filled += static_cast<size_t>(n);
  }
  return true;
}

bool NewGuid(Guid* guid) {
  if (!FillRandomBytes(guid->bytes.data(), guid->bytes.size())) return false;
  guid->bytes[6] = static_cast<uint8_t>((guid->bytes[6] & 0x0F) | 0x40);  // version 4
  // Two bits are fixed and six stay random: 0xFF becomes 0xBF, so this digit is 8, 9, A or B.
  guid->bytes[8] = static_cast<uint8_t>((guid->bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

std::string GuidText(const Guid& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[guid.bytes[i] >> 4]);
    text.push_back(kHex[guid.bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace trelun::platform
