// A compilation with an internal database stopped at many points and run again: in the test process with
// the disk frozen at the n-th changing file operation (nothing after it reaches the disk, as when the
// process is killed there), and as the real program killed with SIGKILL at random moments. After every
// stop the set in place is the old complete set, the new complete set, or has no node index (the next
// run then compiles); the next run gives the same files as an uninterrupted one; no own record is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compile/compile_model.h"
#include "control/lookup_fixture.h"

namespace lookup_test {
namespace {

namespace fs = std::filesystem;

// Lets the first `limit` changing file operations (create, write, commit, delete, rename) through and
// refuses every later one, and every open for writing: from then on the disk stays as it was.
class FreezeHost : public HostWrapper {
 public:
  FreezeHost(Host* target, long limit) : HostWrapper(target), limit_(limit) {}
  long changes() const { return changes_; }
  bool frozen() const { return changes_ > limit_; }

  int Open(const std::string& p, uint8_t m, uint16_t* e) override {
    if ((m & 0x07) != 0 && frozen()) return Refuse(e);
    return target_->Open(p, m, e);
  }
  int Create(const std::string& p, uint16_t a, uint16_t* e) override {
    return Change() ? target_->Create(p, a, e) : Refuse(e);
  }
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override {
    return Change() ? target_->Write(h, b, c, e) : Refuse(e);
  }
  int Commit(int h, uint16_t* e) override { return Change() ? target_->Commit(h, e) : Refuse(e); }
  int Delete(const std::string& p, uint16_t* e) override { return Change() ? target_->Delete(p, e) : Refuse(e); }
  int Rename(const std::string& f, const std::string& t, uint16_t* e) override {
    return Change() ? target_->Rename(f, t, e) : Refuse(e);
  }

 private:
  bool Change() { return ++changes_ <= limit_; }
  static int Refuse(uint16_t* e) {
    *e = DosErr::kAccessDenied;
    return -1;
  }
  long limit_;
  long changes_ = 0;
};

const std::vector<const CompiledFile*> kSet = {&kNodeIndexFile, &kUserIndexFile, &kInternalDatabaseFile};

// PHONE lines for a listed node (twice: the last one wins), an own record at a listed address, an own
// record at an address of its own, and a Hold node.
const char kControl[] =
    "COST 10 80\r\n"
    "46-8- 5 9600\r\n"
    "END\r\n"
    "PHONE 2:270/17 46-8-171717\r\n"
    "PHONE 2:270/18 46-8-181818\r\n"
    "PHONE 2:270/62 46-8-626262\r\n"
    "PHONE 270/19 1-191919\r\n"
    "PHONE 2:270/17 46-8-999999\r\n";

class KillLoopTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    // The set a run starts from: a compilation of the first list with an internal database of own records
    // and a record made for a PHONE line.
    Write("MGNODE.CTL", kControl);
    Compile(kNodelist);
    WriteDatabase({OwnRecord(2, 270, 18, "Ow_Ner", "1-18", "1"), OwnRecord(2, 270, 17, "Jo_Sysop", "9-9", "14"),
                   OwnRecord(2, 270, 61, "Un_Listed", "1-61"), OwnRecord(2, 270, 62, "Sole_Owner", "1-62")});
    ASSERT_EQ(Run({"/F"}), 255) << output_;
    // The run under test compiles a new list.
    newList_ = kNodelist + compile_test::GeneratedNodelist(1500, 11);
    WriteNodelist("NODELIST.124", newList_);
    old_ = Files();
    Save(dir_ + ".start");
    ASSERT_EQ(Run({}), 255) << output_;
    new_ = Files();
    ASSERT_NE(new_, old_);
    Restore(dir_ + ".start");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_ + ".start", ec);
    LookupTest::TearDown();
  }

 public:
  // The set as a reader finds it (through the commit record).
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const CompiledFile* file : kSet) {
      std::string bytes = ReadMember(*file);
      if (!bytes.empty()) files[file->name] = std::move(bytes);
    }
    return files;
  }
  void Save(const std::string& to) const {
    fs::remove_all(to);
    fs::copy(dir_, to, fs::copy_options::recursive);
  }
  void Restore(const std::string& from) const {
    fs::remove_all(dir_);
    fs::copy(from, dir_, fs::copy_options::recursive);
    ASSERT_EQ(chdir(dir_.c_str()), 0);  // the working directory was the removed one
  }
  // A run that ended through the engine's fatal report leaves the file set open, as a process that is
  // killed does; the kill would also let the files go.
  static void CloseLeftHandles() {
    for (int* handle : {&FileSet.InternalDb.handle, &FileSet.DialData.handle, &FileSet.DialIndex.data.handle,
                        &FileSet.NodeIndex.data.handle, &FileSet.UserIndex.data.handle, &FileSet.NodelistSource,
                        &FileSet.PrivateList, &FileSet.PointList}) {
      if (*handle > 2) FileClose(*handle);  // never the standard streams
      *handle = kNoHandle;
    }
  }
  // The set a reader finds after a stop: the old one or the new one; mgnode.mga keeps every own record.
  void ExpectCompleteSet(const std::string& when) {
    const std::map<std::string, std::string> now = Files();
    EXPECT_TRUE(now == old_ || now == new_) << when << ": a mixed set";
    ASSERT_EQ(now.count("mgnode.mga"), 1u) << when;
  }

  std::string newList_;
  std::map<std::string, std::string> old_, new_;
};

