/*
 * Fills the login record from the attribute block a client sends. ParseConnectAttributes bounds
 * the block and walks its pairs, ReadText hands out views into the block without copying, and
 * StoreAttribute keeps the keys it knows and passes over the others. Malformed input is not
 * reported: pairs stored before it stay.
 */
#include "server/protocol/mysql/connect_attributes.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "core/text/text_compare.h"
#include "server/protocol/mysql/wire_bytes.h"
#include "server/system/mysql_login_part.h"

namespace trelun::mysql {
namespace {

// Cuts a value that is too long to the field's size less one, so the closing zero always fits.
void CopyAttribute(std::string_view value, char (&field)[kAttributeTextBytes]) {
  const size_t take = value.size() < sizeof field - 1 ? value.size() : sizeof field - 1;
  if (take > 0) std::memcpy(field, value.data(), take);
  field[take] = '\0';
}

// Takes the leading digits: "12ab" gives 12. A number too large for int32_t leaves 0, as does an
// empty text.
int32_t NumberAttribute(std::string_view value) {
  int32_t number = 0;
  (void)std::from_chars(value.data(), value.data() + value.size(), number);  // no number: it stays 0
  return number;
}

// When a key comes twice, the later value replaces the earlier one, but connector_net once set
// stays set.
void StoreAttribute(std::string_view key, std::string_view value, MySqlLoginPart* part) {
  if (EqualsNoCase(key, "_pid")) {
    part->client_pid = NumberAttribute(value);
  } else if (EqualsNoCase(key, "_thread")) {
    part->client_thread = NumberAttribute(value);
  } else if (EqualsNoCase(key, "_platform")) {
    CopyAttribute(value, part->client_platform);
  } else if (EqualsNoCase(key, "_client_version")) {
    CopyAttribute(value, part->client_version);
  } else if (EqualsNoCase(key, "_os")) {
    CopyAttribute(value, part->client_os);
  } else if (EqualsNoCase(key, "_client_name")) {
    CopyAttribute(value, part->client_name);
    if (EqualsNoCase(value, "MySql Connector/NET") || EqualsNoCase(value, "mysql-connector-net")) {
      part->connector_net = 1;
    }
  }
}

bool ReadText(WireReader& reader, std::string_view* text) {
  uint8_t length = 0;
  std::span<const uint8_t> bytes;
  if (!reader.Read8(&length) || !reader.ReadBytes(length, &bytes)) return false;
  *text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

void ParseConnectAttributes(std::span<const uint8_t> block, MySqlLoginPart* part) {
  WireReader outer(block);
  uint64_t total = 0;
  if (!outer.ReadLengthEncoded(&total) || total == 0) return;
  // A total larger than what arrived is cut to the bytes left, so first() is never asked for more
  // than there is.
  WireReader reader(outer.rest().first(total < outer.left() ? static_cast<size_t>(total) : outer.left()));
  std::string_view key;
  std::string_view value;
  while (reader.left() > 0 && ReadText(reader, &key) && ReadText(reader, &value)) StoreAttribute(key, value, part);
}

}  // namespace trelun::mysql
