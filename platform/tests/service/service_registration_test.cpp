/*
 * Follows service registrations from RegisterService to the .ini file on disk and back through
 * ReadServiceRegistration and UnregisterService. One test stores, replaces and removes a
 * configuration, one offers names and settings that must be refused, and one writes broken files
 * by hand so that only the reader is under test. Each test gets its own home folder from the
 * fixture, whose home_ ends in a slash, so paths are built by plain appending.
 */
#include "platform/service/service_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/service/service_files.h"
#include "platform/tests/service/service_test_instance.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

using ServiceRegistration = ServiceTestInstance;

fs::perms PermissionsOf(const std::string& path) {
  // The mask keeps the nine rwx bits and drops set-uid, set-gid and sticky, so a comparison sees
  // access rights alone.
  return fs::status(path).permissions() & fs::perms::all;
}

TEST_F(ServiceRegistration, WritesReadsAndRemovesOwnerOnlyFile) {
  ServiceConfig config;
  config.program = "/opt/trelun/TrelunService";
  // These values hold what a text format could lose or misread: a space, an empty element, and the
  // characters = and ;. The empty one must come back as an element of its own.
  config.arguments = {"-Service", "two words", "", "key=value;x"};
  config.start_type = ServiceStartType::kAuto;
  config.dependencies = {"TrelunStorage", "Other.1"};
  config.description = "The main Trelun service";
  ASSERT_EQ(RegisterService("TrelunService", config), ServiceResult::kOk);

  std::string path = home_ + "Services/TrelunService.ini";
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(PermissionsOf(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(PermissionsOf(home_ + "Services"), fs::perms::owner_all);
  ServiceConfig read;
  ASSERT_EQ(ReadServiceRegistration("TrelunService", &read), ServiceResult::kOk);
  EXPECT_EQ(read, config);

  // Registering the same name again replaces the stored file. The shorter lists would show any
  // argument or dependency left over from the first write, and since read still holds the first
  // result, also any that the reader failed to drop.
  config.arguments = {"-Service"};
  config.dependencies.clear();
  config.start_type = ServiceStartType::kDisabled;
  ASSERT_EQ(RegisterService("TrelunService", config), ServiceResult::kOk);
  ASSERT_EQ(ReadServiceRegistration("TrelunService", &read), ServiceResult::kOk);
  EXPECT_EQ(read, config);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "Services"), fs::directory_iterator()), 1)
      << "no temporary file is left beside the registration";

  EXPECT_EQ(UnregisterService("TrelunService"), ServiceResult::kOk);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(UnregisterService("TrelunService"), ServiceResult::kNotRegistered);
  EXPECT_EQ(ReadServiceRegistration("TrelunService", &read), ServiceResult::kNotRegistered);
}

TEST_F(ServiceRegistration, RefusesWhatCannotBeStoredOrRun) {
  ServiceConfig good;
  good.program = "/bin/true";
  // The last name has 65 characters, one more than the longest accepted; the 64-character name
  // registered after the loop marks the other side of the limit.
  const std::string bad_names[] = {"", "../x", "a/b", ".hidden", "-Service", "a b",
                                   std::string(65, 'x')};
  for (const std::string& name : bad_names) {
    EXPECT_EQ(RegisterService(name, good), ServiceResult::kInvalidName) << name;
    EXPECT_EQ(UnregisterService(name), ServiceResult::kInvalidName) << name;
  }
  EXPECT_EQ(RegisterService(std::string(64, 'x'), good), ServiceResult::kOk);

  struct Case {
    const char* what;
    void (*spoil)(ServiceConfig&);
  };
  // Stored raw, the line-break argument would add a Program= line of its own to the file. The NUL
  // case passes length 3, because a string built from the bare literal would end at "a".
  const Case cases[] = {
      {"relative program", [](ServiceConfig& c) { c.program = "bin/true"; }},
      {"empty program", [](ServiceConfig& c) { c.program.clear(); }},
      {"line break in argument", [](ServiceConfig& c) { c.arguments = {"a\nProgram=/evil"}; }},
      {"NUL in description", [](ServiceConfig& c) { c.description = std::string("a\0b", 3); }},
      {"depends on itself", [](ServiceConfig& c) { c.dependencies = {"Svc"}; }},
      {"bad dependency name", [](ServiceConfig& c) { c.dependencies = {"a,b"}; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy of good, so the one setting it spoils is the sole reason
    // for refusal.
    ServiceConfig config = good;
    c.spoil(config);
    EXPECT_EQ(RegisterService("Svc", config), ServiceResult::kInvalidConfig) << c.what;
  }
  EXPECT_FALSE(fs::exists(home_ + "Services/Svc.ini"));
}

TEST_F(ServiceRegistration, DamagedFileIsReportedNotGuessed) {
  // Nothing has been registered in this test, and an output stream does not create missing
  // folders.
  ASSERT_TRUE(fs::create_directories(home_ + "Services"));
  const char* damaged[] = {
      "[Service]\nArgument1=-Service\n",                        // no program
      "[Service]\nProgram=/bin/true\nStartType=sometimes\n",     // unknown start type
      "[Service]\nProgram=/bin/true\nArgument0=x\n",            // arguments count from 1
      "[Service]\nProgram=/bin/true\nDependencies=a/b\n",        // not a service name
      "[Service]\nProgram=relative\n",                           // not absolute
      "[Service]\nProgram=/bin/true\njunk line\n",
  };
  for (const char* text : damaged) {
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // read below. Opening it again cuts off the previous case's text.
    std::ofstream(home_ + "Services/Svc.ini") << text;
    ServiceConfig config;
    EXPECT_EQ(ReadServiceRegistration("Svc", &config), ServiceResult::kBadRegistration) << text;
  }
}

}  // namespace
}  // namespace trelun::platform
