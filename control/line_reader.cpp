#include "control/line_reader.h"

#include <algorithm>

#include "dos/file.h"
#include "dos/host.h"

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr int kMaxLine = 255;
// A buffer is taken only while this much memory would still be left beside it.
constexpr uint32_t kMemoryReserve = 4000;

// Reads the next block into the buffer, which is cleared first; the position returns to 1.
void ReadBlock(LineReader& r) {
  std::fill(r.buffer.begin(), r.buffer.end(), 0);
  r.count = FileRead(r.handle, r.buffer.data(), r.blockSize);
  if (r.count == -1) r.error = LastDosError;
  r.position = 1;
}

// Makes the character at the position available, reading further blocks as needed. False when the file
// has ended (the last, short block is used up) or a read has failed.
bool Available(LineReader& r) {
  while (r.position > r.count) {
    if (r.count < static_cast<int32_t>(r.blockSize)) return false;  // a short block, or -1
    ReadBlock(r);
  }
  return true;
}

uint8_t Current(const LineReader& r) { return r.buffer[static_cast<size_t>(r.position - 1)]; }

void Release(LineReader& r) {
  r.buffer.clear();
  r.buffer.shrink_to_fit();
  r.handle = kNoHandle;
}

}  // namespace

int ReaderOpen(LineReader& reader, const CountedString& fileName, uint16_t requestedBlockSize) {
  reader = LineReader{};
  uint16_t size = requestedBlockSize >= 128 ? requestedBlockSize : 256;
  while (reader.buffer.empty()) {
    if (CurrentHost().MemoryAvailable() > static_cast<uint32_t>(size) + kMemoryReserve) {
      reader.buffer.assign(size, 0);
    } else {
      size = static_cast<uint16_t>(size / 2);
      if (size <= 128) {
        reader = LineReader{};
        return kNoReaderBuffer;
      }
    }
  }
  reader.blockSize = size;

  char path[256];
  MakeAsciiz(fileName, path);
  reader.handle = FileOpen(path, kOpenReadDenyWrite);
  if (reader.handle == kNoHandle) {
    const int code = LastDosError;
    reader = LineReader{};
    return code;
  }
  ReadBlock(reader);
  if (reader.count == -1) {
    const int code = reader.error;
    FileClose(reader.handle);
    reader = LineReader{};
    return code;
  }
  reader.LineNumber = 1;
  return 0;
}

CountedString ReaderNextLine(LineReader& r) {
  for (;;) {
    // Line ends: each carriage return counts, and a line feed unless it completes a CR LF pair.
    while (Available(r)) {
      const uint8_t c = Current(r);
      if (c == kCr) {
        ++r.LineNumber;
        r.afterCr = true;
      } else if (c == kLf) {
        if (!r.afterCr) ++r.LineNumber;
        r.afterCr = false;
      } else {
        break;
      }
      ++r.position;
    }

    // The line's characters up to the next line end; beyond 255 they are passed over.
    r.line.Clear();
    while (Available(r)) {
      const uint8_t c = Current(r);
      if (c == kCr || c == kLf) break;
      if (r.line.length() < kMaxLine) r.line += static_cast<char>(c);
      r.afterCr = false;
      ++r.position;
    }

    for (int i = 0; i < r.line.length(); ++i) {
      if (r.comment.member[r.line[i]]) {
        r.line.Truncate(i);
        break;
      }
    }
    int end = r.line.length();
    while (end > 0 && r.line[end - 1] <= 32) --end;
    r.line.Truncate(end);
    int start = 0;
    while (start < r.line.length() && r.line[start] == ' ') ++start;
    r.line.Delete(0, start);

    if (!r.line.empty() || ReaderAtEnd(r)) return r.line;
  }
}

bool ReaderAtEnd(const LineReader& r) {
  if (r.count == -1) return true;
  return r.count < static_cast<int32_t>(r.blockSize) && r.position >= r.count;
}

int ReaderClose(LineReader& reader) {
  int code = 0;
  if (reader.handle != kNoHandle && FileClose(reader.handle) == -1) code = LastDosError;
  Release(reader);
  return code;
}
