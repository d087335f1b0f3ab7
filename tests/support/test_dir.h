// A fresh directory per test, removed with everything in it at the end (read-only bits are cleared
// first). It lies in $TMPDIR, else /tmp, named prefix followed by six random characters.
#pragma once

#include <string>

class TestDir {
 public:
  // Throws std::runtime_error when the directory cannot be made.
  explicit TestDir(const std::string& prefix = "mgtest-");
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file inside the directory (its parent directories made as needed), replacing an older one.
  void Write(const std::string& name, const std::string& bytes) const;
  // A file inside the directory, whole; empty when there is none.
  std::string Read(const std::string& name) const;
  void MakeDir(const std::string& name) const;

 private:
  std::string path_;
};
