// End-to-end runs of the trayshift program in a fresh directory: its
// messages, its exit code and the files it leaves.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "tests/support/files.h"
#include "tests/support/test_dir.h"
#include "trayshift/folder_fixture.h"

namespace fs = std::filesystem;

namespace {

// Every expected output starts with this banner. It begins with a carriage return and ends with a
// blank line.
const std::string kBanner =
    "\rTrayshift (Nov 01 1989); Converts 1.99 folders to 1.99b\n"
    "Copyright (C) 2026 the Marrowgate for Linux developers\n"
    "\n";

std::string ConvertedText(unsigned long count) {
    return kBanner + std::to_string(count) +
           " folder(s) were converted. All passwords have been removed.\n"
           "You can safely remove FOLDER.OLD from your disk.\n\n";
}

// Each failure text goes with an exit code in the tests below: cannot open gives 1, cannot create
// gives 2, a read error gives 3 and a write error gives 4.
const std::string kCannotOpenText = kBanner +
    "Couldn't open FOLDER.OLD. Please rename FOLDER.SYS to FOLDER.OLD\n"
    "and run this program again.\n";
const std::string kCannotCreateText = kBanner +
    "Couldn't create a new FOLDER.SYS. Please correct and run this\n"
    "program again.\n";
const std::string kReadErrorText = kBanner + "Read error in FOLDER.OLD.\n";
const std::string kWriteErrorText = kBanner + "Write error in FOLDER.SYS.\n";

struct RunResult {
    int exitCode = -1;
    std::string out;
};

class TrayshiftRun : public ::testing::Test {
protected:
    // A fresh directory each time (a test may start over within itself).
    void SetUp() override {
        // emplace destroys any TestDir held before, so SetUp can be called again inside a test.
        tmp_.emplace("trayshift-test-");
        dir_ = tmp_->path();
    }
    void TearDown() override { tmp_.reset(); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const Bytes& data) const {
        ASSERT_TRUE(test_support::WriteFile(Path(name), data));
    }

    // An EXPECT rather than an ASSERT lets the test go on and compare contents even when the file
    // is missing.
    Bytes Read(const std::string& name) const {
        EXPECT_TRUE(fs::is_regular_file(Path(name))) << name;
        return test_support::ReadFileBytes(Path(name));
    }

