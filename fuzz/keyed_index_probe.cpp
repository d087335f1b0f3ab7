/*
 * Decodes a fuzz input into key settings and an index file, writes the file, then drives the keyed
 * engine in two phases, catching any end of the run with RunCatchingEnd. The search phase opens
 * the file, runs pseudo-random finds, searches and steps plus a longer walk, and the file's bytes
 * are then compared with what was written. The update phase runs only when the search phase
 * returned and the open succeeded; it adds and deletes keys, then closes. One generator state,
 * seeded from input byte 2, feeds MakeKey and the update references, so each input replays the
 * same keys.
 */
#include "keyed_index_probe.h"

#include <string>

#include "dos/file.h"
#include "frame/run.h"
#include "keyed/engine.h"
#include "keyed/page_stack.h"
#include "tests/support/files.h"
#include "text/text_util.h"

namespace {

const char kProbeName[] = "PROBE.MGX";

// Keys made of a few letters, so that they land between and on the keys of the file.
CountedString MakeKey(uint32_t& state, int keyLength) {
  // A linear congruential step; the length is taken from bits 16 and up, modulo keyLength + 2, so
  // a key can be empty or one longer than the key length: with keyLength 4, lengths run 0 to 5.
  state = state * 1103515245u + 12345u;
  const int length = static_cast<int>((state >> 16) % static_cast<uint32_t>(keyLength + 2));
  CountedString key;
  for (int i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    // sizeof kChars - 1 leaves out the terminating NUL, so the pick is among the 11 listed
    // characters.
    static const char kChars[] = "0123ABCZ \x81\xFF";
    key += kChars[(state >> 16) % (sizeof kChars - 1)];
  }
  return key;
}

}  // namespace

std::vector<uint8_t> ProbeInput(const std::vector<uint8_t>& file, int keyLength, bool duplicates, uint8_t flags,
                                uint8_t seed) {
  std::vector<uint8_t> input;
  // Byte 0 holds keyLength - 1, which ProbeIndexBytes turns back with 1 + byte % kMaxKeyLen; bit 0
  // of the flags is overwritten by the duplicates choice.
  input.push_back(static_cast<uint8_t>(keyLength - 1));
  input.push_back(static_cast<uint8_t>((flags & ~1u) | (duplicates ? 1 : 0)));
  input.push_back(seed);
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

ProbeResult ProbeIndexBytes(const uint8_t* data, size_t size) {
  ProbeResult result;
  if (size < 3) return result;
  const int keyLength = 1 + data[0] % kMaxKeyLen;
  const bool duplicates = (data[1] & 1) != 0;
  const int pageSize = IndexPageSize(keyLength);
  std::vector<uint8_t> file(data + 3, data + size);
  if (data[1] & 2) {
    // Padding to one whole page makes the header bytes at offsets 0 to 15 exist before they are
    // written.
    if (file.size() < static_cast<size_t>(pageSize)) file.resize(static_cast<size_t>(pageSize), 0);
    PutLe16(&file[12], static_cast<uint16_t>(pageSize));
    if (data[1] & 4) {
      // Links are brought inside the file: the value at offset 8 becomes one below the number of
      // whole pages, and the head at offset 0 stays 0xFFFFFFFF or becomes 1 + head % (slots - 1);
      // with 5 pages and head 9 that is 2.
      const uint32_t slots = static_cast<uint32_t>(file.size() / static_cast<size_t>(pageSize));
      PutLe32(&file[8], GetLe32(&file[8]) % slots);
      const uint32_t head = GetLe32(&file[0]);
      PutLe32(&file[0], head == 0xFFFFFFFFu || slots < 2 ? 0xFFFFFFFFu : 1 + head % (slots - 1));
    }
  }
  test_support::WriteFile(kProbeName, file);

  ResetEngineState();
  DatabaseOpen = true;
  IndexFile f;
  // Starting from kNoHandle lets the end of the probe tell whether the open left a handle behind.
  f.data.handle = kNoHandle;
  bool opened = false;
  uint32_t state = data[2];
  result.searchEnd = RunCatchingEnd([&] {
    IndexOpen(f, kProbeName, static_cast<uint8_t>(keyLength), duplicates);
    // A failed open leaves opened false, so the update phase is skipped.
    if (!DbOk) return;
    opened = true;
    int32_t reference = 0;
    for (int i = 0; i < 8; ++i) {
      CountedString key = MakeKey(state, keyLength);
      KeyFind(f, reference, key);
      key = MakeKey(state, keyLength);
      KeySearch(f, reference, key);
      for (int n = 0; n < 20 && DbOk; ++n) KeyNext(f, reference, key);
    }
    // A whole walk, as far as it goes.
    f.level = 0;
    CountedString key;
    for (int n = 0; n < 5000; ++n) {
      KeyNext(f, reference, key);
      if (!DbOk) break;
    }
  });
  result.searchError = DbError;
  // Searches write nothing, and an end on the way writes nothing to the file either.
  result.unchanged = test_support::ReadFileBytes(kProbeName) == file;

  // Updates run only after a search phase that returned and an open that succeeded.
  if (result.searchEnd == -1 && opened) {
    result.updateEnd = RunCatchingEnd([&] {
      for (int i = 0; i < 60; ++i) {
        CountedString key = MakeKey(state, keyLength);
        int32_t reference = static_cast<int32_t>(state % 70000);
        // Every third step deletes (i = 2, 5, 8 ...), so 20 deletes and 40 adds.
        if (i % 3 == 2) {
          KeyDelete(f, reference, key);
        } else {
          KeyAdd(f, reference, key);
        }
      }
      int32_t reference = 0;
      CountedString key;
      for (int n = 0; n < 200; ++n) {
        KeyNext(f, reference, key);
        if (!DbOk) break;
      }
      IndexClose(f);
    });
    result.updateError = DbError;
  }
  // A run that ended left the file open and pages in the stack.
  if (f.data.handle != kNoHandle) FileClose(f.data.handle);
  // A clean engine state keeps one input from affecting the next.
  ResetEngineState();
  return result;
}
