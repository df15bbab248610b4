// Work items of a test run side by side: on as many threads as the test may
// run on, but no more than four, as the generator of the collation data
// builds its tables.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace mirvo::test {

// Calls `work(n)` once for each n below `count`, from several threads.
template <typename Work>
void sideBySide(std::size_t count, const Work& work) {
  cpu_set_t allowed;
  const int processors =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t n; (n = next++) < count;) work(n);
  };
  std::vector<std::thread> others;
  for (int t = 1; t < std::clamp(processors, 1, 4); ++t) others.emplace_back(run);
  run();
  for (std::thread& thread : others) thread.join();
}

}  // namespace mirvo::test
