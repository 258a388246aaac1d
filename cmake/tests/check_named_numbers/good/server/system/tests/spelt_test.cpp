// Tests may spell a number to check the table.
TEST(Parameters, FortyIsTheLockWait) { EXPECT_EQ(ReadParameterValue(&image, 40), 180); }
TEST(Log, CodeIsKept) { Trace("x", 1, 100131001, "y"); }
