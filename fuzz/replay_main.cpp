// Replays a fuzz target's corpus without libFuzzer.
//
// Built with the normal compiler around the targets' entry points (in one
// compile with them, each entry point named for its target by the list
// MIRVO_FUZZ_TARGETS, below), this program runs the entry point of the
// target named first on its command line over every file of the
// directories (or the files) named after it, so that the seeds and the
// regression inputs of each target are checked on every build, under the
// sanitizer build too. A failed check inside the target aborts, which
// fails the test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mirvo::test {
namespace {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// The targets, each by its name and its entry point.
struct ReplayTarget {
  const char* name;
  FuzzEntry entry;
};
#define MIRVO_FUZZ_TARGET(target) {#target, mirvoFuzz_##target},
const ReplayTarget replayTargets[] = {MIRVO_FUZZ_TARGETS};
#undef MIRVO_FUZZ_TARGET

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

int replay(int argc, char** argv) {
  FuzzEntry targetEntry = nullptr;
  for (const ReplayTarget& target : replayTargets) {
    if (argc > 1 && std::string(argv[1]) == target.name) targetEntry = target.entry;
  }
  if (targetEntry == nullptr) {
    std::fprintf(stderr, "usage: %s TARGET CORPUS...; no such target: %s\n", argv[0],
                 argc > 1 ? argv[1] : "");
    return 1;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path given = argv[i];
    if (std::filesystem::is_directory(given)) {
      for (const auto& entry : std::filesystem::directory_iterator(given)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(given)) {
      inputs.push_back(given);
    } else {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      return 1;
    }
  }
  // An empty corpus is a mistake in the test, not a pass.
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const std::filesystem::path& path : inputs) {
    std::fprintf(stderr, "replaying %s\n", path.filename().c_str());
    const std::vector<std::uint8_t> bytes = readFile(path);
    // Copied into a block of its own size, so that a read beyond the end
    // of the input is caught under the sanitizers.
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    targetEntry(exact.data(), exact.size());
  }
  std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  return 0;
}

}  // namespace
}  // namespace mirvo::test

int main(int argc, char** argv) { return mirvo::test::replay(argc, argv); }
