// Fuzz target: the text utilities that read outside text (nodelist and control-file fields, names).
#include <cstdint>
#include <string>

#include "text/counted_string.h"
#include "text/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CountedString text(std::string_view(reinterpret_cast<const char*>(data), size));
  int err = 0;
  ReadNumber(text, &err);
  if (err < 0 || err > text.length() + 1) __builtin_trap();
  ParseNumber(text);
  NetAddress address;
  ParseAddress(text, address, 2);
  int position = 0;
  for (int guard = 0; guard <= 256; ++guard) {
    const int before = position;
    if (NextWord(text, position).empty()) break;
    if (position <= before) __builtin_trap();  // every word moves on
  }
  CountedString name(text);
  MakeUserKey(name, CountedString(text.view().substr(0, 15)));
  if (name.length() != 24) __builtin_trap();
  CapitaliseWords(text);
  FileExtension(text);
  UpperText(text);
  return 0;
}
