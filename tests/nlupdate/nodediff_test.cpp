// The nodediff rules (A, C, D, the first-line check, line ends, the end mark) and the list CRC, on small
// lists and on the real lists and nodediffs of the shared data.
#include "nlupdate/nodediff.h"

#include <gtest/gtest.h>

#include "nlupdate_fixture.h"

namespace nlupdate_test {
namespace {

using nlupdate::ApplyNodediff;
using nlupdate::CheckListCrc;
using nlupdate::DiffError;
using nlupdate::DiffResult;

// One row of the table: an old list and a nodediff for ApplyNodediff, then either the error with
// the nodediff line it names, or, when the error is kNone, the exact new list expected.
struct DiffCase {
  const char* what;
  std::string oldList;
  std::string diff;
  DiffError error;
  size_t diffLine;       // of the failing command
  std::string expected;  // the new list when there is no error
};

TEST(NlupdateDiffTest, CommandsLineEndsAndErrors) {
  // Old list: header H1, three body lines, CR LF ends and the end mark.
  const std::string old = "H1\r\nl1\r\nl2\r\nl3\r\n\x1A";
  // Result of the "every command" nodediff: D1 A1 H2 swap the header, C1 keeps l1, D1 drops l2, A2
  // adds n1 and n2, C1 keeps l3. The LF-only, lone-CR and unterminated rows expect this same text,
  // so the output always gets CR LF ends and the end mark whatever the inputs use.
  const std::string full = "H2\r\nl1\r\nn1\r\nn2\r\nl3\r\n\x1A";
  const DiffCase cases[] = {
      {"every command", old, "H1\r\nD1\r\nA1\r\nH2\r\nC1\r\nD1\r\nA2\r\nn1\r\nn2\r\nC1\r\n", DiffError::kNone, 0, full},
      {"LF-only list and nodediff", "H1\nl1\nl2\nl3\n", "H1\nD1\nA1\nH2\nC1\nD1\nA2\nn1\nn2\nC1\n", DiffError::kNone, 0,
       full},
      {"lone CR line ends", "H1\rl1\rl2\rl3\r", "H1\rD1\rA1\rH2\rC1\rD1\rA2\rn1\rn2\rC1\r", DiffError::kNone, 0, full},
      {"no final line end in either", "H1\r\nl1\r\nl2\r\nl3",
       "H1\r\nD1\r\nA1\r\nH2\r\nC1\r\nD1\r\nA2\r\nn1\r\nn2\r\nC1", DiffError::kNone, 0, full},
      {"text after the end mark is no part of the list", old + "\r\nC9\r\n",
       "H1\r\nC4\r\n\x1A"
       "D9\r\n",
       DiffError::kNone, 0, old},
      {"blanks between letter and number", old, "H1\r\nD 1\r\nA 1 \r\nH2\r\nC\t3\r\n", DiffError::kNone, 0,
       "H2\r\nl1\r\nl2\r\nl3\r\n\x1A"},
      {"lines never reached are dropped", old, "H1\r\nC2\r\n", DiffError::kNone, 0, "H1\r\nl1\r\n\x1A"},
      {"an added line that looks like a command", old, "H1\r\nC4\r\nA1\r\nD9\r\n", DiffError::kNone, 0,
       "H1\r\nl1\r\nl2\r\nl3\r\nD9\r\n\x1A"},
      {"first line differs", old, "H0\r\nC4\r\n", DiffError::kFirstLineDiffers, 1, ""},
      {"first line differs by a trailing blank", old, "H1 \r\nC4\r\n", DiffError::kFirstLineDiffers, 1, ""},
      {"empty old list", "", "H1\r\nC1\r\n", DiffError::kFirstLineDiffers, 1, ""},
      {"empty nodediff", old, "\x1A", DiffError::kEmptyDiff, 0, ""},
      {"copy beyond the end", old, "H1\r\nC3\r\nC2\r\n", DiffError::kBeyondListEnd, 3, ""},
      {"delete beyond the end", old, "H1\r\nD5\r\n", DiffError::kBeyondListEnd, 2, ""},
      {"add beyond the end of the nodediff", old, "H1\r\nC4\r\nA3\r\nx\r\ny\r\n", DiffError::kBeyondDiffEnd, 3, ""},
      {"huge count", old, "H1\r\nC999999999\r\n", DiffError::kBeyondListEnd, 2, ""},
      {"unknown letter", old, "H1\r\nX1\r\n", DiffError::kBadCommand, 2, ""},
      {"lower-case letter", old, "H1\r\nc1\r\n", DiffError::kBadCommand, 2, ""},
      {"no number", old, "H1\r\nC\r\n", DiffError::kBadCommand, 2, ""},
      {"text after the number", old, "H1\r\nC1x\r\n", DiffError::kBadCommand, 2, ""},
      {"ten digits", old, "H1\r\nC0000000001\r\n", DiffError::kBadCommand, 2, ""},
      {"empty command line", old, "H1\r\nC1\r\n\r\nC1\r\n", DiffError::kBadCommand, 3, ""},
  };
  // SCOPED_TRACE tags each failure with the row's description, so one bad row does not hide the
  // others.
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DiffResult r = ApplyNodediff(c.oldList, c.diff);
    EXPECT_EQ(r.error, c.error) << nlupdate::DiffErrorText(r);
    // A success is judged by the whole new list; diffLine is compared only for failures, and a
    // failure must leave newList empty.
    if (c.error == DiffError::kNone) {
      EXPECT_EQ(r.newList, c.expected);
    } else {
      EXPECT_EQ(r.diffLine, c.diffLine);
      EXPECT_TRUE(r.newList.empty());
    }
  }
}

TEST(NlupdateDiffTest, ErrorTextsNameTheLine) {
  const DiffResult r = ApplyNodediff("H\r\na\r\n", "H\r\nC1\r\nC380\r\n");
  EXPECT_EQ(nlupdate::DiffErrorText(r), "command beyond the end of the old list (line 3: C380)");
}

TEST(NlupdateCrcTest, KnownAnswerAndFirstLineForms) {
  // Known-answer check of the CRC routine on the nine ASCII digits.
  EXPECT_EQ(nlupdate::NodelistCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
  const std::string body = "a\r\nb\r\n";
  // The CRC covers only the lines after the first, so this value is what CheckListCrc must compute
  // whatever header precedes the body.
  const uint16_t crc = nlupdate::NodelistCrc(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  // Each header form with whether a stated CRC is recognised and whether it matches; four- or
  // six-digit numbers and a missing number count as not stated, while blanks after the number or
  // none around the colon are accepted.
  struct {
    std::string first;
    bool stated;
    bool matches;
  } cases[] = {
      {";A List -- Day number 003 : " + nlupdate::CrcText(crc), true, true},
      {";A List : " + nlupdate::CrcText(crc) + "  \t", true, true},
      {";A List:" + nlupdate::CrcText(crc), true, true},
      {";A List : " + nlupdate::CrcText(crc ^ 1), true, false},
      {";A List : 99999", true, false},
      {";A List : 1234", false, false},
      {";A List : 123456", false, false},
      {";A List", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Computed must equal crc for every row, since the header line never enters the sum.
    const nlupdate::CrcCheck check = CheckListCrc(c.first + "\r\n" + body + "\x1A");
    EXPECT_EQ(check.stated, c.stated);
    EXPECT_EQ(check.Matches(), c.matches);
    EXPECT_EQ(check.computed, crc);
    // The end mark is no part of the text; without it the CRC is the same.
    EXPECT_EQ(CheckListCrc(c.first + "\r\n" + body).computed, crc);
  }
  // CrcText pads with leading zeros to five digits.
  EXPECT_EQ(nlupdate::CrcText(2616), "02616");
}

// The real lists whose first lines were left intact check; the Retro_X list never matched its header.
TEST(NlupdateCrcTest, RealListsWithIntactFirstLines) {
  // NL_SHARED skips the test when the shared data is absent.
  NL_SHARED(tqw226, "tqwnet/tqwnet.226");
  NL_SHARED(tqw233, "tqwnet/tqwnet.233");
  NL_SHARED(retrox, "retrox/retrox.070");
  EXPECT_TRUE(CheckListCrc(tqw226).Matches());
  EXPECT_EQ(CheckListCrc(tqw233).statedValue, 18117u);
  EXPECT_TRUE(CheckListCrc(tqw233).Matches());
  // The Retro_X header does state a CRC; it just never equals the computed one.
  EXPECT_TRUE(CheckListCrc(retrox).stated);
  EXPECT_FALSE(CheckListCrc(retrox).Matches());
}

TEST(NlupdateDiffTest, RealFidonetWeek) {
  NL_SHARED(old, "fidonet/nodelist.362");
  NL_SHARED(diff, "fidonet/nodediff.003");
  NL_SHARED(next, "fidonet/nodelist.003");
  const DiffResult r = ApplyNodediff(old, diff);
  // ASSERT ends the test here because every later check reads newList.
  ASSERT_TRUE(r.ok()) << nlupdate::DiffErrorText(r);
  // nodelist.003 is kept with LF line ends but was distributed with CR LF, ending in the end mark.
  EXPECT_EQ(r.newList, Crlf(next));
  // The header of the produced list states 2616, which CrcText writes as "02616".
  EXPECT_EQ(CheckListCrc(r.newList).statedValue, 2616u);
  // The nodediff of the week does not apply to the list it made.
  EXPECT_EQ(ApplyNodediff(r.newList, diff).error, DiffError::kFirstLineDiffers);
}

TEST(NlupdateDiffTest, RealTqwnetWeekAndOneChangedByte) {
  NL_SHARED(old, "tqwnet/tqwnet.226");
  NL_SHARED(diff, "tqwnet/tqwnet.d33");
  NL_SHARED(next, "tqwnet/tqwnet.233");
  const DiffResult r = ApplyNodediff(old, diff);
  ASSERT_TRUE(r.ok()) << nlupdate::DiffErrorText(r);
  // No Crlf here: the stored tqwnet list already has its distributed line ends and end mark.
  EXPECT_EQ(r.newList, next);
  EXPECT_TRUE(CheckListCrc(r.newList).Matches());

  std::string changed = diff;
  // One byte of an added line is changed; the commands stay intact.
  changed[changed.find("Pasadena")] = 'p';
  const DiffResult bad = ApplyNodediff(old, changed);
  // The damaged nodediff still applies cleanly, so only the CRC reveals the damage: a successful
  // apply is no proof of a correct list.
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(CheckListCrc(bad.newList).Matches());
}

}  // namespace
}  // namespace nlupdate_test
