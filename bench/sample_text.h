// A deterministic sample text for the benchmarks: mostly ASCII prose, code-like lines and
// markdown headings, with a sprinkling of non-ASCII words, so every text-core pass has work to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace woxel_bench {

// Whole lines of text, about `bytes` long (about 80 bytes a line); the same seed gives the same
// text on every machine.
//  - Non-ASCII words include ones whose lowercase form is ASCII (the Kelvin sign in «300K»),
//    «Straße», Greek («Ωmega», «σοφία») and Cyrillic («привет»).
//  - The word «quixotic» is rare (a few dozen times in 20 MB); «of the» is common.
std::string sample_text(std::size_t bytes, std::uint64_t seed = 1);

}  // namespace woxel_bench
