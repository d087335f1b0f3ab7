// Test equipment for the nodelist compilation: a fresh nodelist directory under /tmp, a FaultHost over
// the Linux host (captured screen output, scripted keys, failure seams), and readers for the temporary
// key files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/host.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "index/index_build.h"
#include "index/key_files.h"
#include "keyed/engine.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"
#include "text/command_line.h"
#include "text/text_util.h"

namespace compile_test {

namespace fs = std::filesystem;

// A node key record as the key files hold it, field by field.
struct NodeRec {
  uint16_t zone, net, node, point, bossNet, bossNode;
  uint8_t kind;
  uint32_t ref;
  bool operator==(const NodeRec& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point && bossNet == o.bossNet &&
           bossNode == o.bossNode && kind == o.kind && ref == o.ref;
  }
};

inline std::ostream& operator<<(std::ostream& os, const NodeRec& r) {
  return os << r.zone << ":" << r.net << "/" << r.node << "." << r.point << " boss " << r.bossNet << "/" << r.bossNode
            << " kind " << int(r.kind) << " ref 0x" << std::hex << r.ref << std::dec;
}

inline NodeRec DecodeNode(const uint8_t* p) {
  return NodeRec{GetBe16(p + 1), GetBe16(p + 3),  GetBe16(p + 5), GetBe16(p + 7),
                 GetLe16(p + 9), GetLe16(p + 11), p[13],          GetLe32(p + 15)};
}

// The SourceRef of the entry whose line begins with `prefix` (up to and including the comma after its
// number): the offset of the byte after that comma, plus the tag.
inline uint32_t Ref(const std::string& content, const std::string& prefix, uint32_t tag = 0) {
  const size_t at = content.find(prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  return static_cast<uint32_t>(at + prefix.size()) + tag;
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class CompileDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    host_ = std::make_unique<FaultHost>(&CurrentHost());
    SetHost(host_.get());
    ResetFrameState();
    ResetEngineState();
    ResetIndexState();
    SystemConfig.NodelistDir = dir_ + "/";
    SystemConfig.OwnAddress = NetAddress{2, 270, 17, 0};
    SetCommandLine({});
  }

  void TearDown() override { SetHost(nullptr); }

  // The helpers are public so that tables of cases can use them from lambdas.
 public:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(test_support::WriteFile(Path(name), content)) << name;
  }

  std::string Read(const std::string& name) const { return test_support::ReadFile(Path(name)); }

  bool Exists(const std::string& name) const { return fs::exists(Path(name)); }

  // Sets the modification time of a file (seconds since 1970, whole 2-second steps keep DOS exact).
  void SetTime(const std::string& name, long seconds) const {
    struct timeval times[2];
    times[0].tv_sec = seconds;
    times[0].tv_usec = 0;
    times[1] = times[0];
    ASSERT_EQ(utimes(Path(name).c_str(), times), 0) << name;
  }

  void MakeReadOnly(const std::string& name) const { ASSERT_EQ(chmod(Path(name).c_str(), 0444), 0); }

  std::vector<NodeRec> NodeRecords() const {
    const std::string data = Read("mgnode.tmp");
    std::vector<NodeRec> out;
    for (size_t i = 0; i + kNodeKeyRecordSize <= data.size(); i += kNodeKeyRecordSize)
      out.push_back(DecodeNode(reinterpret_cast<const uint8_t*>(data.data() + i)));
    return out;
  }

  std::vector<std::string> UserRecords() const {
    const std::string data = Read("mguser.tmp");
    std::vector<std::string> out;
    for (size_t i = 0; i + kUserKeyRecordSize <= data.size(); i += kUserKeyRecordSize)
      out.push_back(data.substr(i, kUserKeyRecordSize));
    return out;
  }

  // Everything the console wrote since the last call, with the plain output's held-back lines flushed.
  std::string Screen() {
    ConFinish();
    return host_->TakeOutput();
  }

  TestDir tmp_{"mgc-"};
  std::string dir_;
  std::unique_ptr<FaultHost> host_;
};

}  // namespace compile_test
