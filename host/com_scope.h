// COM for the calling thread, Windows only: the imaging codecs (PNG writing, JPEG
// decoding) need it initialised on whatever thread calls them.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace host {

// COM for the calling thread for as long as it is needed, in whatever model the thread
// already has.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

}  // namespace host
