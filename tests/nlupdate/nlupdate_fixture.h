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

}  // namespace nlupdate_test
