/*
 * Checks how service switches are parsed, first as single arguments from a table and then as whole
 * command lines.
 */
#include "platform/service/service_switch.h"

#include <gtest/gtest.h>

namespace trelun::platform {
namespace {

TEST(ServiceSwitch, ParsesEachKeywordBehindEitherPrefixInAnyCase) {
  struct Case {
    const char* argument;
    SwitchPrefixes prefixes;
    ServiceSwitch expected;
  };
  const auto kBoth = SwitchPrefixes::kDashOrSlash;
  const auto kSlash = SwitchPrefixes::kSlashOnly;
  // The near misses show that the whole argument must match: a second dash, a trailing space, one
  // letter more or a shortened word all give kUnknown. The prefix set matters too, as "-Service"
  // is known under kBoth but not under kSlash.
  const Case cases[] = {
      {"-Service", kBoth, ServiceSwitch::kService},
      {"/service", kBoth, ServiceSwitch::kService},
      {"-REGSERVER", kBoth, ServiceSwitch::kRegServer},
      {"/RegServer", kBoth, ServiceSwitch::kRegServer},
      {"-UnregServer", kBoth, ServiceSwitch::kUnregServer},
      {"/UnRegServer", kSlash, ServiceSwitch::kUnregServer},
      {"-Service", kSlash, ServiceSwitch::kUnknown},
      {"Service", kBoth, ServiceSwitch::kUnknown},
      {"--Service", kBoth, ServiceSwitch::kUnknown},
      {"-Service ", kBoth, ServiceSwitch::kUnknown},
      {"/Services", kBoth, ServiceSwitch::kUnknown},
      {"/Serv", kBoth, ServiceSwitch::kUnknown},
      {"/", kBoth, ServiceSwitch::kUnknown},
      {"", kBoth, ServiceSwitch::kUnknown},
  };
  for (const Case& c : cases) {
    // The quotes make a trailing space or an empty argument visible in a failure message.
    EXPECT_EQ(ParseServiceSwitch(c.argument, c.prefixes), c.expected) << '"' << c.argument << '"';
  }
}

TEST(ServiceSwitch, CommandLineTakesExactlyOneArgument) {
  // The count includes the program path, so 1 means no switch at all. The path itself starts with
  // a slash and contains a dash, yet must not be taken for a switch.
  const char* none[] = {"/opt/trelun-1/bin/TrelunService"};
  const char* one[] = {"/opt/trelun-1/bin/TrelunService", "/service"};
  const char* two[] = {"/opt/trelun-1/bin/TrelunService", "/Service", "extra"};
  EXPECT_EQ(ParseServiceCommandLine(1, none), ServiceSwitch::kNone);
  EXPECT_EQ(ParseServiceCommandLine(2, one), ServiceSwitch::kService);
  // "/Service" would be valid alone; the extra argument makes the whole line unknown.
  EXPECT_EQ(ParseServiceCommandLine(3, two), ServiceSwitch::kUnknown);
}

}  // namespace
}  // namespace trelun::platform
