// mgsys end to end: the file it writes byte by byte, changes in place that keep every other byte, the
// same checks and messages as NODECOMP, and clear refusals of bad arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "frame/system_file.h"
#include "tests/support/test_dir.h"

namespace {

// Runs the built mgsys in cwd; the empty environment list leaves the child only the fixed
// variables RunProcess sets, so no MG variable of the test machine reaches it.
ProcessResult Mgsys(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{MGSYS_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess({argv, {}, cwd});
}

// Copies into a zero-filled image: a shorter file leaves the rest zero, and bytes past the image's
// size are dropped, which is how the set test strips its appended tail before decoding.
SystemImage ImageOf(const std::string& bytes) {
  SystemImage image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

TEST(MgsysTest, CreateWritesOnlyTheFieldsAndTheChecks) {
  TestDir dir;
  const ProcessResult r = Mgsys({"create", "Mg.Sys", "--nodelist-dir", "/srv/nl", "--first-dir", "C:\\MG", "--address",
                                 "2:270/17.5", "--country", "49", "--fast-keys", "--snow"},
                                dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = dir.Read("Mg.Sys");
  // Exactly kSize bytes: no padding and no trailer.
  ASSERT_EQ(bytes.size(), SysFile::kSize);
  const SystemImage image = ImageOf(bytes);
  // A null result means SystemImageProblem finds nothing to report, so the freshly written checks
  // already match the contents.
  EXPECT_EQ(SystemImageProblem(image), nullptr);
  EXPECT_EQ(bytes.substr(0, 7), std::string("VeLu\0\x00\x01", 7));
  EXPECT_EQ(bytes.substr(SysFile::kNodelistDir, 8), std::string("/srv/nl\0", 8));
  EXPECT_EQ(bytes.substr(SysFile::kFirstDir, 6), std::string("C:\\MG\0", 6));
  // 49 is 0x31, stored as a 16-bit value low byte first.
  EXPECT_EQ(bytes.substr(SysFile::kCountryCode, 2), std::string("\x31\0", 2));
  // Zone, net, node and point as four 16-bit little-endian values: 2, 270 (0x010E, written 0E 01),
  // 17 (0x11) and 5.
  EXPECT_EQ(bytes.substr(SysFile::kOwnAddress, 8), std::string("\x02\0\x0e\x01\x11\0\x05\0", 8));
  // The two flags together set the two lowest bits of the 32-bit options word and nothing else.
  EXPECT_EQ(bytes.substr(SysFile::kOptions, 4), std::string("\x03\0\0\0", 4));
  // Every other byte is zero.
  SystemImage bare = image;
  SystemFields none;
  // Encoding default fields over a copy blanks what the options wrote, so the loop below can
  // expect zero wherever create had no field to write.
  EncodeSystemFields(bare, none);
  // Bytes 7 to 10 and everything from kOuterCrc on are left out; the header before them was
  // compared above.
  for (size_t i = 7; i < SysFile::kSize; ++i)
    if (i < SysFile::kOuterCrc && (i < 7 || i > 10)) {
      ASSERT_EQ(bare[i], 0) << i;
    }

  // The name is given in other letter case than at creation; show still finds the file and echoes
  // the name as typed.
  const ProcessResult show = Mgsys({"show", "MG.SYS"}, dir.path());
  EXPECT_EQ(show.exitCode, 0);
  // The nodelist directory appears again with a trailing slash, as the path the compiler reads
  // from.
  EXPECT_EQ(show.out,
            "Settings file:    MG.SYS\n"
            "Nodelist dir:     /srv/nl\n"
            "First dir:        C:\\MG\n"
            "NODECOMP reads:   /srv/nl/\n"
            "Own address:      2:270/17.5\n"
            "Country code:     49\n"
            "Fast key repeat:  on\n"
            "Snow check:       on\n");
}

TEST(MgsysTest, SetChangesFieldsInPlaceAndKeepsEveryOtherByte) {
  TestDir dir;
  ASSERT_EQ(
      Mgsys({"create", "Mg.Sys", "--address", "1:2/3", "--nodelist-dir", ".", "--fast-keys"}, dir.path()).exitCode, 0);
  // Settings of the rest of the mail system, and bytes beyond the file's length.
  SystemImage image = ImageOf(dir.Read("Mg.Sys"));
  // Bytes outside mgsys's fields stand for other programs' settings, which set must keep.
  image[100] = 0xAB;
  image[SysFile::kOptions + 2] = 0x40;  // an option bit of another program
  image[12000] = 0xCD;
  // Recomputes the checks after the edits; without it set would refuse the file as damaged, as the
  // next test shows.
  SealSystemFile(image.data());
  const std::string tail = "tail bytes";
  // The tail lies past kSize; set must rewrite only the image and keep the file's length.
  dir.Write("Mg.Sys", std::string(image.begin(), image.end()) + tail);

  const ProcessResult r =
      Mgsys({"set", "Mg.Sys", "--nodelist-dir=/home/fido/nl", "--country", "44", "--no-fast-keys"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = dir.Read("Mg.Sys");
  ASSERT_EQ(bytes.size(), SysFile::kSize + tail.size());
  EXPECT_EQ(bytes.substr(SysFile::kSize), tail);
  const SystemImage after = ImageOf(bytes);
  EXPECT_EQ(SystemImageProblem(after), nullptr);
  const SystemFields f = DecodeSystemFields(after);
  EXPECT_EQ(f.nodelistDir, "/home/fido/nl");
  EXPECT_EQ(f.countryCode, 44);
  // Created without a point, the address reads back with point 0.
  EXPECT_EQ(AddressText(f.ownAddress), "1:2/3.0");
  // Clearing fast keys leaves only the foreign bit: 0x40 in the third little-endian byte of the
  // options word is 0x00400000.
  EXPECT_EQ(f.options, 0x00400000u);
  // Starts past the header and bytes 7 to 10 and stops before kOuterCrc, since set rewrites the
  // checks; the nodelist directory counts as a 64-byte field, 63 characters plus its terminator.
  for (size_t i = 11; i < SysFile::kOuterCrc; ++i) {
    const bool field = (i >= SysFile::kNodelistDir && i < SysFile::kNodelistDir + 64) ||
                       (i >= SysFile::kCountryCode && i < SysFile::kCountryCode + 2) ||
                       (i >= SysFile::kOptions && i < SysFile::kOptions + 4);
    if (!field) {
      ASSERT_EQ(after[i], image[i]) << i;
    }
  }
}

TEST(MgsysTest, DamagedFilesAreRefusedWithNodecompsMessages) {
  TestDir dir;
  ASSERT_EQ(Mgsys({"create", "Mg.Sys", "--address", "2:270/17", "--nodelist-dir", "."}, dir.path()).exitCode, 0);
  std::string bytes = dir.Read("Mg.Sys");
  // One data byte changed without resealing, so only the integrity check fails.
  bytes[5000] = 'x';
  dir.Write("Mg.Sys", bytes);
  for (const char* command : {"show", "set"}) {
    std::vector<std::string> args{command, "Mg.Sys"};
    // set needs at least one field, so it gets --snow; the refusal must still come before any
    // write.
    if (std::string(command) == "set") args.push_back("--snow");
    const ProcessResult r = Mgsys(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << command;
    EXPECT_EQ(r.err, "mgsys: Mg.Sys: System data integrity violation\n") << command;
  }
  EXPECT_EQ(dir.Read("Mg.Sys"), bytes);  // set did not write
  // Three bytes are too few to read a whole image, which gives the read error rather than the open
  // error.
  dir.Write("Short.Sys", "abc");
  EXPECT_EQ(Mgsys({"show", "Short.Sys"}, dir.path()).err, "mgsys: Short.Sys: Read error in control file\n");
  EXPECT_EQ(Mgsys({"show", "None.Sys"}, dir.path()).err, "mgsys: None.Sys: Can't open control file\n");
}

TEST(MgsysTest, CreateDoesNotReplaceAnExistingFileUnlessForced) {
  TestDir dir;
  dir.Write("Mg.Sys", "the whole mail system's settings");
  const std::vector<std::string> fields{"--address", "2:270/17", "--nodelist-dir", "."};
  auto create = [&](std::vector<std::string> args) {
    args.insert(args.end(), fields.begin(), fields.end());
    return Mgsys(args, dir.path());
  };
  // The lower-case name matches the existing Mg.Sys, so create refuses and leaves its content
  // untouched.
  const ProcessResult r = create({"create", "mg.sys"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos);
  EXPECT_EQ(dir.Read("Mg.Sys"), "the whole mail system's settings");
  // --force replaces the unrelated content with a full settings image.
  EXPECT_EQ(create({"create", "Mg.Sys", "--force"}).exitCode, 0);
  EXPECT_EQ(dir.Read("Mg.Sys").size(), SysFile::kSize);
  const ProcessResult noDir = create({"create", "missing/Mg.Sys"});
  EXPECT_EQ(noDir.exitCode, 1);
  // A missing parent directory is not created; create ends with 1 and this message.
  EXPECT_EQ(noDir.err, "mgsys: cannot create missing/Mg.Sys: Path not found\n");
}

// A nodelist directory that is not there yet: the file is written, with a warning (relative to the
// settings file's directory); none once it exists.
TEST(MgsysTest, CreateWarnsOfAMissingNodelistDirectory) {
  TestDir dir;
  // --force lets the second run rewrite the file made by the first.
  const std::vector<std::string> args{"create",         "sys/Mg.Sys", "--address", "2:270/17",
                                      "--nodelist-dir", "nl",         "--force"};
  std::filesystem::create_directory(dir / "sys");
  // nl is looked for in sys/, beside the settings file, not in the working directory, and its
  // absence only warns.
  const ProcessResult missing = Mgsys(args, dir.path());
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.err, "mgsys: warning: the nodelist directory nl does not exist; make it before running nodecomp\n");
  std::filesystem::create_directory(dir / "sys/nl");
  const ProcessResult there = Mgsys(args, dir.path());
  EXPECT_EQ(there.exitCode, 0);
  EXPECT_EQ(there.err, "");
}

TEST(MgsysTest, BadArgumentsAreRefusedClearly) {
  TestDir dir;
  // One character over the 63-character limit of both directory fields.
  const std::string dir64(64, 'd');
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command given"},
      {{"frob", "Mg.Sys"}, "unknown command 'frob'"},
      {{"create"}, "create needs the settings file's name"},
      {{"create", "Mg.Sys", "--nodelist-dir", dir64}, "--nodelist-dir takes at most 63 characters"},
      {{"create", "Mg.Sys", "--first-dir=" + dir64}, "--first-dir takes at most 63 characters"},
      {{"create", "Mg.Sys", "--address", "1:2"}, "--address wants zone:net/node"},
      {{"create", "Mg.Sys", "--address", "1:2/3.4.5"}, "--address wants zone:net/node"},
      {{"create", "Mg.Sys", "--address", "70000:1/1"}, "--address wants zone:net/node"},
      {{"create", "Mg.Sys", "--country", "-1"}, "--country wants a number"},
      {{"create", "Mg.Sys", "--country", "65536"}, "--country wants a number"},
      {{"create", "Mg.Sys", "--country"}, "--country needs a value"},
      {{"create", "Mg.Sys", "--snow=yes"}, "--snow takes no value"},
      {{"create", "Mg.Sys", "--frob"}, "unknown option --frob"},
      {{"create", "Mg.Sys", "Other.Sys"}, "more than one file named"},
      {{"create", "Mg.Sys", "--address", "2:270/17"}, "create needs --address and --nodelist-dir"},
      {{"create", "Mg.Sys", "--nodelist-dir", "/srv/nl"}, "create needs --address and --nodelist-dir"},
      {{"set", "Mg.Sys"}, "set needs at least one field"},
      {{"set", "Mg.Sys", "--force"}, "unknown option --force for set"},
      {{"show", "Mg.Sys", "--snow"}, "show takes no options"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Mgsys(c.args, dir.path());
    // Every refusal ends with 64 and names its fault in the message.
    EXPECT_EQ(r.exitCode, 64) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // No refused create may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Mg.Sys"));
  // --help alone is not an error.
  EXPECT_EQ(Mgsys({"--help"}, dir.path()).exitCode, 0);
}

}  // namespace
