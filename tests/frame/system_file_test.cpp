// The settings file reader: every check with its full-screen message and exit code 2, the fields it takes,
// the directory fallbacks and the option bits.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_fixture.h"
#include "frame/locate.h"

namespace {

// The run ends with exit code 2 and the message alone on row 12 of an otherwise blank screen.
const char kHint[] = " - run Setup to correct.";

// Each failure goes through ExpectSettingsFailure, which checks the exit code, the screen, the
// cursor row and the plain output of one run together.
class SystemFileTest : public FrameTest {
 protected:
  // The run ends with exit code 2 and the message alone on row 12 of an otherwise blank screen.
  void ExpectSettingsFailure(const std::string& message, const std::string& what) {
    EXPECT_EQ(Run(), 2) << what;
    EXPECT_EQ(ScreenLines(), std::vector<std::string>{"12: " + message + kHint}) << what;
    // The cursor ends on row 14, two rows below the message.
    EXPECT_EQ(ConWhereY(), 14) << what;
    // The plain output holds only the message and the hint, with no banner before it.
    EXPECT_EQ(host_.TakeOutput(), message + kHint + "\n") << what;
  }
};

TEST_F(SystemFileTest, DamagedFilesGiveTheirMessages) {
  // A fixed seed makes the noise the same on every run.
  std::mt19937 random(12345);
  std::string noise(SysFile::kSize, 0);
  for (char& c : noise) c = static_cast<char>(random());
  // Each altered image is resealed so that only the check under test can fail, not the integrity
  // check.
  SystemImage badRevision = Image();
  PutLe16(&badRevision[5], 0x0101);
  SealSystemFile(badRevision.data());
  SystemImage badFingerprint = Image();
  badFingerprint[1] = 'E';
  SealSystemFile(badFingerprint.data());
  const std::string valid = Bytes(Image());
  // Together the cases show the order of the checks. A file shorter than kSize fails as a read
  // error. The revision comes next, so random bytes fail there first. The fingerprint comes after
  // that, so a bad fingerprint with a good revision reports the fingerprint.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"0 bytes", "", "Read error in control file"},
      {"14,698 bytes", valid.substr(0, SysFile::kSize - 1), "Read error in control file"},
      {"random bytes", noise, "System file revision level mismatch"},
      {"revision 0x0101", Bytes(badRevision), "System file revision level mismatch"},
      {"fingerprint VELu", Bytes(badFingerprint), "Fingerprint missing or invalid"},
  };
  for (const auto& c : cases) {
    WriteSettings(c.bytes);
    ExpectSettingsFailure(c.message, c.what);
  }
}

TEST_F(SystemFileTest, OneChangedByteInEachRegion) {
  const std::string valid = Bytes(Image());
  const struct {
    size_t offset;
    const char* message;
  } cases[] = {
      {0, "Fingerprint missing or invalid"},      {4, "Fingerprint missing or invalid"},
      {5, "System file revision level mismatch"}, {6, "System file revision level mismatch"},
      {7, "System data integrity violation"},     {10, "System data integrity violation"},
      {11, "System data integrity violation"},    {9406, "System data integrity violation"},
      {9903, "System data integrity violation"},  {9974, "System data integrity violation"},
      {9976, "System data integrity violation"},  {10064, "System data integrity violation"},
      {14694, "System data integrity violation"}, {14695, "System data integrity violation"},
      {14698, "System data integrity violation"},
  };
  for (const auto& c : cases) {
    std::string bytes = valid;
    // XOR with 1 always changes the byte, and nothing is resealed. Bytes 0 to 4 fail the
    // fingerprint, 5 and 6 the revision, and any byte from 7 up to the last one, 14,698, fails the
    // integrity check.
    bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x01);
    WriteSettings(bytes);
    ExpectSettingsFailure(c.message, "byte " + std::to_string(c.offset));
  }
}

TEST_F(SystemFileTest, FilesThatCannotBeReadOrClosed) {
  ExpectSettingsFailure("Can't open control file", "no file");
  // A directory with the settings file's name cannot be opened as a file and gives the same
  // message as a missing file.
  dir_.MakeDir("Mg.Sys");
  ExpectSettingsFailure("Can't open control file", "a directory named Mg.Sys");
  std::filesystem::remove(dir_ / "Mg.Sys");
  WriteSettings(Bytes(Image()));
  // Each fault is armed on the settings file before one run. A failing open, a failing read, a
  // short read and a failing close give three messages, with the short read counted as a read
  // error.
  host_.Arm(Fault::Open, 1, false, 5, "mg.sys");
  ExpectSettingsFailure("Can't open control file", "open fails");
  host_.Arm(Fault::Read, 1, false, 30, "mg.sys");
  ExpectSettingsFailure("Read error in control file", "read fails");
  host_.Arm(Fault::ReadShort, 1, false, 0, "mg.sys");
  ExpectSettingsFailure("Read error in control file", "short read");
  host_.Arm(Fault::Close, 1, false, 6, "mg.sys");
  ExpectSettingsFailure("Error closing control file", "close fails");
}

