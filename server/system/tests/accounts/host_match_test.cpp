#include "server/system/accounts/host_match.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

constexpr uint32_t kServer = 0xC0A80105;  // 192.168.1.5, this machine

struct HostCase {
  const char* pattern;
  const char* host_name;
  const char* address;
  bool accepted;
};

TEST(MatchAccountHost, PatternForms) {
  const HostCase cases[] = {
      // Everyone.
      {"%", "", "10.1.2.3", true},
      {"", "", "2001:db8::7", true},
      // A pattern that only begins with "%" is a wildcard like any other.
      {"%.example.com", "db.example.com", "10.1.2.3", true},
      {"%.example.com", "db.example.org", "10.1.2.3", false},
      {"%.example.com", "", "10.1.2.3", false},
      {"%5", "", "10.1.2.5", true},
      // Host names: "%" and "*" match runs, "?" one character, either case.
      {"db-?.EXAMPLE.com", "db-7.example.com", "10.1.2.3", true},
      {"db-?.example.com", "db-77.example.com", "10.1.2.3", false},
      {"*.corp", "a.b.corp", "10.1.2.3", true},
      {"db%", "DB12", "10.1.2.3", true},
      // Address texts.
      {"192.168.1.%", "", "192.168.1.5", true},
      {"192.168.1.?", "", "192.168.1.50", false},
      {"192.168.1.?", "", "192.168.1.7", true},
      {"10.0.0.1", "", "10.0.0.10", false},
      // Netmasks.
      {"192.168.1.0/255.255.255.0", "", "192.168.1.77", true},
      {"192.168.1.0/255.255.255.0", "", "192.168.2.1", false},
      {"192.168.1.0/255.255.255.0", "", "::1", false},
      // A part above 255 makes it an ordinary text pattern.
      {"192.168.1.0/255.255.256.0", "", "192.168.1.77", false},
      {"192.168.1.%/255.255.256.0", "192.168.1.7/255.255.256.0", "10.1.2.3", true},
      // A zero mask is no netmask either.
      {"10.0.0.0/0.0.0.0", "", "10.9.9.9", false},
      // "::1" means the local host by name.
      {"::1", "localhost", "127.0.0.1", true},
      {"::1", "", "::1", false},
      {"::1", "web", "10.1.2.3", false},
      // IPv6 clients by their text.
      {"2001:db8::%", "", "2001:db8::7", true},
      {"2001:db8::%", "", "2001:db9::7", false},
      // An IPv4-mapped IPv6 peer is its IPv4 address.
      {"10.1.2.%", "", "::ffff:10.1.2.3", true},
      {"10.1.2.0/255.255.255.0", "", "::ffff:10.1.2.3", true},
      // Loopback clients match patterns written for the server's address.
      {"192.168.1.5", "", "127.0.0.1", true},
      {"192.168.1.0/255.255.255.0", "", "127.0.0.1", true},
      {"192.168.2.%", "", "127.0.0.1", false},
  };
  for (const HostCase& c : cases) {
    ClientAddress client;
    ASSERT_TRUE(ClientAddressFromText(c.address, &client)) << c.address;
    EXPECT_EQ(MatchAccountHost(c.pattern, c.host_name, client, kServer), c.accepted)
        << c.pattern << " / " << c.host_name << " / " << c.address;
  }
}

TEST(MatchAccountHost, WithoutAServerAddressLoopbackMatchesOnlyItself) {
  ClientAddress client;
  ASSERT_TRUE(ClientAddressFromText("127.0.0.1", &client));
  EXPECT_FALSE(MatchAccountHost("192.168.1.5", "", client, 0));
  EXPECT_TRUE(MatchAccountHost("127.0.0.%", "", client, 0));
}

TEST(ReadNetmaskPattern, ReadsPartsWithBlanksSignsAndZeros) {
  uint32_t address = 0;
  uint32_t mask = 0;
  EXPECT_TRUE(ReadNetmaskPattern("010.+1. 2.003/255.255.0.0", &address, &mask));
  EXPECT_EQ(address, 0x0A010203u);
  EXPECT_EQ(mask, 0xFFFF0000u);
  EXPECT_FALSE(ReadNetmaskPattern("10.1.2.3/255.255.0.0x", &address, &mask));
  EXPECT_FALSE(ReadNetmaskPattern("10.1.2/255.255.0.0", &address, &mask));
  EXPECT_FALSE(ReadNetmaskPattern("10.1.2.-3/255.255.0.0", &address, &mask));
  EXPECT_FALSE(ReadNetmaskPattern("10.1.2.3", &address, &mask));
}

TEST(HostNameMatches, LongRunsOfWildcardsStayCheap) {
  // Backtracking from the last star only: this finishes at once instead of
  // trying every split.
  const std::string text(4000, 'a');
  const std::string pattern = std::string(200, '%') + "b";
  EXPECT_FALSE(HostNameMatches(text, pattern));
  EXPECT_TRUE(HostNameMatches(text + "b", pattern));
}

TEST(ClientAddress, MappedAddressesAreIpv4) {
  ClientAddress mapped;
  ClientAddress plain;
  ASSERT_TRUE(ClientAddressFromText("::ffff:127.0.0.1", &mapped));
  ASSERT_TRUE(ClientAddressFromText("127.0.0.1", &plain));
  EXPECT_TRUE(mapped.is_ipv4);
  EXPECT_EQ(mapped.ipv4, kLoopbackIpv4);
  EXPECT_STREQ(mapped.text, "127.0.0.1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mapped.bytes), 16), std::string(reinterpret_cast<char*>(plain.bytes), 16));
  EXPECT_TRUE(mapped.IsLoopback());
  ClientAddress v6;
  ASSERT_TRUE(ClientAddressFromText("::1", &v6));
  EXPECT_FALSE(v6.is_ipv4);
  EXPECT_TRUE(v6.IsLoopback());
  EXPECT_FALSE(ClientAddressFromText("localhost", &v6));
}

}  // namespace
}  // namespace trelun
