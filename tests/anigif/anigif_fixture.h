// A ucAniGIF on a headless form with a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/anigif_host.h"
#include "support/gif_builder.h"

namespace anigif_test {

using anigif::Inside;
using anigif::ucAniGIF;
using test_support::GifBuilder;
using test_support::Host;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline std::string SharedDir() { return UMBREX_SOURCE_DIR "/../shared"; }

}  // namespace anigif_test
