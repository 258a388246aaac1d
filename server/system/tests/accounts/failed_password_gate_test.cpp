/*
 * Checks that failures are counted per user name, account host and client address, and that a pair
 * is blocked once its count passes the limit given to the constructor. Times are passed in as
 * plain numbers, so no test waits on a real clock.
 */
#include "server/system/accounts/failed_password_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

ClientAddress Address(const char* text) {
  ClientAddress address;
  EXPECT_TRUE(ClientAddressFromText(text, &address));
  return address;
}

TEST(FailedPasswordGate, BlocksAPairPastTheLimitUntilTenMinutesAfterItsLastFailure) {
  FailedPasswordGate gate(3);
  const ClientAddress local = Address("127.0.0.1");
  uint64_t now = 1000;
  // The failures fall at 1000, 1001 and 1002 and leave now at 1003, the time of the fourth. The
  // block thus ends at 1003 + kPasswordBlockMs, that moment excluded.
  for (int i = 0; i < 3; ++i) gate.RecordFailure("root", "%", local, now++);
  EXPECT_FALSE(gate.IsBlocked("root", "%", local, now));  // three failures: at the limit, not past it
  gate.RecordFailure("ROOT", "%", local, now);              // names count without regard to case
  EXPECT_TRUE(gate.IsBlocked("root", "%", local, now));
  EXPECT_TRUE(gate.IsBlocked("Root", "%", Address("::ffff:127.0.0.1"), now));  // the same client
  EXPECT_FALSE(gate.IsBlocked("alice", "%", local, now));
  EXPECT_FALSE(gate.IsBlocked("root", "%", Address("::1"), now));
  EXPECT_FALSE(gate.IsBlocked("root", "localhost", local, now));  // another account of the name
  // Joined together, this name and host read the same as root and %, so the gate must keep the two
  // apart.
  EXPECT_FALSE(gate.IsBlocked("roo", "t%", local, now));
  EXPECT_TRUE(gate.IsBlocked("root", "%", local, now + kPasswordBlockMs - 1));
  EXPECT_FALSE(gate.IsBlocked("root", "%", local, now + kPasswordBlockMs));
  EXPECT_EQ(gate.size(), 0u);  // the expired entry is gone
}

TEST(FailedPasswordGate, ClearForgetsAndOldFailuresStartOver) {
  FailedPasswordGate gate(1);
  const ClientAddress v6 = Address("2001:db8::5");
  gate.RecordFailure("bob", "%", v6, 0);
  gate.RecordFailure("bob", "%", v6, 1);
  EXPECT_TRUE(gate.IsBlocked("bob", "%", v6, 2));
  gate.Clear("bob", "%", v6);
  EXPECT_FALSE(gate.IsBlocked("bob", "%", v6, 2));
  // Failures more than the block time apart never add up.
  gate.RecordFailure("bob", "%", v6, 10);
  // A gap of exactly the block time already starts the count again at 1, which is not past the
  // limit of 1.
  gate.RecordFailure("bob", "%", v6, 10 + kPasswordBlockMs);
  EXPECT_FALSE(gate.IsBlocked("bob", "%", v6, 10 + kPasswordBlockMs));
}

TEST(FailedPasswordGate, ClearAllUnblocksEveryPair) {
  FailedPasswordGate gate(1);
  const ClientAddress a = Address("10.0.0.1");
  const ClientAddress b = Address("2001:db8::7");
  for (int i = 0; i < 2; ++i) {
    gate.RecordFailure("bob", "%", a, 5);
    gate.RecordFailure("amy", "%", b, 5);
  }
  ASSERT_TRUE(gate.IsBlocked("bob", "%", a, 6));
  ASSERT_TRUE(gate.IsBlocked("amy", "%", b, 6));
  gate.ClearAll();
  EXPECT_EQ(gate.size(), 0u);
  EXPECT_FALSE(gate.IsBlocked("bob", "%", a, 6));
  EXPECT_FALSE(gate.IsBlocked("amy", "%", b, 6));
}

TEST(FailedPasswordGate, AFullTableMakesRoomInsteadOfGrowing) {
  // With a limit of 0 a single failure blocks, so IsBlocked shows whether a user's entry is still
  // held.
  FailedPasswordGate gate(0);
  const ClientAddress client = Address("10.0.0.1");
  for (size_t i = 0; i < FailedPasswordGate::kMaxEntries + 10; ++i) {
    gate.RecordFailure("user" + std::to_string(i), "%", client, 1000 + i);
  }
  EXPECT_EQ(gate.size(), FailedPasswordGate::kMaxEntries);
  // user0 failed at 1000 and would still be blocked at 2000, so false here means its entry was
  // dropped.
  EXPECT_FALSE(gate.IsBlocked("user0", "%", client, 2000));  // the oldest made room
  EXPECT_TRUE(gate.IsBlocked("user" + std::to_string(FailedPasswordGate::kMaxEntries + 9), "%", client, 70000));
}

}  // namespace
}  // namespace trelun