TEST_F(SystemFileTest, ValidFileGivesItsFields) {
  SystemFields f;
  f.nodelistDir = "/srv/fido/nodelist";
  f.firstDir = "/srv/fido";
  f.ownAddress = NetAddress{2, 270, 17, 3};
  f.countryCode = 49;
  f.options = kOptionSnowCheck;
  // A file longer than 14,699 bytes is accepted; the rest is never read.
  WriteSettings(Bytes(Image(f)) + std::string(500, '\xee'));
  EXPECT_EQ(Run(), 255);
  // The directory comes back with a "/" appended.
  EXPECT_EQ(SystemConfig.NodelistDir, "/srv/fido/nodelist/");
  EXPECT_EQ(AddressText(SystemConfig.OwnAddress), "2:270/17.3");
  EXPECT_EQ(SystemConfig.CountryCode, 49);
  // The snow check and fast keyboard come from separate option bits, and only the snow bit is set
  // here.
  EXPECT_TRUE(SystemConfig.SnowCheck);
  EXPECT_FALSE(SystemConfig.FastKeyboard);
}

TEST_F(SystemFileTest, DirectoryFallbacks) {
  const struct {
    const char* nodelist;
    const char* first;
    const char* expected;
  } cases[] = {
      {"D:\\NL", "D:\\MAIL", "D:\\NL/"},  // a separator is added as "/"
      {"D:\\NL\\", "", "D:\\NL\\"},      {"", "D:\\MAIL", "D:\\MAIL/"}, {"", "", ""}, {"/srv/nl/", "/x", "/srv/nl/"},
  };
  // The nodelist directory is used when it is not empty, otherwise the first directory. A "/" is
  // appended unless the path already ends in "\" or "/". Two empty fields give an empty path with
  // no separator.
  for (const auto& c : cases) {
    SystemFields f;
    f.nodelistDir = c.nodelist;
    f.firstDir = c.first;
    WriteSettings(Bytes(Image(f)));
    EXPECT_EQ(Run(), 255) << c.nodelist;
    EXPECT_EQ(SystemConfig.NodelistDir, c.expected) << c.nodelist << " / " << c.first;
  }
  // A full 64-byte field without a closing zero: 64 characters, then the separator.
  SystemImage image = Image();
  // All 64 bytes filled leaves no closing zero, so the reader must stop at the field's end and
  // take exactly 64 characters.
  std::memset(&image[SysFile::kNodelistDir], 'n', 64);
  SealSystemFile(image.data());
  WriteSettings(Bytes(image));
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(SystemConfig.NodelistDir, std::string(64, 'n') + "/");
}

TEST_F(SystemFileTest, CurrentDirectoryWhenTheSystemDirectoryHasNone) {
  dir_.MakeDir("cfg");
  // MG names the system directory, which holds no settings file yet; SystemDir is stored with a
  // trailing "/".
  host_.SetEnvironment({"MG=" + (dir_ / "cfg")});
  SystemFields f;
  f.countryCode = 1;
  WriteSettings(Bytes(Image(f)));  // in the current directory only
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(SystemDir, dir_ / "cfg/");
  EXPECT_EQ(SystemConfig.CountryCode, 1);
  f.countryCode = 2;
  // Once the system directory has its own file, that file's country code 2 wins over the current
  // directory's 1.
  dir_.Write("cfg/MG.SYS", Bytes(Image(f)));  // the system directory's file comes first
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(SystemConfig.CountryCode, 2);
}

TEST_F(SystemFileTest, FastKeyRepeatUnlessPromptMarked) {
  SystemFields f;
  f.options = kOptionFastKeys;
  WriteSettings(Bytes(Image(f)));
  EXPECT_EQ(Run(), 255);
  EXPECT_TRUE(SystemConfig.FastKeyboard);
  // With this PROMPT value the fast keyboard is off even though its option bit is set.
  host_.SetEnvironment({"PROMPT=$m$p$g"});
  EXPECT_EQ(Run(), 255);
  EXPECT_FALSE(SystemConfig.FastKeyboard);
}

}  // namespace
