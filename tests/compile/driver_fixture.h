// Whole NODECOMP runs inside the test process: a mail directory with the program file and a sealed Mg.Sys
// under <dir>/sys (the system directory, where the sort's work files and TACCESS.ERR go), the nodelist
// directory <dir>, the process's working directory set to <dir>, and readers for the indexes a run leaves.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compile/compile_driver.h"
#include "compile_fixture.h"
#include "frame/system_file.h"
#include "index_reader.h"
#include "keyed/compiled_set.h"
#include "keyed/engine.h"
#include "keyed/soundness.h"
#include "text/command_line.h"

namespace compile_test {

// A settings file naming the nodelist directory and the own address.
inline std::string SystemFileImage(const std::string& nodelistDir, const NetAddress& own) {
  std::vector<uint8_t> image(SysFile::kSize, 0);
  std::memcpy(&image[SysFile::kFingerprint], "VeLu", 5);
  PutLe16(&image[SysFile::kRevision], SysFile::kRevisionLevel);
  for (size_t i = 0; i < nodelistDir.size() && i + 1 < SysFile::kDirSize; ++i)
    image[SysFile::kNodelistDir + i] = static_cast<uint8_t>(nodelistDir[i]);
  PutLe16(&image[SysFile::kOwnAddress], own.zone);
  PutLe16(&image[SysFile::kOwnAddress + 2], own.net);
  PutLe16(&image[SysFile::kOwnAddress + 4], own.node);
  PutLe16(&image[SysFile::kOwnAddress + 6], own.point);
  SealSystemFile(image.data());
  return std::string(image.begin(), image.end());
}

class DriverTest : public CompileDirTest {
 protected:
  void SetUp() override {
    CompileDirTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir(Path("sys").c_str(), 0755), 0);
    Write("sys/nodecomp", "program");
    Write("sys/Mg.Sys", SystemFileImage(dir_ + "/", NetAddress{2, 270, 17, 0}));
    Write("MGNODE.CTL", "; nothing to control\r\n");
    host_->SetProgramPath(Path("sys/nodecomp"));
    host_->SetEnvironment({});
  }
  // Writes a numbered nodelist as the only one in the directory (two written within the same two
  // seconds would have the same DOS time, and the first in name order would win).
  void WriteNodelist(const std::string& name, const std::string& content) {
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.size() > 9 && (n.compare(0, 9, "NODELIST.") == 0 || n.compare(0, 9, "nodelist.") == 0) &&
          n != "NodeList.Mgx")
        fs::remove(e.path());
    }
    Write(name, content);
  }

  void TearDown() override {
    host_->Disarm();
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    CompileDirTest::TearDown();
  }

 public:
  // One run of NODECOMP with these parameters and keys; the screen output is kept in output_.
  int Run(const std::vector<std::string>& parameters = {"/F"}, const std::string& keys = "") {
    SetCommandLine(parameters);
    host_->SetKeys(keys);
    host_->TakeOutput();
    const int code = RunNodecomp("nodecomp", EngineInit, CompileNodelists);
    output_ = host_->TakeOutput();
    // Whatever a run leaves in place passes the soundness check a later run makes.
    if (code == 255) {
      const SetCheck check = CheckCompiledSet();
      EXPECT_FALSE(check.damaged()) << "the set a run left fails the soundness check: " << check.Text();
    }
    return code;
  }

  std::vector<IndexEntry> ReadIndex(const std::string& name, uint8_t keyLength, bool duplicates) {
    return ReadIndexFile(dir_, name, keyLength, duplicates);
  }
  std::vector<IndexEntry> NodeIndex() { return ReadIndex("NodeList.Mgx", 14, false); }
  std::vector<IndexEntry> UserIndex() { return ReadIndex("UserList.Mgx", 24, true); }

  // The files a run must not leave behind: temporary key files and staged indexes in the nodelist
  // directory, the sort's work files and the engine's report in the system directory (sys/, which
  // stands in for DOS's current directory) or anywhere else.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const char* name : {"mgnode.tmp", "mguser.tmp", "SortWork.Tm1", "SortWork.Tm2", "TACCESS.ERR", "sys/SortWork.Tm1",
                             "sys/SortWork.Tm2", "sys/TACCESS.ERR", "MGCOMMIT.NEW"})
      if (Exists(name)) out.push_back(name);
    for (int i = 0; i < kCommitMembers; ++i)
      for (const char* name : {CommitMember(i).staged, CommitMember(i).aside})
        if (Exists(name)) out.push_back(name);
    return out;
  }

  // A member of the compiled set as a reader finds it through the commit record (see ResolvedMemberPath):
  // its bytes, or "" when the set has no such member.
  std::string ReadMember(const CompiledFile& file) {
    std::string bytes;
    RunCatchingEnd([&] {
      const CountedString path = ResolvedMemberPath(file, ReadCommitRecord());
      if (path.empty()) return;
      std::ifstream f(path.str(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    });
    return bytes;
  }

  std::string oldCwd_;
  std::string output_;
};

}  // namespace compile_test
