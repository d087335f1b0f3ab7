// Writes seed inputs for fuzz_internal_database into a directory: a sound database with each choice of
// PHONE lines, and no database at all.
#include <fstream>
#include <iostream>
#include <string>

#include "internal_database_probe.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: internal_database_seeds DIRECTORY\n";
    return 64;
  }
  const std::vector<uint8_t> sound = SoundDatabase();
  for (int lines = 0; lines < 16; ++lines) {
    const std::vector<uint8_t> input = DatabaseProbeInput(sound, static_cast<uint8_t>(lines));
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(lines), std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  const std::vector<uint8_t> none = DatabaseProbeInput({}, 0x13);
  std::ofstream(std::string(argv[1]) + "/seed-none", std::ios::binary)
      .write(reinterpret_cast<const char*>(none.data()), static_cast<std::streamsize>(none.size()));
  return 0;
}
