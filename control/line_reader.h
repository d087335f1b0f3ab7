// The line reader of the operator's text files (the control file MGNODE.CTL and the PCP list Pcp.Dat).
//
// The file is read in large blocks; ReaderNextLine hands out only non-empty lines, with comments and the
// blanks around them removed, and counts lines so that a keyword can record where it stood:
//  - any run of carriage returns and line feeds ends a line, so empty lines vanish;
//  - LineNumber is 1 after opening and counts every line end once: a carriage return, or a line feed
//    that does not directly follow a carriage return (CR LF, CR-only and LF-only files alike give each
//    line its number in the file);
//  - a line keeps its first 255 characters, the rest of it is ignored; it is then cut at its first
//    comment character (";"), characters of value 32 or less are removed from its end (blanks, tabs, a
//    final end-of-file mark) and blanks from its start.
// The reader never changes the case of the text.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/file.h"
#include "text/counted_string.h"
#include "text/text_util.h"

constexpr uint16_t kTextBlockSize = 4096;  // the block size both text files ask for
constexpr int kNoReaderBuffer = -1;        // ReaderOpen: not even the smallest buffer could be had

struct LineReader {
  int handle = kNoHandle;
  uint16_t error = 0;    // 0, or the DOS error code of a failed open or read
  int32_t position = 1;  // 1-based index of the next character in the buffer
  uint16_t LineNumber = 0;
  CountedString line{CountedString::kMaxCapacity};  // the current line
  int32_t count = 0;                                // bytes the last read delivered; -1 after a failed read
  CharSet comment{";"};                             // characters that start a comment
  uint16_t blockSize = 0;                           // the size of the buffer actually obtained
  std::vector<uint8_t> buffer;
  bool afterCr = false;  // the last character passed was a carriage return (a following LF ends no line)
};

// Opens the file (a path of at most 255 characters) for reading with others allowed to read, obtains a
// buffer (the requested size, halved while memory is short, down to 256 bytes) and reads the first block.
// Returns 0, the DOS error code of a failed open or first read, or kNoReaderBuffer. On any failure
// nothing stays open or allocated.
int ReaderOpen(LineReader& reader, const CountedString& fileName, uint16_t requestedBlockSize);

// The next non-empty line (also left in reader.line); the empty text when the file ends first. After a
// failed read, the text collected so far.
CountedString ReaderNextLine(LineReader& reader);

// True after a failed read, or once the last (short) block is used up but for at most a final line end.
bool ReaderAtEnd(const LineReader& reader);

// Closes the file and releases the buffer; the DOS code of a failed close, else 0.
int ReaderClose(LineReader& reader);

// True when the word holds a digit: what makes a word of these files a number, a prefix or an area code.
inline bool HasDigit(const CountedString& word) {
  for (int i = 0; i < word.length(); ++i)
    if (word[i] >= '0' && word[i] <= '9') return true;
  return false;
}

// Closes a reader when it goes out of scope, however the scope is left (the run may end in between).
class ReaderGuard {
 public:
  explicit ReaderGuard(LineReader& reader) : reader_(reader) {}
  ~ReaderGuard() {
    if (reader_.handle != kNoHandle) ReaderClose(reader_);
  }
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;

 private:
  LineReader& reader_;
};
