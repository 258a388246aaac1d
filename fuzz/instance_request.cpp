// What an operator hands to instance creation: the command line, the
// request's texts and an existing "TrelunConfig.ini". Input: a flag byte,
// then the instance name, the database path, the address, a size text and
// the configuration text; the same parts also serve as a command line.
//
// Invariants:
//  - the checks never crash, and a request they pass holds a name that is
//    one folder name fitting the header's field and sizes that parse;
//  - when the instance's keys can be written into the text, the result
//    parses and answers the written values (databasename, databasepath,
//    clusterlocalip, listenport, mysqlport, listenip when given) under their
//    sections;
//  - WriteIniKey of any key into a text that parses either refuses or
//    leaves a text that parses and answers the new value;
//  - the parts as the words of a service command are taken only when they
//    are a command and at most one folder, and a refusal names a word.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/ini_text.h"
#include "core/text/ipv4_text.h"
#include "support/ascii_case.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "tools/config/cli_arguments.h"
#include "tools/config/cli_service.h"
#include "tools/config/config_keys.h"
#include "tools/config/request_checks.h"

namespace trelun {
namespace {

class Sink : public CreationEvents {
 public:
  void Progress(int32_t, CreationStep) override {}
  void Notify(const CreationNotice&) override {}
  bool Confirm(const CreationWarning&) override { return false; }
};

void Show(std::string_view text, std::string_view result) {
  fuzz::PrintHex("text", text);
  fuzz::PrintHex("result", result);
}

void CheckRequestTexts(std::string_view name, std::string_view size, std::string_view ip, bool given) {
  InstanceRequest request;
  request.folder = "/nonexistent";
  request.name = std::string(name);
  request.sizes[kSystemFileRow] = std::string(size);
  request.local_ip = std::string(ip);
  // The same text as the listen address, when the flag says so.
  if (given) request.listen_ip = std::string(ip);
  request.password_given = given;
  Sink sink;
  CheckedRequest checked;
  if (CheckRequest(request, sink, &checked) == 0) {
    FUZZ_CHECK(IsInstanceName(checked.name), fuzz::PrintHex("name", name));
    uint32_t address = 0;
    FUZZ_CHECK(checked.listen_ip.empty() || ParseIpv4(checked.listen_ip, &address), fuzz::PrintHex("listen", ip));
    int32_t value = 0;
    FUZZ_CHECK(ParseSizeText(size.empty() ? "8" : size, &value) == NumberText::kOk && value >= 4,
               fuzz::PrintHex("size", size));
  }
}

void CheckInstanceKeys(std::string_view name, std::string_view path, std::string_view ip, std::string_view text) {
  InstanceKeys keys;
  keys.name = name;
  keys.database_path = path;
  keys.local_ip = ip;
  keys.listen_ip = ip;
  keys.listen_port = 3310;
  keys.mysql_port = 3306;
  std::string out;
  std::string failed;
  if (!WriteInstanceKeys(text, keys, &out, &failed)) return;
  std::vector<IniSection> sections;
  FUZZ_CHECK(ParseIniText(out, sections), Show(text, out));
  // A value reads back trimmed, as every value does.
  const std::pair<const char*, std::string_view> expected[] = {
      {"databasename", name}, {"databasepath", path}, {"listenport", "3310"}, {"mysqlport", "3306"}};
  for (const auto& [key, value] : expected) {
    const std::string* found = FindIniValue(sections, "System", key);
    FUZZ_CHECK(found != nullptr && *found == TrimConfigText(value), Show(text, out));
  }
  const std::string* address = FindIniValue(sections, "Config", "clusterlocalip");
  FUZZ_CHECK(address != nullptr && *address == TrimConfigText(ip), Show(text, out));
  const std::string* listen = FindIniValue(sections, "System", "listenip");
  if (!ip.empty()) FUZZ_CHECK(listen != nullptr && *listen == TrimConfigText(ip), Show(text, out));
}

void CheckWriteIniKey(std::string_view section, std::string_view key, std::string_view text) {
  // A section past the ones a parse reads is written where no reader looks.
  // A text that does not parse stays one that does not.
  std::vector<IniSection> before;
  if (!ParseIniText(text, before)) return;
  if (before.size() == kMaxFileSections) {
    bool held = false;
    for (const IniSection& s : before) {
      held |= fuzz::AsciiLowerText(s.name) == fuzz::AsciiLowerText(TrimConfigText(section));
    }
    if (!held) return;
  }
  std::string out;
  if (!WriteIniKey(text, section, key, "v", out)) return;
  std::vector<IniSection> sections;
  FUZZ_CHECK(ParseIniText(out, sections), Show(text, out));
  const std::string* found = FindIniValue(sections, TrimConfigText(section), TrimConfigText(key));
  FUZZ_CHECK(found != nullptr && *found == "v", Show(text, out));
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

void CheckServiceWords(const std::vector<std::string>& words) {
  const std::string fault = ServiceUsageFault(words);
  if (fault.empty()) {
    FUZZ_CHECK(IsServiceCommand(words) && words.size() <= 2 && (words.size() < 2 || !words[1].starts_with("-")),
               fuzz::PrintHex("first", words.empty() ? "" : words[0]));
    return;
  }
  if (!IsServiceCommand(words)) return;
  bool named = false;
  for (size_t i = 1; i < words.size(); ++i) named = named || fault.find(words[i]) != std::string::npos;
  FUZZ_CHECK(named, fuzz::PrintHex("fault", fault));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const bool given = input.Flag();
  const std::string_view name = input.Part();
  const std::string_view path = input.Part();
  const std::string_view ip = input.Part();
  const std::string_view size_text = input.Part();
  const std::string_view text = input.Rest();

  CheckRequestTexts(name, size_text, ip, given);
  CheckInstanceKeys(name, path, ip, text);
  CheckWriteIniKey(name, path, text);

  CreateCommand command;
  std::string error;
  (void)ParseCreateCommand({std::string(name), std::string(path), std::string(ip), std::string(size_text)}, &command,
                           &error);
  static const char* const kCommands[] = {"start", "stop", "status", "delete"};
  std::vector<std::string> words{kCommands[static_cast<uint8_t>(name.empty() ? 0 : name[0]) % 4]};
  for (const std::string_view part : {path, ip, size_text}) {
    if (!part.empty()) words.emplace_back(part);
  }
  CheckServiceWords(words);
  return 0;
}
