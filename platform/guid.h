#pragma once
// Random globally unique identifiers (version 4, RFC 4122 variant).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace trelun::platform {

struct Guid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Guid&) const = default;
};

// Fills size bytes from the kernel's random source (getrandom), waiting
// until it is seeded. False with errno set when the source fails.
bool FillRandomBytes(void* out, size_t size);

// A new identifier from the kernel's random source (getrandom). False with
// errno set when the source fails.
bool NewGuid(Guid* guid);

// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", upper-case hexadecimal.
std::string GuidText(const Guid& guid);

}  // namespace trelun::platform
