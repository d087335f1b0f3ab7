/*
 * Checks each named nodelist in turn. The file is read in 64 KiB blocks and fed to a
 * NodelistCheck, and each problem that Finish returns is printed with its line number. Names and
 * problem texts pass through Printable first. A file that cannot be read is reported on err,
 * skipped, and sets the result to 2.
 */
#include "tools/nodelist_check_run.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "compile/nodelist_check.h"

namespace {

// Control bytes of a name or a field must not reach a terminal as such.
std::string Printable(std::string text) {
  // Bytes from 0x80 up are left as they are.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

int RunNodelistCheck(const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
  int result = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    NodelistCheck check;
    std::vector<char> block(1 << 16);
    bool readable = static_cast<bool>(in);
    while (readable) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const std::streamsize got = in.gcount();
      if (got > 0) check.Feed(reinterpret_cast<const uint8_t*>(block.data()), static_cast<size_t>(got));
      // eof is tested before the failure state, because a read that reaches the end of the file
      // also sets failbit.
      if (in.eof()) break;
      if (!in) readable = false;  // a read error (a directory, say)
    }
    // A file that failed to open also lands here; errno may be 0, hence the generic text.
    if (!readable) {
      const int code = errno;
      std::fprintf(err, "nodecomp: cannot read %s: %s\n", Printable(file).c_str(),
                   code != 0 ? std::strerror(code) : "read error");
      result = 2;
      continue;
    }
    for (const CheckProblem& p : check.Finish()) {
      std::fprintf(out, "%s:%u: error: %s\n", Printable(file).c_str(), static_cast<unsigned>(p.line),
                   Printable(p.text).c_str());
      // A found problem gives 1 only while no read failure has set 2, so 2 outranks 1.
      if (result == 0) result = 1;
    }
  }
  std::fflush(out);
  return result;
}
