// The system's service manager, as far as the desktop control needs it: find a service, read
// the command line it runs and its state, and ask it to stop. Failures carry a ServiceError
// payload so that callers can tell a missing service, a refused right and a service that was
// not running from other failures, whatever the system's codes are. Handles close when
// destroyed. Systems without such a manager know no service.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::platform {

enum class ServiceFailure {
  kNotFound,      // no service of that name
  kAccessDenied,  // the right asked for was refused
  kNotActive,     // a stop was sent to a service that is not running
  kOther,
};

struct ServiceError {
  ServiceFailure kind = ServiceFailure::kOther;
  int code = 0;  // the system's own code
};

// An error of `op` with the payload {kind, code}.
core::Error MakeServiceError(std::string_view op, ServiceFailure kind, int code);
// The kind of a service error; kOther for any other error.
ServiceFailure ServiceFailureOf(const core::Error& err);

enum class ServiceState {
  kStopped,
  kStartPending,
  kStopPending,
  kRunning,
  kContinuePending,
  kPausePending,
  kPaused,
};

// The rights a service is opened with.
enum class ServiceAccess {
  kQuery,  // its configuration and its status
  kStop,
};

class Service {
 public:
  virtual ~Service() = default;
  // The command line the service is started with, as configured.
  virtual core::Result<std::string> BinaryCommandLine() = 0;
  virtual core::Result<ServiceState> State() = 0;
  // Sends the stop control; the service stops on its own time.
  virtual core::Status Stop() = 0;
};

// A connection to the service manager.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  virtual core::Result<std::unique_ptr<Service>> Open(const std::string& name,
                                                      ServiceAccess access) = 0;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual core::Result<std::unique_ptr<ServiceControl>> Connect() = 0;
};

ServiceManager& SystemServiceManager();

}  // namespace quorvex::platform
