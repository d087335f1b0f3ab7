/*
 * Applies a nodediff to a nodelist held in memory, and checks the CRC a list's first line states.
 * SplitLines turns both texts into line views, and ApplyNodediff builds the new list's lines from
 * those views by the diff's A, C and D commands. JoinListLines then turns them into one text with
 * CR LF line ends and the end mark. Views returned by SplitLines point into the caller's text,
 * which must stay alive while they are used.
 */
#include "nlupdate/nodediff.h"

#include <array>

#include "text/crc16.h"

namespace nlupdate {

std::vector<std::string_view> SplitLines(std::string_view text) {
  // Everything from the first end mark on is dropped before splitting.
  const size_t end = text.find(kEndMark);
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // CR, LF and CR LF each end one line. A text ending in a line break gives no empty last line,
    // but empty lines inside it are kept.
    if (c != '\r' && c != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a break is still kept.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string JoinListLines(const std::vector<std::string_view>& lines) {
  // One byte is counted for the end mark and two per line for CR LF, so the output is reserved
  // once.
  size_t size = 1;
  for (std::string_view l : lines) size += l.size() + 2;
  std::string out;
  out.reserve(size);
  for (std::string_view l : lines) {
    out.append(l);
    out.append("\r\n");
  }
  out.push_back(kEndMark);
  return out;
}

uint16_t NodelistCrc(const uint8_t* bytes, size_t count, uint16_t crc) { return Crc16Update(bytes, count, crc); }

CrcCheck CheckListCrc(std::string_view listText) {
  CrcCheck check;
  const size_t mark = listText.find(kEndMark);
  if (mark != std::string_view::npos) listText = listText.substr(0, mark);
  // The first line ends at its first CR or LF. The CRC covers the bytes after that break, with a
  // CR LF consumed whole, up to the end mark, so the header itself lies outside it.
  const size_t lineEnd = listText.find_first_of("\r\n");
  std::string_view first = listText.substr(0, lineEnd);
  size_t bodyStart = listText.size();
  if (lineEnd != std::string_view::npos) {
    bodyStart = lineEnd + 1;
    if (listText[lineEnd] == '\r' && bodyStart < listText.size() && listText[bodyStart] == '\n') ++bodyStart;
  }
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
  size_t digits = 0;
  // Trailing digits are counted up to six, and only exactly five count as a stated CRC: "... :
  // 01234" states 1234, and a six-digit tail states none.
  while (digits < first.size() && digits < 6 && first[first.size() - 1 - digits] >= '0' &&
         first[first.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 5) {
    check.stated = true;
    for (size_t i = first.size() - 5; i < first.size(); ++i)
      check.statedValue = check.statedValue * 10 + static_cast<uint32_t>(first[i] - '0');
  }
  check.computed =
      NodelistCrc(reinterpret_cast<const uint8_t*>(listText.data()) + bodyStart, listText.size() - bodyStart);
  return check;
}

std::string CrcText(uint32_t value) {
  std::string digits = std::to_string(value);
  // Pads to five digits: 42 gives "00042".
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

namespace {

// A command line: an upper-case A, C or D, optional blanks, 1 to 9 digits, optional blanks.
bool ParseCommand(std::string_view line, char* letter, size_t* count) {
  if (line.empty() || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return false;
  *letter = line[0];
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t n = 0, digits = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    // More than nine digits are refused, keeping the count at most 999999999.
    if (++digits > 9) return false;
    n = n * 10 + static_cast<size_t>(line[i] - '0');
    ++i;
  }
  if (digits == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // Nothing but blanks may follow the digits: "A3" and "D 12 " pass, while "a3", "C" and "C 2x"
  // fail.
  if (i != line.size()) return false;
  *count = n;
  return true;
}

}  // namespace

DiffResult ApplyNodediff(std::string_view oldList, std::string_view nodediff) {
  DiffResult result;
  const std::vector<std::string_view> old = SplitLines(oldList);
  const std::vector<std::string_view> diff = SplitLines(nodediff);
  if (diff.empty()) {
    result.error = DiffError::kEmptyDiff;
    return result;
  }
  // The diff's first line must equal the old list's first line exactly; only then are commands
  // read.
  if (old.empty() || diff[0] != old[0]) {
    result.error = DiffError::kFirstLineDiffers;
    result.diffLine = 1;
    return result;
  }
  std::vector<std::string_view> out;
  out.reserve(old.size() + diff.size());
  size_t oldAt = 0;
  for (size_t i = 1; i < diff.size();) {
    const size_t commandLine = i;
    char letter = 0;
    size_t n = 0;
    auto fail = [&](DiffError e) {
      result.error = e;
      // diffLine counts from 1, as an editor does.
      result.diffLine = commandLine + 1;
      result.command = std::string(diff[commandLine].substr(0, 40));
      return result;
    };
    if (!ParseCommand(diff[i], &letter, &n)) return fail(DiffError::kBadCommand);
    ++i;
    if (letter == 'A') {
      // Written as n > size − i, so the bound cannot overflow. A n copies the next n diff lines
      // into the new list.
      if (n > diff.size() - i) return fail(DiffError::kBeyondDiffEnd);
      out.insert(out.end(), diff.begin() + static_cast<std::ptrdiff_t>(i),
                 diff.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else {
      // C n copies the next n old lines and D n skips them; both advance oldAt.
      if (n > old.size() - oldAt) return fail(DiffError::kBeyondListEnd);
      if (letter == 'C')
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(oldAt),
                   old.begin() + static_cast<std::ptrdiff_t>(oldAt + n));
      oldAt += n;
    }
  }
  // out holds views into both inputs, which live through this call; the join copies them into the
  // returned text.
  result.newList = JoinListLines(out);
  return result;
}

std::string DiffErrorText(const DiffResult& r) {
  // The line-and-command suffix is added only to the three command errors.
  const std::string at = " (line " + std::to_string(r.diffLine) + ": " + r.command + ")";
  switch (r.error) {
    case DiffError::kNone:
      return "applied";
    case DiffError::kEmptyDiff:
      return "the nodediff is empty";
    case DiffError::kFirstLineDiffers:
      return "its first line differs from the old list's first line";
    case DiffError::kBadCommand:
      return "not a nodediff command" + at;
    case DiffError::kBeyondListEnd:
      return "command beyond the end of the old list" + at;
    case DiffError::kBeyondDiffEnd:
      return "command beyond the end of the nodediff" + at;
  }
  return "unknown error";
}

}  // namespace nlupdate