TEST_F(KillLoopTest, FrozenAtTheNthChangeThenRunAgain) {
  long total = 0;
  {
    FreezeHost count(host_.get(), 1L << 40);
    {
      const HostScope installed(&count);
      EXPECT_EQ(Run({}), 255);
    }
    total = count.changes();
    EXPECT_TRUE(Files() == new_);
  }
  ASSERT_GT(total, 10);
  const long step = total > 80 ? total / 80 : 1;
  for (long n = 0; n <= total; n += step) {
    Restore(dir_ + ".start");
    FreezeHost freeze(host_.get(), n);
    const int code = [&] {
      const HostScope installed(&freeze);
      return Run({});
    }();
    CloseLeftHandles();
    const std::string when = "stopped before change " + std::to_string(n + 1) + " of " + std::to_string(total);
    EXPECT_TRUE(code == 255 || code == 1) << when << ": exit code " << code;
    ExpectCompleteSet(when);
    ASSERT_EQ(Run({}), 255) << when << "\n" << output_;
    EXPECT_TRUE(Files() == new_) << when << ": the next run's files differ from an uninterrupted run's";
  }
}

TEST_F(KillLoopTest, TheProgramTwiceInARowWithPhoneLines) {
  const std::string nodecomp = MG_BINARY_DIR "/tools/nodecomp";
  fs::copy_file(nodecomp, Path("sys/nodecomp"), fs::copy_options::overwrite_existing);
  const std::string command = "cd " + dir_ + " && MG=" + Path("sys") + " ASAN_OPTIONS=detect_leaks=0 " +
                              Path("sys/nodecomp") + " /F </dev/null >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_EQ(WEXITSTATUS(status), 255);
  const std::map<std::string, std::string> first = Files();
  status = std::system(command.c_str());
  ASSERT_EQ(WEXITSTATUS(status), 255);
  EXPECT_TRUE(Files() == first) << "the second compilation gives the same files";
  // One live record per PHONE line (the repeated one counts once), in the slots the first run used.
  int phoneRecords = 0;
  for (const NodeRecord& r : Database())
    if (r.EngineWord == 0 && r.Source.view().find('4') != std::string_view::npos) ++phoneRecords;
  EXPECT_EQ(phoneRecords, 4);
  struct Case {
    NetAddress address;
    std::string phone, tag;
    uint8_t kind;
  };
  const std::vector<Case> cases = {{{2, 270, 17, 0}, "46-8-999999", "144", 0},
                                   {{2, 270, 18, 0}, "46-8-181818", "14", 0},
                                   {{2, 270, 62, 0}, "46-8-626262", "4", 0},
                                   {{2, 270, 19, 0}, "1-191919", "14", 0},
                                   {{2, 270, 61, 0}, "1-61", "", 0}};
  for (const Case& c : cases) {
    bool found = false;
    const NodeRecord r = Lookup(c.address.zone, c.address.net, c.address.node, c.address.point, true, &found);
    ASSERT_TRUE(found) << AddressText(c.address);
    EXPECT_EQ(r.Phone, c.phone) << AddressText(c.address);
    EXPECT_EQ(r.Source, c.tag) << AddressText(c.address);
    EXPECT_EQ(r.Kind, c.kind) << AddressText(c.address);
  }
  // The own records are all still there, unchanged.
  const std::vector<NodeRecord> db = Database();
  EXPECT_EQ(db[0].Phone, "1-18");
  EXPECT_EQ(db[2].Phone, "1-61");
  EXPECT_EQ(db[3].Phone, "1-62");
}