    // Lists the top level only. Tests compare this set against the names they expect, so any extra
    // file the program leaves behind shows up.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    // Runs the program in the test directory with `fileSizeLimit` as its
    // largest file size; SIGXFSZ keeps its default action.
    RunResult Run(rlim_t fileSizeLimit = RLIM_INFINITY, const char* extraArg = nullptr) const {
        RunResult result;
        int pipeFds[2];
        // On a failed pipe the result keeps exitCode -1, which no test expects.
        if (pipe(pipeFds) != 0) return result;
        pid_t pid = fork();
        if (pid == 0) {
            // After the dup2, stdout is the only write end left in the child.
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            // The child moves into the test directory so the program finds FOLDER.OLD and
            // FOLDER.SYS by relative name. 126 marks a failed setup and 127 a failed exec.
            if (chdir(dir_.c_str()) != 0) _exit(126);
            if (fileSizeLimit != RLIM_INFINITY) {
                // The soft and hard limits are both set, so the program cannot raise its own
                // limit.
                rlimit limit{fileSizeLimit, fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            // A null extraArg ends the argument list at once, so by default the program gets no
            // arguments.
            execl(TRAYSHIFT_BIN, "trayshift", extraArg, static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must close its write end, or the read loop would never see end of file.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t got;
        // Reads until 0, which comes once the child's stdout is closed. EINTR is retried and any
        // other error stops the loop.
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A run ended by a signal reports 1000 plus the signal number, so SIGKILL shows as 1009
        // and never matches a real exit code.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return result;
    }

    std::optional<TestDir> tmp_;
    fs::path dir_;
};

Bytes TwoFolders() {
    return Concat({OldFolderImage(SampleFolder(1)), OldFolderImage(SampleFolder(2))});
}

Bytes TwoNewFolders() {
    return Concat({NewFolderImage(SampleFolder(1)), NewFolderImage(SampleFolder(2))});
}

TEST_F(TrayshiftRun, ConvertsWholeRecordsAndDropsPasswords) {
    const OldFolderFields unterminated{std::string(65, 'L'), std::string(41, 'M'), 1, 2, "pw", 3, 4, 5, 0x66};
    struct Case {
        const char* what;
        Bytes old;
        Bytes expected;
        unsigned long count;
    };
    Bytes withTail = TwoFolders();
    withTail.resize(280, 0x5A);
    const Case cases[] = {
        {"empty file", {}, {}, 0},
        {"270 bytes", TwoFolders(), TwoNewFolders(), 2},
        {"280 bytes, last 10 ignored", withTail, TwoNewFolders(), 2},
        {"texts without terminator",
         Concat({OldFolderImage(unterminated), OldFolderImage(SampleFolder(3))}),
         Concat({NewFolderImage(unterminated), NewFolderImage(SampleFolder(3))}), 2},
    };
    // All cases share one directory. Each Write replaces FOLDER.OLD, and the check on Entries
    // shows that no temporary file is left over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("FOLDER.OLD", c.old);
        RunResult r = Run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, ConvertedText(c.count));
        EXPECT_EQ(Read("FOLDER.SYS"), c.expected);
        EXPECT_EQ(Read("FOLDER.OLD"), c.old);
        EXPECT_EQ(Entries(), (std::set<std::string>{"FOLDER.OLD", "FOLDER.SYS"}));
    }
}

// 0xB7 fills the password and every byte after a text's terminator. The numbers in SampleFolder(4)
// hold no 0xB7 byte, so any 0xB7 in the new file would have been carried over. Bytes 111 to 114 of
// each 122-byte record must be 0xFF.
TEST_F(TrayshiftRun, PasswordAndGarbageNeverReachTheNewFile) {
    OldFolderFields f = SampleFolder(4);
    f.Password = std::string(17, '\xB7');
    f.Garbage = 0xB7;
    Write("FOLDER.OLD", Concat({OldFolderImage(f), OldFolderImage(f)}));
    ASSERT_EQ(Run().exitCode, 0);
    const Bytes sys = Read("FOLDER.SYS");
    ASSERT_EQ(sys.size(), 244u);
    EXPECT_EQ(std::count(sys.begin(), sys.end(), 0xB7), 0);
    for (std::size_t rec = 0; rec < 2; ++rec) {
        for (std::size_t i = 111; i < 115; ++i) EXPECT_EQ(sys[rec * 122 + i], 0xFF);
    }
}

TEST_F(TrayshiftRun, SecondRunReplacesTheFirstFolderSys) {
    // The new output is shorter than these 1000 bytes, so an exact match shows that the old file
    // was replaced, not written over in place.
    Write("FOLDER.SYS", Bytes(1000, 0x42));
    Write("FOLDER.OLD", TwoFolders());
    RunResult first = Run();
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(Read("FOLDER.SYS"), TwoNewFolders());

    Write("FOLDER.OLD", OldFolderImage(SampleFolder(9)));
    RunResult second = Run();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, ConvertedText(1));
    EXPECT_EQ(Read("FOLDER.SYS"), NewFolderImage(SampleFolder(9)));
}

TEST_F(TrayshiftRun, FindsFilesWhateverTheirCase) {
    Write("folder.old", OldFolderImage(SampleFolder(1)));
    Write("Folder.Sys", Bytes(10, 0x42));
    // The extra argument must change nothing. The existing "Folder.Sys" is reused under its own
    // name, not joined by a new FOLDER.SYS.
    RunResult r = Run(RLIM_INFINITY, "ignored-argument");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ConvertedText(1));
    EXPECT_EQ(Read("Folder.Sys"), NewFolderImage(SampleFolder(1)));
    EXPECT_EQ(Entries(), (std::set<std::string>{"folder.old", "Folder.Sys"}));
}

// Neither name is exact, so byte order decides. 'F' is 0x46 and 'f' is 0x66, so "Folder.Old" wins.
// This needs a case-sensitive file system.
TEST_F(TrayshiftRun, ExactNameFirstElseFirstInByteOrder) {
    Write("folder.old", OldFolderImage(SampleFolder(1)));
    Write("Folder.Old", OldFolderImage(SampleFolder(2)));
    ASSERT_EQ(Run().exitCode, 0);
    EXPECT_EQ(Read("FOLDER.SYS"), NewFolderImage(SampleFolder(2)));  // "Folder.Old" < "folder.old"

    // An exact "FOLDER.OLD" is now present and is chosen over both others.
    Write("FOLDER.OLD", OldFolderImage(SampleFolder(3)));
    ASSERT_EQ(Run().exitCode, 0);
    EXPECT_EQ(Read("FOLDER.SYS"), NewFolderImage(SampleFolder(3)));
}

TEST_F(TrayshiftRun, MissingOrUnopenableOldFile) {
    RunResult missing = Run();
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, kCannotOpenText);
    EXPECT_TRUE(Entries().empty());

