// COM on the calling thread for the duration of one call: the shell's objects and the handlers
// the shell starts belong to a thread's apartment.
#pragma once

#include <objbase.h>

namespace quorvex::platform::windows {

// A thread that already has COM in this mode (S_FALSE) counts and is uninitialised once too, to
// balance the count; a thread in the other mode (RPC_E_CHANGED_MODE) keeps it untouched.
class ComApartment {
 public:
  explicit ComApartment(DWORD mode = COINIT_APARTMENTTHREADED)
      : hr_(::CoInitializeEx(nullptr, mode)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace quorvex::platform::windows
