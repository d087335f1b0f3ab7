/*
 * Makes a unique directory with mkdtemp and removes it recursively on destruction. Write and Read
 * join names with operator/ and go through the test_support whole-file helpers.
 */
#include "tests/support/test_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/files.h"

TestDir::TestDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the name must end in those six
  // characters and be writable through data().
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TestDir::~TestDir() {
  std::error_code ec;
  // Permissions are reset first so that remove_all can enter and delete what a test made
  // read-only; errors go to ec because a destructor must not throw.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  std::filesystem::remove_all(path_, ec);
}

void TestDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string p = *this / name;
  // Parents are made so that a nested name such as "retro/RETRO.344" can be written in a fresh
  // directory.
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  test_support::WriteFile(p, bytes);
}

std::string TestDir::Read(const std::string& name) const { return test_support::ReadFile(*this / name); }

void TestDir::MakeDir(const std::string& name) const { std::filesystem::create_directories(*this / name); }
