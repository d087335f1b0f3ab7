// Damaged internal databases through the rebuild, replayed through the fuzz target's entry function: the
// rebuild returns or ends with exit code 1, mgnode.mga in place stays as it was, and no own record is lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internal_database_probe.h"
#include "tests/support/files.h"
#include "text/text_util.h"

namespace {

// Bytes per database slot; the header takes the first slot, so records start at this offset.
constexpr size_t kRecord = 178;

// The error report the rebuild writes, added to failure messages to explain an unexpected end.
std::string ReadReport() { return test_support::ReadFile("TACCESS.ERR"); }

std::string Describe(const DatabaseProbeResult& r) {
  // An end of -1 means the rebuild returned; any other value is the exit code it ended with.
  return "end " + std::to_string(r.end) + " error " + std::to_string(r.error) + ":" + r.problem;
}

TEST(RebuildDamagedTest, ASoundDatabaseWithEveryChoiceOfPhoneLines) {
  const std::vector<uint8_t> sound = SoundDatabase();
  // Every phone-line choice from 0 to 31 is tried against the same sound database.
  for (int lines = 0; lines < 32; ++lines) {
    const std::vector<uint8_t> input = DatabaseProbeInput(sound, static_cast<uint8_t>(lines));
    const DatabaseProbeResult r = ProbeInternalDatabase(input.data(), input.size());
    EXPECT_EQ(r.end, -1) << "lines " << lines << " " << Describe(r);
    EXPECT_EQ(r.problem, "") << "lines " << lines;
  }
}

TEST(RebuildDamagedTest, DamageEndsWithAClearErrorAndKeepsWhatWasGood) {
  const std::vector<uint8_t> sound = SoundDatabase();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int end;
    uint16_t error;
  };
  std::vector<Case> cases;
  auto with = [&sound](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> f = sound;
    change(f);
    return f;
  };
  // The 16-bit field at offset 12 and the 32-bit free chain head at offset 0 are changed. Head
  // values 2 (a live record), 99 (past the end) and 0 (the header) all end with error 1007.
  cases.push_back({"another record size in the header", with([](auto& f) { PutLe16(&f[12], 49); }), 1, 1003});
  cases.push_back({"the free chain leads to a live record", with([](auto& f) { PutLe32(&f[0], 2); }), 1, 1007});
  cases.push_back({"the free chain leads beyond the end", with([](auto& f) { PutLe32(&f[0], 99); }), 1, 1007});
  cases.push_back({"the free chain leads to the header", with([](auto& f) { PutLe32(&f[0], 0); }), 1, 1007});
  // A partial slot at the end is tolerated: the rebuild returns.
  cases.push_back({"a trailing partial slot", with([](auto& f) { f.resize(f.size() + 100, 0x41); }), -1, 0});
  cases.push_back({"shorter than a header", {1, 2, 3}, 1, 0});
  cases.push_back({"an empty file", {}, 1, 0});
  cases.push_back({"text lengths beyond their fields", with([](auto& f) {
                     // From the first record slot on, bytes 24, 137 and 174 of every slot are set
                     // to 255. The rebuild must still return.
                     for (size_t at = kRecord; at < f.size(); at += kRecord)
                       f[at + 24] = f[at + 137] = f[at + 174] = 255;
                   }),
                   -1, 0});
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = DatabaseProbeInput(c.file, 0x0F);
    const DatabaseProbeResult r = ProbeInternalDatabase(input.data(), input.size());
    EXPECT_EQ(r.end, c.end) << c.what << " " << Describe(r) << ReadReport();
    // The error code is compared only for cases that name one. Too-short and empty files must
    // merely end with exit code 1.
    if (c.end == 1 && c.error != 0) {
      EXPECT_EQ(r.error, c.error) << c.what;
    }
    EXPECT_EQ(r.problem, "") << c.what;
  }
}

TEST(RebuildDamagedTest, RandomDamage) {
  const std::vector<uint8_t> sound = SoundDatabase();
  // A fixed seed makes the 300 damaged inputs the same on every run.
  std::mt19937 random(20261214);
  for (int n = 0; n < 300; ++n) {
    std::vector<uint8_t> file = sound;
    const int flips = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < flips; ++i) file[random() % file.size()] = static_cast<uint8_t>(random());
    // Every seventh input is also cut to a random length, anywhere from empty to its full size.
    if (n % 7 == 0) file.resize(random() % (file.size() + 1));
    const std::vector<uint8_t> input = DatabaseProbeInput(file, static_cast<uint8_t>(random() % 32));
    const DatabaseProbeResult r = ProbeInternalDatabase(input.data(), input.size());
    // Random damage may return or end the run, so only the probe's own problem check applies.
    EXPECT_EQ(r.problem, "") << "input " << n << " " << Describe(r);
  }
}

}  // namespace
