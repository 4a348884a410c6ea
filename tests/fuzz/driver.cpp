// Runs a fuzz target without libFuzzer: every file of a seed corpus, then mutations of them for
// a few seconds from a fixed seed, so the test run is short and the same every time. A crash or
// a failed check aborts, which fails the test. The full libFuzzer build is described in the
// README.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [seconds]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream f(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  auto run = [](const std::string& s) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  for (const auto& s : corpus) run(s);

  std::mt19937_64 rng(0x5eed);
  static const char* const kTokens[] = {"data: ",   "\n",   "\r\n", "{",  "}",      "[",
                                        "]",        "\"",   "\\u",  ",",  ":",      "1e999",
                                        "\xF0\x9F", "\xC3", "null", "-0", "\\ud800"};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < end) {
    std::string s = corpus[rng() % corpus.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < edits; ++k) {
      const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 6) {
        case 0:
          if (!s.empty() && at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
          break;
        case 1:
          s.insert(at, 1, static_cast<char>(rng()));
          break;
        case 2:
          if (at < s.size()) s.erase(at, 1 + rng() % 4);
          break;
        case 3:
          s.insert(at, kTokens[rng() % std::size(kTokens)]);
          break;
        case 4: {
          const std::string& other = corpus[rng() % corpus.size()];
          if (!other.empty()) s.insert(at, other.substr(rng() % other.size(), 1 + rng() % 32));
          break;
        }
        default:
          if (!s.empty()) s = s.substr(0, at) + s.substr(0, at);  // repeats a prefix
          break;
      }
      if (s.size() > 64 * 1024) s.resize(64 * 1024);
    }
    run(s);
    ++runs;
  }
  std::printf("%llu inputs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}
