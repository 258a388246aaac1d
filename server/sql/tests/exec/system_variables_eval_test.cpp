// @@name, @@session.name and @@global.name as the evaluator reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/sql/tests/exec/exec_fixture.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

// Gives the evaluator a session record and a system file image as its source of system variables,
// so a test decides what @@name answers by writing to record_ or image_ before calling Eval.
class SystemVariablesEvalTest : public trelun::testing::ExecFixture {
 protected:
  void SetUp() override {
    trelun::testing::ExecFixture::SetUp();
    ASSERT_EQ(WriteParameterValue(&image_, 1, kParamWaitTimeout, 900), 0);
    // Parameter 48 stands behind @@autocommit, which the first test reads back as 1.
    ASSERT_EQ(WriteParameterValue(&image_, 1, 48, 1), 0);
    services_.SetSystemVariableSource(&record_, &image_);
  }

  // Must stay declared ahead of image_, which takes this buffer's address and size when it is
  // built.
  std::vector<uint8_t> file_bytes_ = std::vector<uint8_t>(static_cast<size_t>(kSystemFirstBlockOffset));
  SystemFileImage image_{file_bytes_.data(), file_bytes_.size()};
  SessionInfo record_;
};

TEST_F(SystemVariablesEvalTest, ReadsWhatTheServerAndTheSessionHold) {
  // Differs from the 900 that SetUp stored in the image, so each answer shows which holder was
  // read: only the @@global form gives 900.
  record_.settings.wait_timeout = 77;
  EXPECT_EQ(Eval("@@version_comment"), "'Trelun Professional Server'");
  EXPECT_EQ(Eval("@@VERSION"), "'5.7.30-Trelun'");
  EXPECT_EQ(Eval("@@autocommit"), "BIGINT 1");
  EXPECT_EQ(Eval("@@wait_timeout"), "BIGINT 77");
  EXPECT_EQ(Eval("@@session.wait_timeout"), "BIGINT 77");
  EXPECT_EQ(Eval("@@global.wait_timeout"), "BIGINT 900");
  EXPECT_EQ(Eval("@@character_set_client"), "'utf8'");
  // An unknown name is an error, not NULL.
  EXPECT_EQ(Eval("@@nosuch"), "code 838");
}

TEST_F(SystemVariablesEvalTest, ReadsBackWhatSetLeftInTheSession) {
  // SET NAMES gbk, foreign_key_checks = 0, time_zone = '+08:00'
  record_.variables.client_charset = 28;
  // The three charsets are separate fields, so each one is set.
  record_.variables.connection_charset = 28;
  record_.variables.results_charset = 28;
  record_.variables.foreign_key_checks = 0;
  std::strcpy(record_.variables.time_zone, "+08:00");
  EXPECT_EQ(Eval("@@character_set_client"), "'gbk'");
  EXPECT_EQ(Eval("@@character_set_results"), "'gbk'");
  EXPECT_EQ(Eval("@@foreign_key_checks"), "BIGINT 0");
  EXPECT_EQ(Eval("@@time_zone"), "'+08:00'");
  EXPECT_EQ(Eval("concat(@@version_comment, '!')"), "'Trelun Professional Server!'");
}

}  // namespace
}  // namespace trelun
