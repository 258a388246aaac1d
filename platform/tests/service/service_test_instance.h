#pragma once
// A fresh instance for each service test: its own TRELUN_HOME, and on
// teardown every service process of it killed and its folders removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/service/service_registration.h"
#include "platform/service/service_result.h"

namespace trelun::platform {

class ServiceTestInstance : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the sample service program under `name` running in `mode`.
  [[nodiscard]] ServiceResult RegisterSample(const std::string& name, const std::string& mode,
                                             const std::vector<std::string>& dependencies = {},
                                             const std::string& required = "");
  ServiceConfig SampleConfig(const std::string& name, const std::string& mode,
                             const std::string& required = "") const;

  std::string home_;
  std::string object_folder_;
};

}  // namespace trelun::platform
