// Connection descriptor text ("Trelun.ini"): finding a named entry.
// Input: the wanted name, then the file text.
//
// Invariants:
//  - a found entry has the wanted name (any letter case), at least one
//    address record, every word within its field and the short values
//    within 31 characters;
//  - the flag is 0 or 1;
//  - looking the entry up by its own stored name finds the same entry.
#include <cstdint>
#include <string_view>

#include "client/connection/connect_descriptor.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

void Check(std::string_view wanted, std::string_view text) {
  client::DescriptorEntry entry;
  if (!client::ParseConnectDescriptor(text, wanted, &entry)) return;
  FUZZ_CHECK(SameLetters(entry.name, wanted), fuzz::PrintHex("text", text));
  FUZZ_CHECK(!entry.addresses.empty());
  FUZZ_CHECK(entry.database_name.size() <= client::kDescriptorShortValueLimit);
  FUZZ_CHECK(entry.direct_connect == 0 || entry.direct_connect == 1);
  for (const client::DescriptorAddress& a : entry.addresses) {
    FUZZ_CHECK(a.host.size() <= client::kDescriptorWordLimit && a.port.size() <= client::kDescriptorWordLimit &&
               a.protocol.size() <= client::kDescriptorWordLimit &&
               a.write_log.size() <= client::kDescriptorWordLimit);
  }
  client::DescriptorEntry again;
  FUZZ_CHECK(client::ParseConnectDescriptor(text, entry.name, &again), fuzz::PrintHex("text", text));
  FUZZ_CHECK(again.database_name == entry.database_name && again.addresses.size() == entry.addresses.size());
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const std::string_view wanted = input.Part();
  trelun::Check(wanted, input.Rest());
  return 0;
}