TEST_F(KillLoopTest, TheProgramKilledAtRandomMoments) {
  const std::string nodecomp = MG_BINARY_DIR "/tools/nodecomp";
  ASSERT_TRUE(fs::exists(nodecomp));
  fs::copy_file(nodecomp, Path("sys/nodecomp"), fs::copy_options::overwrite_existing);
  Save(dir_ + ".start");
  auto spawn = [this](const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      freopen("/dev/null", "r", stdin);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      std::vector<char*> argv;
      std::string program = Path("sys/nodecomp");
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      const std::string mg = "MG=" + Path("sys");
      char* env[] = {const_cast<char*>(mg.c_str()), const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
      execve(program.c_str(), argv.data(), env);
      _exit(121);
    }
    return pid;
  };
  auto wait = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };
  // How long an uninterrupted run takes.
  const auto start = std::chrono::steady_clock::now();
  const int whole = wait(spawn({}));
  const long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 255);
  ASSERT_TRUE(Files() == new_);
  std::mt19937 random(20261214);
  int killed = 0;
  for (int round = 0; round < 30; ++round) {
    Restore(dir_ + ".start");
    const long delay = static_cast<long>(random() % static_cast<unsigned long>(micros + 1));
    const pid_t pid = spawn({});
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, SIGKILL);
    const int status = wait(pid);
    if (WIFSIGNALED(status)) ++killed;
    const std::string when = "killed after " + std::to_string(delay) + " us";
    ExpectCompleteSet(when);
    const int again = wait(spawn({}));
    EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 255) << when;
    EXPECT_TRUE(Files() == new_) << when << ": the next run's files differ from an uninterrupted run's";
  }
  EXPECT_GT(killed, 5);
}

// Ctrl-C is the abort request that F10 is: pressed while the internal database is re-keyed, it stops the
// re-keying with the warning, the set is put in place unstamped, and the next plain run compiles again.
TEST_F(KillLoopTest, CtrlCWhileReindexingWarnsAndTheNextRunCompilesAgain) {
  const std::string nodecomp = MG_BINARY_DIR "/tools/nodecomp";
  fs::copy_file(nodecomp, Path("sys/nodecomp"), fs::copy_options::overwrite_existing);
  std::vector<NodeRecord> many;
  for (uint16_t n = 1; n <= 4000; ++n) many.push_back(OwnRecord(2, 1000 + n / 100, n, "Own_Er", "1"));
  WriteDatabase(many);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(120);
    freopen("/dev/null", "r", stdin);
    dup2(out[1], 1);
    close(out[0]);
    const std::string program = Path("sys/nodecomp");
    const std::string mg = "MG=" + Path("sys");
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/F"), nullptr};
    char* env[] = {const_cast<char*>(mg.c_str()), const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
    execve(program.c_str(), argv, env);
    _exit(121);
  }
  close(out[1]);
  std::string output;
  bool interrupted = false;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<size_t>(got));
    if (!interrupted && output.find("Reindexing internal database") != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(interrupted) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << output;
  EXPECT_NE(output.find("WARNING: Parts of the private database may be inaccessible."), std::string::npos) << output;
  EXPECT_NE(output.find("Recompile before use."), std::string::npos);
  EXPECT_EQ(Read("NodeList.Mgx")[256], 0) << "the set in place carries no source extension";
  EXPECT_FALSE(Exists("NodeList.New"));
  // A plain run compiles again, and this time every record is re-keyed.
  EXPECT_EQ(Run({}), 255);
  EXPECT_NE(output_.find("Processing nodelist"), std::string::npos) << output_;
  EXPECT_EQ(Read("NodeList.Mgx").substr(257, 3), "124");
  bool found = false;
  Lookup(2, 1040, 4000, 0, false, &found);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lookup_test
