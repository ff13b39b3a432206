/*
 * Wraps the service control manager. WinServiceManager::Connect opens the manager with connect
 * rights and returns a WinServiceControl that owns it. Its Open opens one service with rights
 * chosen by the access asked for and returns a WinService that owns that handle. WinService can
 * read the service's command line and state, or ask it to stop. Each Win32 failure is turned by
 * ServiceErrorOf into a ServiceFailure kind that keeps the system's code.
 */
#include "platform/services.h"

#include <windows.h>

#include <vector>

#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

// A service manager or service handle, closed when destroyed.
class ServiceHandle {
 public:
  // Owns the handle; a null handle is never closed, and copying is deleted so each handle is
  // closed once.
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) ::CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;

  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

core::Error ServiceErrorOf(std::string_view op, DWORD code) {
  switch (code) {
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return MakeServiceError(op, ServiceFailure::kNotFound, static_cast<int>(code));
    case ERROR_ACCESS_DENIED:
      return MakeServiceError(op, ServiceFailure::kAccessDenied, static_cast<int>(code));
    case ERROR_SERVICE_NOT_ACTIVE:
      return MakeServiceError(op, ServiceFailure::kNotActive, static_cast<int>(code));
    default:
      return MakeServiceError(op, ServiceFailure::kOther, static_cast<int>(code));
  }
}

// Any value not listed, SERVICE_STOPPED included, is reported as stopped.
ServiceState StateOf(DWORD state) {
  switch (state) {
    case SERVICE_START_PENDING:
      return ServiceState::kStartPending;
    case SERVICE_STOP_PENDING:
      return ServiceState::kStopPending;
    case SERVICE_RUNNING:
      return ServiceState::kRunning;
    case SERVICE_CONTINUE_PENDING:
      return ServiceState::kContinuePending;
    case SERVICE_PAUSE_PENDING:
      return ServiceState::kPausePending;
    case SERVICE_PAUSED:
      return ServiceState::kPaused;
    default:
      return ServiceState::kStopped;
  }
}

class WinService final : public Service {
 public:
  WinService(std::string name, SC_HANDLE handle) : name_(std::move(name)), handle_(handle) {}

  // The first call, with no buffer, only learns the size needed; its failure is expected and
  // ignored. If needed is still 0, that call failed for another reason, and GetLastError reports
  // it.
  core::Result<std::string> BinaryCommandLine() override {
    DWORD needed = 0;
    ::QueryServiceConfigW(handle_.get(), nullptr, 0, &needed);
    std::vector<std::byte> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (needed == 0 || !::QueryServiceConfigW(handle_.get(), config, needed, &needed)) {
      return std::unexpected(ServiceErrorOf("query service " + name_, ::GetLastError()));
    }
    return windows::Utf8(config->lpBinaryPathName ? config->lpBinaryPathName : L"");
  }

  core::Result<ServiceState> State() override {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(handle_.get(), SC_STATUS_PROCESS_INFO,
                                reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
      return std::unexpected(ServiceErrorOf("query service " + name_, ::GetLastError()));
    }
    return StateOf(status.dwCurrentState);
  }

  // The status the call fills is dropped, so success means only that the stop was sent; State
  // tells when the service has stopped.
  core::Status Stop() override {
    SERVICE_STATUS status{};
    if (!::ControlService(handle_.get(), SERVICE_CONTROL_STOP, &status)) {
      return std::unexpected(ServiceErrorOf("stop service " + name_, ::GetLastError()));
    }
    return core::Ok();
  }

 private:
  std::string name_;
  ServiceHandle handle_;
};

class WinServiceControl final : public ServiceControl {
 public:
  explicit WinServiceControl(SC_HANDLE manager) : manager_(manager) {}

  core::Result<std::unique_ptr<Service>> Open(const std::string& name,
                                              ServiceAccess access) override {
    // A service opened for stopping lacks SERVICE_QUERY_CONFIG, so BinaryCommandLine on it fails
    // with access denied.
    const DWORD rights = access == ServiceAccess::kStop
                             ? SERVICE_STOP | SERVICE_QUERY_STATUS
                             : SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS;
    SC_HANDLE service = ::OpenServiceW(manager_.get(), windows::Wide(name).c_str(), rights);
    if (!service) return std::unexpected(ServiceErrorOf("open service " + name, ::GetLastError()));
    return std::make_unique<WinService>(name, service);
  }

 private:
  ServiceHandle manager_;
};

class WinServiceManager final : public ServiceManager {
 public:
  core::Result<std::unique_ptr<ServiceControl>> Connect() override {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
      return std::unexpected(ServiceErrorOf("open the service manager", ::GetLastError()));
    }
    return std::make_unique<WinServiceControl>(manager);
  }
};

}  // namespace

// The instance is created on the first call and never deleted, so the reference stays valid until
// the process ends.
ServiceManager& SystemServiceManager() {
  static auto* manager = new WinServiceManager();
  return *manager;
}

}  // namespace quorvex::platform
