/*
 * Repeats a positional call until the requested bytes have moved, asking each time only for the
 * rest.
 */
#include "platform/exact_transfer.h"

#include <cerrno>
#include <cstdint>
#include <limits>

namespace trelun::platform {

int TransferExact(int fd, void* buffer, size_t size, uint64_t offset, TransferDirection direction,
                  PositionalTransfer transfer) {
  constexpr auto kLargestPosition = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  // Compared by subtraction, because offset + size could wrap around in 64 bits and pass the
  // check.
  if (offset > kLargestPosition || size > kLargestPosition - offset) return EOVERFLOW;
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  int failures = 0;
  int last_error = 0;
  while (done < size) {
    ssize_t moved = transfer(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (moved > 0) {
      done += static_cast<size_t>(moved);
      failures = 0;
      continue;
    }
    if (moved == 0) {
      // The end of the file is not a passing fault: reading again finds it again.
      if (direction == TransferDirection::kRead) return ENODATA;
      last_error = EIO;
    } else if (errno == EINTR) {
      // An interruption leaves the failure count as it is: after two failures and an EINTR, one
      // more failure still ends the transfer.
      continue;
    } else {
      last_error = errno;
    }
    if (++failures >= kTransferAttempts) return last_error;
  }
  return 0;
}

}  // namespace trelun::platform
