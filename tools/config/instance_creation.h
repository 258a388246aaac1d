#pragma once
// Creating a local instance in its home folder DIR: checks, configuration
// keys, folders, the system file and the instance's small files, in that
// order. Everything the request and the existing files allow is checked
// before the first write; a failure after it removes what this run created
// and puts back a configuration file that existed before. Data files are
// not created here: their statements go to DIR/data-files.sql for the
// running server.
#include <cstdint>
#include <string>

#include "tools/config/creation_environment.h"
#include "tools/config/creation_events.h"
#include "tools/config/instance_paths.h"
#include "tools/config/instance_request.h"

namespace trelun {

struct CreationOutcome {
  InstancePaths paths;
  std::string system_file;
  uint16_t database_id = 0;
  // The generated root password, for the front end to show once; empty
  // when the operator gave one.
  std::string generated_password;
};

// kOk, kCreateRefused, kCreateInstanceExists, kCreateCancelled,
// kCreateSystemFailure or kCreateLayoutFailed; every outcome but kOk was
// told to `events` first.
[[nodiscard]] int32_t CreateLocalInstance(const InstanceRequest& request, const CreationEnvironment& environment,
                                          CreationEvents& events, CreationOutcome* outcome);

}  // namespace trelun
