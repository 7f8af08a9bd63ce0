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
#include "support/shared_dir.h"

namespace anigif_test {

using anigif::Inside;
using anigif::ucAniGIF;
using test_support::GifBuilder;
using test_support::Host;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

using test_support::SharedDir;

}  // namespace anigif_test
