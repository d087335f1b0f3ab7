// Unpacking: ZIP archives made here with the archive library, damaged ones, and configured commands run
// without a shell.
#include "nlupdate/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "nlupdate_fixture.h"
#include "tests/support/test_dir.h"

namespace nlupdate_test {
namespace {

using nlupdate::UnpackCommand;
using nlupdate::UnpackResult;

TEST(NlupdateLibraryUnpackTest, ReadsZipMembers) {
  const std::string diff = "H1\r\nC4\r\n";
  const UnpackResult r = nlupdate::UnpackWithLibrary(MakeZip({{"NODEDIFF.003", diff}, {"README", "x"}}));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].name, "NODEDIFF.003");
  EXPECT_EQ(r.members[0].data, diff);
}

TEST(NlupdateLibraryUnpackTest, RefusesDamagedArchives) {
  std::string big;
  for (int i = 0; i < 2000; ++i)
    big += ",1" + std::to_string(i) + ",Some_BBS,Some_Place,Jo_Sysop,-Unpublished-,300\r\n";
  const std::string zip = MakeZip({{"NODEDIFF.003", big}});
  std::string flipped = zip;
  flipped[zip.size() / 3] = static_cast<char>(flipped[zip.size() / 3] ^ 0x55);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", zip.substr(0, zip.size() / 2)},
      {"a byte changed in the packed data", flipped},
      {"no archive at all", "H1\r\nC4\r\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnpackResult r = nlupdate::UnpackWithLibrary(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
  // More unpacked bytes than allowed: refused, not held.
  const UnpackResult r = nlupdate::UnpackWithLibrary(zip, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("more than 1000 bytes"), std::string::npos);
}

// An archive written by the library in a format, with a compression filter (or none).
std::string MakeArchive(int format, int filter, const std::string& name, const std::string& data) {
  std::vector<char> buffer(data.size() * 2 + 4096);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, filter);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, name.c_str());
  archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// A gzip file whose header stores the original file's name, as gzip writes it (the FNAME field).
std::string GzipNamed(std::string gz, const std::string& name) {
  gz[3] = static_cast<char>(gz[3] | 0x08);
  return gz.insert(10, name + '\0');
}

// Archives are known by their content, whatever their name: 7-Zip, tar plain and compressed, and a bare
// gzip file, whose one member takes the name its header stores, else the name given.
TEST(NlupdateLibraryUnpackTest, ReadsArchivesByTheirContent) {
  const std::string diff = ";A Test Nodelist -- Day number 362 : 12345\r\nC4\r\n";
  const struct {
    const char* what;
    std::string bytes;
    const char* member;
  } cases[] = {
      {"7-Zip", MakeArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, "NODEDIFF.003", diff), "NODEDIFF.003"},
      {"tar", MakeArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, "x/NODEDIFF.003", diff), "x/NODEDIFF.003"},
      {"tar.gz", MakeArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, "NODEDIFF.003", diff), "NODEDIFF.003"},
      {"tar.bz2", MakeArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_BZIP2, "NODEDIFF.003", diff), "NODEDIFF.003"},
      {"tar.xz", MakeArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ, "NODEDIFF.003", diff), "NODEDIFF.003"},
      {"bare .gz", MakeGzip(diff), "nodediff.003"},
      {"bare .gz with its original name", GzipNamed(MakeGzip(diff), "NODEDIFF.003"), "NODEDIFF.003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnpackResult r = nlupdate::UnpackWithLibrary(c.bytes, nlupdate::kMaxUnpackedBytes, "nodediff.003");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].name, c.member);
    EXPECT_EQ(r.members[0].data, diff);
  }
}

