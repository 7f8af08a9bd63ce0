// The shared folder beside the checkout (GIF corpora, peers to measure against); the
// environment's UMBREX_SHARED names another, for a checkout that has none beside it.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

inline std::string SharedDir() {
  const char* dir = std::getenv("UMBREX_SHARED");
  return dir && *dir ? dir : UMBREX_SOURCE_DIR "/../shared";
}

}  // namespace test_support
