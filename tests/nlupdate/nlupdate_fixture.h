// Test helpers for nlupdate: the shared real lists, lists with a correct CRC made from lines, and ZIP
// archives made with the archive library.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nlupdate/nodediff.h"
#include "shared_data.h"
#include "tests/support/files.h"

namespace nlupdate_test {

inline const std::string kShared = MG_SHARED_DATA;

using test_support::ReadFile;

// A file of the shared real lists; the test is skipped when the shared data is not beside the clone
// (and fails under CI, which has it).
#define NL_SHARED(var, relative)    \
  MG_REQUIRE_SHARED_DATA(relative); \
  const std::string var = ::nlupdate_test::ReadFile(::nlupdate_test::kShared + "/" + (relative))

// LF line ends turned into CR LF (the LF-only copies of lists distributed with CR LF).
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The header's 5-digit CRC replaced by the one the text gives (for lists whose texts were edited).
inline std::string Resealed(const std::string& listText) {
  const nlupdate::CrcCheck check = nlupdate::CheckListCrc(listText);
  const size_t end = listText.find_first_of("\r\n");
  std::string out = listText;
  out.replace(end - 5, 5, nlupdate::CrcText(check.computed));
  return out;
}

// A list as distributed whose first line carries the right CRC: "<head> : nnnnn" and the body lines.
inline std::string SealedList(const std::string& head, const std::vector<std::string>& body) {
  std::vector<std::string_view> lines;
  const std::string first = head + " : 00000";
  lines.push_back(first);
  for (const std::string& l : body) lines.push_back(l);
  return Resealed(nlupdate::JoinListLines(lines));
}

// A ZIP archive in memory holding the members (name, bytes).
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<char> buffer(1024 + [&] {
    size_t n = 0;
    for (const auto& m : members) n += m.second.size() * 2 + 512;
    return n;
  }());
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.first.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(m.second.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, m.second.data(), m.second.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// A compressed file that is no archive (as gzip makes it): bytes in, .gz bytes out.
inline std::string MakeGzip(const std::string& bytes) {
  std::vector<char> buffer(bytes.size() * 2 + 1024);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_write_header(a, e);
  archive_write_data(a, bytes.data(), bytes.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// A small list of a day of a network with a right CRC; lists of different days differ.
inline std::string DayList(int day, int year, int nodes, const std::string& network = "Test") {
  std::vector<std::string> body = {";A", "Zone,1,Test_Zone,Somewhere,Jo_Coordinator,1-555-555-0000,9600,CM",
                                   "Host,100,Test_Net,Somewhere,Jo_Host,1-555-555-0100,9600,CM"};
  for (int n = 1; n <= nodes; ++n)
    body.push_back("," + std::to_string(n) + ",Node_" + std::to_string(n) + "_Of_Day_" + std::to_string(day) +
                   ",Somewhere,Jo_Sysop,1-555-555-" + std::to_string(1000 + n) + ",9600,XA");
  char head[160];
  std::snprintf(head, sizeof head, ";A %s Nodelist for Friday, January 1, %d -- Day number %03d", network.c_str(), year,
                day);
  return SealedList(head, body);
}

// A nodediff from one list to another: the old first line, then the old lines replaced by the new ones
// except the lines the two share at their ends (so that C, D and A all occur).
inline std::string MakeDiff(const std::string& from, const std::string& to) {
  const auto a = nlupdate::SplitLines(from);
  const auto b = nlupdate::SplitLines(to);
  size_t same = 0;
  while (same + 1 < a.size() && same + 1 < b.size() && a[a.size() - 1 - same] == b[b.size() - 1 - same]) ++same;
  std::string d = std::string(a[0]) + "\r\n";
  d += "D" + std::to_string(a.size() - same) + "\r\n";
  d += "A" + std::to_string(b.size() - same) + "\r\n";
  for (size_t i = 0; i + same < b.size(); ++i) d += std::string(b[i]) + "\r\n";
  if (same > 0) d += "C" + std::to_string(same) + "\r\n";
  return d;
}

}  // namespace nlupdate_test
