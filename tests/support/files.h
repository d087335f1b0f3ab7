// Whole files for tests, fuzz targets and benchmarks, read and written with the C++ library (never
// through the host seam under test).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The file's bytes; empty when it is missing or not a regular file.
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Creates or replaces the file with these bytes; false when it could not be written.
bool WriteFile(const std::string& path, std::string_view bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test_support
