// A folder of the test's own under the system's temporary folder, removed with all it
// holds when the test ends, so that runs side by side never see each other's files.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <random>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

struct TempDir {
  std::filesystem::path path;

  explicit TempDir(const std::string& prefix = "umbrex-test") {
#ifdef _WIN32
    // No mkdtemp: a random name, made only if it is not there yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path = candidate;
    }
    if (path.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    std::string t = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder: " + t);
    path = t;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // NAME (UTF-8, as the system takes it) inside the folder, holding BYTES.
  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path p = *this / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  std::filesystem::path operator/(const std::string& name) const {
    return path / std::filesystem::path(std::u8string(name.begin(), name.end()));
  }
};

}  // namespace test_support
