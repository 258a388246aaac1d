// System parameters from configuration keys and creation values, and the
// text rules of a request.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config/config_helper.h"
#include "core/tests/support/test_files.h"
#include "tools/config/config_keys.h"
#include "tools/config/ipv4_text.h"
#include "tools/config/request_checks.h"
#include "tools/config/system_parameters.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

class SystemParameters : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("trelun-parameters"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Parameter n computed from a "System" section holding `keys`.
  int32_t ParameterFrom(const std::string& keys, int32_t n, ParameterInputs inputs = {}) {
    ConfigHelper config;
    if (!keys.empty()) {
      WriteBytes(dir_ / "TrelunConfig.ini", "[System]\n" + keys + "\n");
      EXPECT_TRUE(config.Load((dir_ / "TrelunConfig.ini").string()));
    }
    int32_t values[kSystemParameterCount];
    ComputeSystemParameters(config, inputs, values);
    return values[n - 1];
  }

  fs::path dir_;
};

TEST_F(SystemParameters, KeysAreHeldToTheirRanges) {
  struct Case {
    const char* keys;
    int32_t n;
    int32_t expected;
  } cases[] = {
      {"undoareasize=5000", 13, 256},          {"undoareasize=4", 13, 256},
      {"undoareasize=8", 13, 8},               {"undoareasize=4096", 13, 4096},
      {"undoareasize=64", 13, 64},             {"", 13, 256},
      {"processprivatearea=0", 14, 2097152},   {"processprivatearea=129", 14, 2097152},
      {"processprivatearea=128", 14, 134217728}, {"processes=3", 1, 512},
      {"processes=4", 1, 4},                   {"", 1, 512},
      {"listenip=10.1.2.3", 3, 0x0A010203},    {"listenip=192.168.0.1", 3, static_cast<int32_t>(0xC0A80001u)},
      {"listenip=not an address", 3, 0},       {"", 3, 0},
      {"listenport=4000", 4, 4000},            {"", 4, 3310},
      {"persistenceintervals=-5", 18, -5},     {"max_allowed_packet=1024", 53, 1024},
      {"charcomparenocase=1", 11, 1},          {"pgamaxsize=77", 39, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " -> parameter " + std::to_string(c.n));
    EXPECT_EQ(ParameterFrom(c.keys, c.n), c.expected);
  }
}

TEST_F(SystemParameters, CreationValues) {
  struct Case {
    ParameterInputs inputs;
    int32_t n;
    int32_t expected;
  } cases[] = {
      {{256, 0, 0, 0}, 20, 4},     {{256, 1, 0, 0}, 20, 3},   {{256, 2, 0, 0}, 20, 3},
      {{256, 3, 0, 0}, 20, 3},     {{256, 100, 0, 0}, 20, 64}, {{256, 64, 0, 0}, 20, 64},
      {{256, -7, 0, 0}, 20, 3},    {{-5, 4, 0, 0}, 44, 0},    {{512, 4, 0, 0}, 44, 512},
      {{0, 4, -5, 0}, 45, -5},     {{0, 4, 0, 0}, 47, 3306},  {{0, 4, 0, 13306}, 47, 13306},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("parameter " + std::to_string(c.n));
    EXPECT_EQ(ParameterFrom("", c.n, c.inputs), c.expected);
  }
  // The time zone comes from the creation's source; the machine's own is
  // the standard-time hour offset.
  EXPECT_EQ(ParameterFrom("", 45, {0, 4, 9, 0}), 9);
}

TEST(InstanceKeys, ANegativeCacheIsWrittenBackAsZero) {
  InstanceKeys keys;
  keys.name = "Trelun";
  keys.database_path = "/x/Data/Trelun/";
  keys.local_ip = "1.2.3.4";
  keys.listen_port = 3310;
  keys.cache_mb = -5;
  std::string text;
  std::string failed;
  ASSERT_TRUE(WriteInstanceKeys("", keys, &text, &failed));
  EXPECT_NE(text.find("\r\nbuffercachesize=0\r\n"), std::string::npos) << text;
}

TEST(RequestText, InstanceNames) {
  struct Case {
    std::string name;
    bool allowed;
  } cases[] = {
      {"Trelun", true},           {"a b-c_d.e", true},           {"数据库", true},
      {std::string(31, 'x'), true}, {std::string(32, 'x'), false}, {"", false},
      {".", false},               {"..", false},                 {"../x", false},
      {" lead", false},           {"trail ", false},             {"in side", true},
      {"a/b", false},             {"a\nb", false},               {"tab\there", false},
      {"\x7f", false},            {"bad\xff", false},            {std::string("nul\0x", 5), false},
      // Ten three-byte characters fit; eleven do not.
      {"数数数数数数数数数数", true},
      {"数数数数数数数数数数数", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsInstanceName(c.name), c.allowed);
  }
}

TEST(RequestText, Sizes) {
  struct Case {
    const char* text;
    NumberText result;
    int32_t value;
  } cases[] = {
      {"16", NumberText::kOk, 16},           {" 16\t\r\n", NumberText::kOk, 16},
      {"", NumberText::kOk, 0},              {"   ", NumberText::kOk, 0},
      {"0004", NumberText::kOk, 4},          {"2147483647", NumberText::kOk, 2147483647},
      {"2147483648", NumberText::kTooLarge, 0}, {"99999999999999999999", NumberText::kTooLarge, 0},
      {"12a", NumberText::kNotDigits, 0},    {"-1", NumberText::kNotDigits, 0},
      {"+1", NumberText::kNotDigits, 0},     {"1 2", NumberText::kNotDigits, 0},
      {"0x10", NumberText::kNotDigits, 0},   {"１６", NumberText::kNotDigits, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = -1;
    EXPECT_EQ(ParseSizeText(c.text, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  int32_t port = 0;
  EXPECT_TRUE(ParsePortText("65535", &port));
  EXPECT_FALSE(ParsePortText("65536", &port));
  EXPECT_FALSE(ParsePortText("0", &port));
  EXPECT_FALSE(ParsePortText("", &port));
}

TEST(RequestText, Ipv4Addresses) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t value;
  } cases[] = {
      {"0.0.0.0", true, 0},         {"255.255.255.255", true, 0xFFFFFFFFu}, {"127.0.0.1", true, 0x7F000001u},
      {"1.2.3.4", true, 0x01020304u}, {"256.0.0.1", false, 0},             {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},      {"1..2.3", false, 0},                  {" 1.2.3.4", false, 0},
      {"1.2.3.4 ", false, 0},       {"0001.2.3.4", false, 0},              {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 0;
    EXPECT_EQ(ParseIpv4(c.text, &value), c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace trelun::testing
