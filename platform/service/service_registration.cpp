#include "platform/service/service_registration.h"

#include <cerrno>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/service/service_files.h"

namespace trelun::platform {
namespace {

struct StartTypeName {
  ServiceStartType type;
  const char* text;
};
constexpr StartTypeName kStartTypes[] = {{ServiceStartType::kAuto, "auto"},
                                         {ServiceStartType::kDemand, "demand"},
                                         {ServiceStartType::kDisabled, "disabled"}};

const char* StartTypeText(ServiceStartType type) {
  for (const StartTypeName& entry : kStartTypes) {
    if (entry.type == type) return entry.text;
  }
  return "demand";
}

bool ParseStartType(std::string_view text, ServiceStartType* type) {
  for (const StartTypeName& entry : kStartTypes) {
    if (text == entry.text) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

// One value per line: line breaks and NULs cannot be stored.
bool IsStorableText(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool IsValidConfig(std::string_view name, const ServiceConfig& config) {
  if (config.program.empty() || config.program.front() != '/') return false;
  if (!IsStorableText(config.program) || !IsStorableText(config.description)) return false;
  for (const std::string& argument : config.arguments) {
    if (!IsStorableText(argument)) return false;
  }
  for (const std::string& dependency : config.dependencies) {
    if (!IsValidServiceName(dependency) || dependency == name) return false;
  }
  return true;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(name);
  }
  return joined;
}

bool SplitNames(std::string_view text, std::vector<std::string>* names) {
  names->clear();
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    if (!IsValidServiceName(name)) return false;
    names->emplace_back(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

std::string FormatConfig(const ServiceConfig& config) {
  std::string text = "[Service]\n";
  text.append("Program=").append(config.program).append("\n");
  for (size_t i = 0; i < config.arguments.size(); ++i) {
    text.append("Argument").append(std::to_string(i + 1)).append("=");
    text.append(config.arguments[i]).append("\n");
  }
  text.append("StartType=").append(StartTypeText(config.start_type)).append("\n");
  text.append("Dependencies=").append(JoinNames(config.dependencies)).append("\n");
  text.append("Description=").append(config.description).append("\n");
  return text;
}

// "ArgumentN" keys may come in any order but must be numbered 1..count.
bool StoreArgument(std::string_view number, std::string_view value, ServiceConfig* config) {
  constexpr size_t kMaxArguments = 256;
  if (number.empty() || number.size() > 3) return false;
  size_t index = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  if (index == 0 || index > kMaxArguments) return false;
  if (config->arguments.size() < index) config->arguments.resize(index);
  config->arguments[index - 1] = value;
  return true;
}

bool ApplyEntry(std::string_view key, std::string_view value, ServiceConfig* config) {
  if (key == "Program") {
    config->program = value;
    return true;
  }
  if (key.substr(0, 8) == "Argument") return StoreArgument(key.substr(8), value, config);
  if (key == "StartType") return ParseStartType(value, &config->start_type);
  if (key == "Dependencies") return SplitNames(value, &config->dependencies);
  if (key == "Description") {
    config->description = value;
    return true;
  }
  return true;  // keys of later versions are ignored
}

bool ParseConfig(std::string_view text, ServiceConfig* config) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '[' || line.front() == ';') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (!ApplyEntry(line.substr(0, equals), line.substr(equals + 1), config)) return false;
  }
  return !config->program.empty();
}

}  // namespace

ServiceResult RegisterService(std::string_view name, const ServiceConfig& config) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  if (!IsValidConfig(name, config)) return ServiceResult::kInvalidConfig;
  if (!MakeFolders(ServiceRegistrationFolder(), 0700)) return ServiceResult::kSystemError;
  return WriteServiceFile(ServiceRegistrationPath(name), FormatConfig(config));
}

ServiceResult UnregisterService(std::string_view name) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  if (unlink(ServiceRegistrationPath(name).c_str()) == 0) return ServiceResult::kOk;
  return errno == ENOENT ? ServiceResult::kNotRegistered : ServiceResult::kSystemError;
}

ServiceResult ReadServiceRegistration(std::string_view name, ServiceConfig* config) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  std::string text;
  ServiceResult read =
      ReadServiceFile(ServiceRegistrationPath(name), &text, ServiceResult::kNotRegistered);
  if (read != ServiceResult::kOk) return read;
  ServiceConfig parsed;
  if (!ParseConfig(text, &parsed) || !IsValidConfig(name, parsed)) {
    return ServiceResult::kBadRegistration;
  }
  *config = std::move(parsed);
  return ServiceResult::kOk;
}

}  // namespace trelun::platform