    // A directory under the old file's name is treated as unopenable, and no FOLDER.SYS is
    // created.
    fs::create_directory(Path("folder.old"));
    RunResult directory = Run();
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.out, kCannotOpenText);
    EXPECT_EQ(Entries(), std::set<std::string>{"folder.old"});
}

// flock locks belong to the open file description, so a lock taken here
// conflicts with the program's own open just as another program's would.
TEST_F(TrayshiftRun, OldFileInUseByAnotherProgram) {
    const Bytes old = TwoFolders();
    Write("FOLDER.OLD", old);
    // Both an exclusive and a shared lock must keep the program out. The lock is held through Run
    // and released right after it.
    for (int lock : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(lock);
        int fd = open(Path("FOLDER.OLD").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, lock | LOCK_NB), 0);
        RunResult r = Run();
        close(fd);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kCannotOpenText);
        EXPECT_EQ(Read("FOLDER.OLD"), old);
        EXPECT_EQ(Entries(), std::set<std::string>{"FOLDER.OLD"});
    }
    // The directory is unchanged since the loop, so only the released lock decides this run.
    EXPECT_EQ(Run().exitCode, 0);  // free again once the lock is gone
}

TEST_F(TrayshiftRun, NewFileCannotBeCreated) {
    const Bytes old = TwoFolders();
    const Bytes before(50, 0x42);
    struct Case {
        const char* what;
        std::function<void(int& heldFd)> prepare;
    };
    const Case cases[] = {
        {"read-only attribute",
         [this](int&) { chmod(Path("FOLDER.SYS").c_str(), 0444); }},
        {"locked by another program",
         [this](int& fd) {
             // The descriptor goes back through heldFd so the lock lasts through Run and is closed
             // after it.
             fd = open(Path("FOLDER.SYS").c_str(), O_RDONLY);
             flock(fd, LOCK_SH | LOCK_NB);
         }},
        {"same file as FOLDER.OLD",
         [this](int&) {
             unlink(Path("FOLDER.SYS").c_str());
             // The relative target resolves inside the test directory, so FOLDER.SYS names the
             // very file being read.
             symlink("FOLDER.OLD", Path("FOLDER.SYS").c_str());
         }},
        {"a directory",
         [this](int&) {
             unlink(Path("FOLDER.SYS").c_str());
             mkdir(Path("FOLDER.SYS").c_str(), 0755);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over in a fresh directory, because the mode change, the link or the
        // directory would carry into the next case.
        TearDown();
        SetUp();
        Write("FOLDER.OLD", old);
        Write("FOLDER.SYS", before);
        int heldFd = -1;
        c.prepare(heldFd);
        RunResult r = Run();
        if (heldFd >= 0) close(heldFd);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, kCannotCreateText);
        EXPECT_EQ(Read("FOLDER.OLD"), old);
        // symlink_status does not follow links, so contents are compared only when FOLDER.SYS is
        // still a plain file.
        if (fs::is_regular_file(fs::symlink_status(Path("FOLDER.SYS")))) {
            EXPECT_EQ(Read("FOLDER.SYS"), before);
        }
        EXPECT_EQ(Entries(), (std::set<std::string>{"FOLDER.OLD", "FOLDER.SYS"}));
    }
}

// A file-size limit of 200 bytes lets the first record through and cuts
// the second one short, as a full disk does.
TEST_F(TrayshiftRun, ShortWriteDeletesTheNewFile) {
    const Bytes old = Concat({TwoFolders(), OldFolderImage(SampleFolder(3))});
    Write("FOLDER.OLD", old);
    Write("FOLDER.SYS", Bytes(50, 0x42));
    // Three records are written at 122 bytes each. Under the 200-byte limit the second write
    // stores only 78 bytes, which must give exit code 4.
    RunResult r = Run(200);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.out, kWriteErrorText);
    EXPECT_EQ(Read("FOLDER.OLD"), old);
    // The new file was written under a name of its own: the old FOLDER.SYS stays whole.
    EXPECT_EQ(Read("FOLDER.SYS"), Bytes(50, 0x42));
    EXPECT_EQ(Entries(), (std::set<std::string>{"FOLDER.OLD", "FOLDER.SYS"}));
}

