// The Debian package: built with cpack from this build, it holds exactly the programs, their manual
// pages, the systemd units, the copyright file and the changelog under /usr, lintian finds no error in
// it (where lintian is installed); installed with dpkg it runs. Installing changes the machine, so the test is labelled
// "package" and runs only as root where dpkg is usable (CI's machine); elsewhere it says why it skips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "e2e/process.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(PackageTest, BuildsInstallsAndRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  if (RunProcess({{"/usr/bin/dpkg", "--version"}}).exitCode != 0) GTEST_SKIP() << "no usable dpkg on this machine";

  TestDir out;
  // Packaging and lintian take long on a machine that runs other tests meanwhile: ten minutes each.
  ProcessSpec pack{{CPACK_COMMAND, "-G", "DEB", "--config", std::string(MG_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                    out.path()}};
  pack.limitSeconds = 600;
  const ProcessResult built = RunProcess(pack);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  std::string deb;
  for (const auto& e : fs::directory_iterator(out.path()))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << built.out;

  // lintian, where it is installed (CI installs it), finds no error in the package.
  if (RunProcess({{"/usr/bin/env", "sh", "-c", "command -v lintian"}}).exitCode == 0) {
    ProcessSpec lintian{{"/usr/bin/env", "lintian", "--fail-on", "error", deb}};
    lintian.limitSeconds = 600;
    const ProcessResult lint = RunProcess(lintian);
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
  }

  // The package's files: each installed program with its compressed page, the pages of the files the
  // sysop writes, the systemd units, the copyright file and the changelog; nothing else.
  const ProcessResult contents = RunProcess({{"/usr/bin/dpkg-deb", "-c", deb}});
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  std::set<std::string> files;
  std::istringstream lines(contents.out);
  for (std::string line; std::getline(lines, line);)
    if (line[0] == '-') files.insert(line.substr(line.find("./") + 1));
  for (const char* program : {"nodecomp", "trayshift", "mgsys", "mgdump", "mglookup", "nlupdate"}) {
    EXPECT_EQ(files.count(std::string("/usr/bin/") + program), 1u) << contents.out;
    EXPECT_EQ(files.count(std::string("/usr/share/man/man1/") + program + ".1.gz"), 1u) << contents.out;
  }
  for (const char* page : {"MGNODE.CTL.5.gz", "nlupdate.conf.5.gz"})
    EXPECT_EQ(files.count(std::string("/usr/share/man/man5/") + page), 1u) << contents.out;
  for (const char* unit : {"nodecomp.service", "nodecomp.timer", "nlupdate.service", "nlupdate.timer", "nlupdate.path"})
    EXPECT_EQ(files.count(std::string("/usr/lib/systemd/system/") + unit), 1u) << contents.out;
  EXPECT_EQ(files.count("/usr/share/doc/marrowgate-nodecomp/copyright"), 1u) << contents.out;
  EXPECT_EQ(files.count("/usr/share/doc/marrowgate-nodecomp/changelog.gz"), 1u) << contents.out;
  EXPECT_EQ(files.count("/usr/share/lintian/overrides/marrowgate-nodecomp"), 1u) << contents.out;
  for (const std::string& f : files)
    EXPECT_TRUE(f.rfind("/usr/bin/", 0) == 0 || f.rfind("/usr/share/man/man", 0) == 0 ||
                f.rfind("/usr/lib/systemd/system/", 0) == 0 || f.rfind("/usr/share/doc/marrowgate-nodecomp/", 0) == 0 ||
                f == "/usr/share/lintian/overrides/marrowgate-nodecomp")
        << f;

  // dpkg wants the system directories on its PATH (ldconfig and friends).
  const std::string path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  const ProcessResult installed = RunProcess({{"/usr/bin/env", path, "dpkg", "-i", deb}});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const ProcessResult version = RunProcess({{"/usr/bin/nodecomp", "--version"}});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("nodecomp ") + MG_PACKAGE_VERSION + "\n");
  const ProcessResult removed = RunProcess({{"/usr/bin/env", path, "dpkg", "--purge", "marrowgate-nodecomp"}});
  EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists("/usr/bin/nodecomp"));
}

}  // namespace
