#include "tools/config/config_keys.h"

#include <algorithm>
#include <vector>

#include "core/config/ini_text.h"
#include "core/text/text_compare.h"
#include "tools/config/instance_request.h"

namespace trelun {
namespace {

struct KeyValue {
  const char* section;
  const char* key;
  std::string value;
};

std::vector<KeyValue> KeysInOrder(const InstanceKeys& keys) {
  const PresetKeys& preset = PresetKeysOf(keys.preset);
  const std::string port = std::to_string(keys.listen_port);
  std::vector<KeyValue> list = {
      {"System", "databasename", std::string(keys.name)},
      {"System", "databasepath", std::string(keys.database_path)},
      {"Config", "clusterlocalip", std::string(keys.local_ip)},
      {"Config", "clusterhostip", std::string(keys.local_ip)},
      {"System", "listenport", port},
      {"System", "mysqlport", std::to_string(keys.mysql_port)},
      {"Config", "clusterhostport", port},
      {"Config", "cluster", preset.cluster},
      {"Config", "clusterconnectpools", preset.connect_pools},
      {"Config", "clusteriplist", ""},
      {"Config", "clusternode", "0"},
      {"System", "undoareasize", preset.undo_area_mb},
      {"System", "buffercachesize", std::to_string(std::max(keys.cache_mb, 0))},
  };
  if (!keys.listen_ip.empty()) list.push_back({"System", "listenip", std::string(keys.listen_ip)});
  return list;
}

}  // namespace

bool WriteInstanceKeys(std::string_view text, const InstanceKeys& keys, std::string* out, std::string* failed_key) {
  std::vector<IniSection> sections;
  if (!ParseIniText(text, sections)) {
    failed_key->clear();
    return false;
  }
  std::string current(text);
  std::string next;
  for (const KeyValue& entry : KeysInOrder(keys)) {
    if (!WriteIniKey(current, entry.section, entry.key, entry.value, next)) {
      *failed_key = entry.key;
      return false;
    }
    current.swap(next);
  }
  // A section past the ones a parse reads would take the keys where no
  // reader finds them: every key must read back as written.
  sections.clear();
  if (!ParseIniText(current, sections)) {
    failed_key->clear();
    return false;
  }
  for (const KeyValue& entry : KeysInOrder(keys)) {
    const std::string* value = FindIniValue(sections, entry.section, entry.key);
    if (value == nullptr || *value != TrimConfigText(entry.value)) {
      *failed_key = entry.key;
      return false;
    }
  }
  *out = std::move(current);
  return true;
}

}  // namespace trelun