// /proc/self/mem opens and locks like a file, and a read at offset 0 (an
// address never mapped) fails with EIO: a real read error on FOLDER.OLD.
TEST_F(TrayshiftRun, ReadErrorDeletesTheNewFile) {
    // Probe the test's own process first, and skip where such a read does not fail.
    int probe = open("/proc/self/mem", O_RDONLY);
    char byte;
    bool fails = probe >= 0 && read(probe, &byte, 1) < 0;
    if (probe >= 0) close(probe);
    if (!fails) GTEST_SKIP() << "/proc/self/mem does not give a read error here";

    ASSERT_EQ(symlink("/proc/self/mem", Path("FOLDER.OLD").c_str()), 0);
    RunResult r = Run();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, kReadErrorText);
    // Only FOLDER.OLD remains, so the new file was removed after the failed read.
    EXPECT_EQ(Entries(), std::set<std::string>{"FOLDER.OLD"});
}

// A pipe (with no writer, or one that never stops) or a device under the
// old file's name is never read: a clear message, exit code 1, and an
// existing FOLDER.SYS left whole.
TEST_F(TrayshiftRun, APipeOrADeviceIsRefused) {
    const std::string text = kBanner + "FOLDER.OLD is a pipe or a device, not a file. Nothing was converted.\n";
    const Bytes existing(244, 0x42);
    // A fifo with no writer would block on open or read, /dev/zero never ends and /dev/null is
    // empty. None of them may be treated as a file.
    for (const char* what : {"fifo", "/dev/zero", "/dev/null"}) {
        SCOPED_TRACE(what);
        // fs::remove deletes the link itself, never its target, and it does nothing when the name
        // is missing.
        fs::remove(Path("FOLDER.OLD"));
        Write("FOLDER.SYS", existing);
        if (std::string(what) == "fifo") {
            ASSERT_EQ(mkfifo(Path("FOLDER.OLD").c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink(what, Path("FOLDER.OLD").c_str()), 0);
        }
        const RunResult r = Run();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, text);
        EXPECT_EQ(Read("FOLDER.SYS"), existing);
        EXPECT_EQ(Entries(), (std::set<std::string>{"FOLDER.OLD", "FOLDER.SYS"}));
    }
}

// A pipe or a device named FOLDER.SYS is never written to.
TEST_F(TrayshiftRun, APipeOrADeviceAsTheNewFileIsRefused) {
    Write("FOLDER.OLD", TwoFolders());
    // A fifo under the new file's name must be refused before any write. The check on Entries also
    // shows that no temporary file was left beside it.
    ASSERT_EQ(mkfifo(Path("FOLDER.SYS").c_str(), 0644), 0);
    const RunResult r = Run();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, kCannotCreateText);
    EXPECT_EQ(Entries(), (std::set<std::string>{"FOLDER.OLD", "FOLDER.SYS"}));
}

}  // namespace
