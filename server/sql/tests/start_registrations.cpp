// Every test program of the layers that parse and bind statements runs with
// what the server registers at start-up for them: the parsers of this build
// and the planner of bound blocks.
#include "gtest/gtest.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/optimizer/join_block_planner.h"

namespace trelun {
namespace {

class StartRegistrations : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterBuiltInParsers();
    RegisterBlockPlanner(&BuiltInBlockPlanner());
  }
};

const ::testing::Environment* const kStartRegistrations =
    ::testing::AddGlobalTestEnvironment(new StartRegistrations);

}  // namespace
}  // namespace trelun
