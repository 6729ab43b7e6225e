// Writes the benchmark sample text to a file, repeated a number of times, so that programs
// timed as whole processes can read it.
//   woxel_sample_text FILE BYTES [COPIES]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "sample_text.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: woxel_sample_text FILE BYTES [COPIES]\n";
    return 2;
  }
  const std::string text = woxel_bench::sample_text(std::strtoull(argv[2], nullptr, 10));
  const unsigned long copies = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  for (unsigned long i = 0; i < copies && out; ++i) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  out.close();
  if (!out) {
    std::cerr << "woxel_sample_text: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