// Files whose first bytes are those of formats the library decodes only by starting an outside program
// (lzop, lrzip, grzip) are refused without starting one, even when such a program is on PATH.
TEST(NlupdateLibraryUnpackTest, NeverStartsAnOutsideProgram) {
  TestDir dir;
  for (const char* program : {"lzop", "lrzip", "grzip", "lz4", "zstd", "xz", "bzip2", "gzip", "lzip"}) {
    dir.Write(std::string("bin/") + program, "#!/bin/sh\ntouch " + (dir / "started") + "\ncat >/dev/null\n");
    ::chmod((dir / (std::string("bin/") + program)).c_str(), 0755);
  }
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  const std::string tail(4096, 'x');
  for (const std::string& magic :
       {std::string("\x89LZO\0\r\n\x1a\n", 9), std::string("LRZI\0\x06", 6), std::string("GRZipII\0\x02\x04:)", 12)}) {
    const UnpackResult r = nlupdate::UnpackWithLibrary(magic + tail);
    EXPECT_FALSE(r.ok);
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST(NlupdateCommandUnpackTest, ParsesAndPlacesTheFileName) {
  struct {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"nomarch -p %f", {"nomarch", "-p", "/in/NODEDIFF.A03"}},
      {"unarj e", {"unarj", "e", "/in/NODEDIFF.A03"}},
      {"tool '-o x y' --in=%f 100%%", {"tool", "-o x y", "--in=/in/NODEDIFF.A03", "100%"}},
      {"  \"my tool\"\t%f ", {"my tool", "/in/NODEDIFF.A03"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UnpackCommand command;
    std::string error;
    ASSERT_TRUE(nlupdate::ParseUnpackCommand(c.text, &command, &error)) << error;
    EXPECT_EQ(nlupdate::UnpackArguments(command, "/in/NODEDIFF.A03"), c.args);
  }
  UnpackCommand command;
  std::string error;
  EXPECT_FALSE(nlupdate::ParseUnpackCommand("tool 'open", &command, &error));
  EXPECT_FALSE(nlupdate::ParseUnpackCommand("   ", &command, &error));
}

UnpackCommand Command(const std::string& text) {
  UnpackCommand c;
  std::string error;
  EXPECT_TRUE(nlupdate::ParseUnpackCommand(text, &c, &error)) << error;
  return c;
}

// The archive's path reaches the command as one argument: characters a shell would act on do nothing.
TEST(NlupdateCommandUnpackTest, RunsWithoutAShell) {
  TestDir dir;
  const std::string inbound = "in; touch PWNED $(touch PWNED2) `touch PWNED3` 'q\" *";
  dir.Write(inbound + "/NODEDIFF.A03", "H1\r\nC4\r\n");
  const std::string path = dir / (inbound + "/NODEDIFF.A03");

  // Standard output taken when the command leaves no file.
  UnpackResult r = nlupdate::UnpackWithCommand(Command("cat %f"), path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.members[0].name, "");
  EXPECT_EQ(r.members[0].data, "H1\r\nC4\r\n");

  // Files the command leaves in its directory are the members.
  r = nlupdate::UnpackWithCommand(Command("cp %f nodediff.003"), path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.members[0].name, "nodediff.003");

  for (const char* p : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / p)) << p;
    EXPECT_FALSE(std::filesystem::exists(dir / (inbound + "/" + p))) << p;
  }
}

TEST(NlupdateCommandUnpackTest, FailuresAreRefusals) {
  TestDir dir;
  dir.Write("NODEDIFF.A03", "x");
  const struct {
    const char* what;
    std::string command;
    int timeout;
    const char* words;
  } cases[] = {
      {"a program that does not exist", "no-such-unpacker-here %f", 30, "cannot run no-such-unpacker-here"},
      {"a failing command", "false", 30, "failed (exit code 1)"},
      {"no output at all", "true", 30, "produced nothing"},
      {"a command that hangs", "tail -f %f", 1, "longer than 1 seconds"},
      {"a symbolic link is no member", "ln -s %f NODEDIFF.003", 30, "produced nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnpackResult r = nlupdate::UnpackWithCommand(Command(c.command), dir / "NODEDIFF.A03", c.timeout);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.words), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace nlupdate_test
