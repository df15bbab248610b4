// Work area: sizing, taking and dividing the one block of memory.
#include "memory/work_area.h"

#include <algorithm>
#include <optional>

#include "platform/fatal_sink.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

// Takes a block of `size` bytes, which becomes the work area's size.
ApiRet takeBlock(WorkArea& a, FatalSink& sink, std::uint32_t size) {
  a.size = size;
  void* base = nullptr;
  const ApiRet rc = sink.os.DosAllocMem(&base, size);
  if (rc == noError) {
    a.areaBase = static_cast<std::uint8_t*>(base);
    sink.holdBlock(base, size);
  }
  return rc;
}

std::uint32_t lineLength(const SortSettings& s) {
  return s.fixedLength != 0 ? s.fixedLength : s.averageLineLength;
}

// Takes a block of the minimum layout, or of the smallest fallback.
void allocateMinimumLayout(WorkArea& a, FatalSink& sink) {
  a.outputSize = outputBufferSize;
  a.indexCapacity = fewestSlots;
  a.inputMinimum = leastInputBuffer;
  ApiRet rc = takeBlock(a, sink, minimumLayoutSize);
  if (rc == noError) return;
  if (rc != errorNotEnoughMemory) fatalMessage(sink, Message::memoryError);
  a.outputSize = smallOutputBufferSize;
  rc = takeBlock(a, sink, smallestFallbackSize);
  if (rc == noError) return;
  if (rc == errorNotEnoughMemory) fatalMessage(sink, Message::notEnoughMemory);
  fatalMessage(sink, Message::memoryError);
}

// Divides the taken block into the output buffer, the index and the input
// buffer.
void layOutWorkArea(WorkArea& a, FatalSink& sink) {
  a.areaEnd = a.areaBase + a.size;
  a.indexStart = a.areaBase + a.outputSize;
  const std::uint64_t inputOffset =
      static_cast<std::uint64_t>(a.outputSize) + std::uint64_t{bytesPerSlot} * a.indexCapacity;
  if (inputOffset > a.size || a.size - inputOffset < a.inputMinimum) {
    fatalMessage(sink, Message::internalMemoryError);
  }
  a.inputStart = a.areaBase + inputOffset;
  a.inputSize = static_cast<std::uint32_t>(a.size - inputOffset);
}

// Standard input that is not a regular file (a pipe, a FIFO, a socket, a
// device) has no size to go by. It is sized as a file of 64 MiB would be:
// large enough that a long pipe merges in few passes, small enough that a
// short one costs no time in taking the memory.
constexpr std::uint64_t unsizedInputBytes = 0x4000000;

// The automatic size, from the size of a file on standard input.
std::uint32_t autoWorkAreaSize(const SortSettings& s, const SystemValues& system, FatalSink& sink) {
  const std::optional<std::uint64_t> bytesLeft = inputFileBytesLeft(sink);
  const std::uint64_t fileSize = bytesLeft ? *bytesLeft : unsizedInputBytes;
  // A quarter of the physical memory, kept within 32 bits.
  const std::uint64_t cap =
      std::min<std::uint64_t>(system.totalPhysicalMemory() / 4, 0xFFFFFFFFull);
  const std::uint64_t length = lineLength(s);
  std::uint64_t lines = fileSize / length + 1;
  if (s.fixedLength == 0) lines += lines / 4;
  const std::uint64_t slots = std::clamp<std::uint64_t>(lines, fewestSlots, mostSlots);
  const std::uint64_t counted = std::min<std::uint64_t>(lines, mostSlots);
  const std::uint64_t input = std::max<std::uint64_t>(counted * length, leastInputBuffer);
  std::uint64_t size = input + bytesPerSlot * slots + outputBufferSize;
  size = std::min(size, cap);
  const std::uint64_t page = std::max<std::uint32_t>(system.pageSize(), 1);
  size = (size + page - 1) / page * page;
  // Rounding a cap near 4 GiB up to a page must not wrap.
  if (size > 0xFFFFFFFFull) size = 0xFFFFFFFFull / page * page;
  // A file whose cap leaves less than the minimum layout stops with the
  // layout's error; input without a size never asks for less than the
  // minimum it always had.
  if (!bytesLeft) size = std::max<std::uint64_t>(size, minimumLayoutSize);
  return static_cast<std::uint32_t>(size);
}

// The number of index slots for the settled size.
void computeIndexCapacity(WorkArea& a, const SortSettings& settings, FatalSink& sink) {
  const std::int64_t length = lineLength(settings);
  const std::int64_t share = static_cast<std::int64_t>(a.size) - outputBufferSize;
  std::int64_t capacity =
      std::clamp<std::int64_t>(share / (length + bytesPerSlot), fewestSlots, mostSlots);
  const std::int64_t input = share - bytesPerSlot * capacity;
  if (input < leastInputBuffer) {
    capacity -= (leastInputBuffer - input + bytesPerSlot - 1) / bytesPerSlot;
    if (capacity < fewestSlots) fatalMessage(sink, Message::internalMemoryError);
    a.inputMinimum = leastInputBuffer;
  } else {
    a.inputMinimum = static_cast<std::uint32_t>(input);
  }
  a.indexCapacity = static_cast<std::uint32_t>(capacity);
  a.outputSize = outputBufferSize;
}

}  // namespace

void setUpWorkArea(WorkArea& a, const SortSettings& s, const SystemValues& system,
                   FatalSink& sink) {
  std::uint32_t size = s.workAreaSize;
  if (size == 0) {
    size = autoWorkAreaSize(s, system, sink);
  } else if (size <= minimumLayoutSize) {
    allocateMinimumLayout(a, sink);
    layOutWorkArea(a, sink);
    return;
  }
  const ApiRet rc = takeBlock(a, sink, size);
  if (rc == errorNotEnoughMemory) {
    allocateMinimumLayout(a, sink);
  } else if (rc != noError) {
    fatalMessage(sink, Message::memoryError);
  } else {
    computeIndexCapacity(a, s, sink);
  }
  layOutWorkArea(a, sink);
}

}  // namespace mirvo
