/*
 * Builds service errors whose text names the operation and the failure and whose payload carries
 * the kind and the system code, and reads that kind back.
 */
#include "platform/services.h"

namespace quorvex::platform {

core::Error MakeServiceError(std::string_view op, ServiceFailure kind, int code) {
  std::string text(op);
  switch (kind) {
    case ServiceFailure::kNotFound:
      text += ": the service does not exist";
      break;
    case ServiceFailure::kAccessDenied:
      text += ": access is denied";
      break;
    case ServiceFailure::kNotActive:
      text += ": the service has not been started";
      break;
    case ServiceFailure::kOther:
      // Only kOther puts the code in the text: op "stop" with code 5 reads "stop: error 5".
      text += ": error " + std::to_string(code);
      break;
  }
  return core::Error::WithPayload(std::move(text), ServiceError{.kind = kind, .code = code});
}

ServiceFailure ServiceFailureOf(const core::Error& err) {
  const auto* payload = err.As<ServiceError>();
  // Any error without a ServiceError payload counts as kOther.
  return payload ? payload->kind : ServiceFailure::kOther;
}

}  // namespace quorvex::platform
