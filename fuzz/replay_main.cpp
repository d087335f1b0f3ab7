// The ordinary test runs' replay of a fuzz target: its entry runs on a few small inputs (nothing, single
// bytes, a line of a nodelist, an address), in a work directory of its own that is removed afterwards.
// A target whose checks no longer fit the program ends here with an abort, long before a fuzzing
// session would run it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
  char work[] = "/tmp/mg-fuzz-replay-XXXXXX";
  if (mkdtemp(work) == nullptr) {
    std::perror("fuzz replay: work directory");
    return 1;
  }
  setenv("TMPDIR", work, 1);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  const std::vector<std::string> inputs = {
      "",
      std::string(1, '\0'),
      "\xff",
      "\x80Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n,17,Sunny,Town,Jo_Sysop,46-8-1,9600,CM\r\n",
      "\x40USE ZONE 2\r\nDIAL\r\n1- 1-\r\nEND\r\nPHONE 2:270/17 46-8-1\r\n; comment\r\n",
      "2:270/17",
      "\x10Jo Sysop",
  };
  for (const std::string& input : inputs)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  if (chdir("/") != 0) return 1;
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return 0;
}
