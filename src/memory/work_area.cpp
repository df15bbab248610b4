// Work area: sizing, taking and dividing the one block of memory.
#include "memory/work_area.h"

#include <algorithm>
#include <optional>

#include "driver/context.h"
#include "platform/fatal_sink.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

ApiRet takeBlock(Context& ctx, std::uint32_t size) {
  void* base = nullptr;
  const ApiRet rc = ctx.sink.os.DosAllocMem(&base, size);
  if (rc == noError) {
    ctx.area.areaBase = static_cast<std::uint8_t*>(base);
    ctx.sink.holdBlock(base, size);
  }
  return rc;
}

std::uint32_t lineLength(const SortSettings& s) {
  return s.fixedLength != 0 ? s.fixedLength : s.averageLineLength;
}

// Takes a block of the minimum layout, or of the smallest fallback.
void allocateMinimumLayout(Context& ctx) {
  WorkArea& a = ctx.area;
  a.outputSize = outputBufferSize;
  a.indexCapacity = fewestSlots;
  a.inputMinimum = leastInputBuffer;
  ctx.settings.workAreaSize = minimumLayoutSize;
  ApiRet rc = takeBlock(ctx, minimumLayoutSize);
  if (rc == noError) return;
  if (rc != errorNotEnoughMemory) fatalMessage(ctx.sink, Message::memoryError);
  a.outputSize = smallOutputBufferSize;
  ctx.settings.workAreaSize = smallestFallbackSize;
  rc = takeBlock(ctx, smallestFallbackSize);
  if (rc == noError) return;
  if (rc == errorNotEnoughMemory) fatalMessage(ctx.sink, Message::notEnoughMemory);
  fatalMessage(ctx.sink, Message::memoryError);
}

// Divides the taken block into the output buffer, the index and the input
// buffer, and makes both stream buffers empty.
void layOutWorkArea(Context& ctx) {
  WorkArea& a = ctx.area;
  a.areaEnd = a.areaBase + ctx.settings.workAreaSize;
  initStreamBuffer(ctx.streams.outputBuffer, a.areaBase, a.outputSize);
  a.indexStart = a.areaBase + a.outputSize;
  const std::uint64_t inputOffset =
      static_cast<std::uint64_t>(a.outputSize) + std::uint64_t{bytesPerSlot} * a.indexCapacity;
  if (inputOffset > ctx.settings.workAreaSize ||
      ctx.settings.workAreaSize - inputOffset < a.inputMinimum) {
    fatalMessage(ctx.sink, Message::internalMemoryError);
  }
  initStreamBuffer(ctx.streams.inputBuffer, a.areaBase + inputOffset,
                   static_cast<std::uint32_t>(ctx.settings.workAreaSize - inputOffset));
}

// The automatic size, from the size of a file on standard input.
void autoWorkAreaSize(Context& ctx) {
  SortSettings& s = ctx.settings;
  s.workAreaSize = minimumLayoutSize;
  const std::optional<std::uint64_t> bytesLeft = inputFileBytesLeft(ctx);
  if (!bytesLeft) return;
  const std::uint64_t fileSize = *bytesLeft;
  // A quarter of the physical memory, kept within 32 bits.
  const std::uint64_t cap =
      std::min<std::uint64_t>(ctx.startup.systemValues.totalPhysicalMemory() / 4, 0xFFFFFFFFull);
  const std::uint64_t length = lineLength(s);
  std::uint64_t lines = fileSize / length + 1;
  if (s.fixedLength == 0) lines += lines / 4;
  const std::uint64_t slots = std::clamp<std::uint64_t>(lines, fewestSlots, mostSlots);
  const std::uint64_t counted = std::min<std::uint64_t>(lines, mostSlots);
  const std::uint64_t input = std::max<std::uint64_t>(counted * length, leastInputBuffer);
  std::uint64_t size = input + bytesPerSlot * slots + outputBufferSize;
  size = std::min(size, cap);
  const std::uint64_t page = std::max<std::uint32_t>(ctx.startup.systemValues.pageSize(), 1);
  size = (size + page - 1) / page * page;
  // Rounding a cap near 4 GiB up to a page must not wrap.
  if (size > 0xFFFFFFFFull) size = 0xFFFFFFFFull / page * page;
  s.workAreaSize = static_cast<std::uint32_t>(size);
}

// The number of index slots for the settled size.
void computeIndexCapacity(Context& ctx) {
  WorkArea& a = ctx.area;
  const std::int64_t length = lineLength(ctx.settings);
  const std::int64_t share =
      static_cast<std::int64_t>(ctx.settings.workAreaSize) - outputBufferSize;
  std::int64_t capacity =
      std::clamp<std::int64_t>(share / (length + bytesPerSlot), fewestSlots, mostSlots);
  const std::int64_t input = share - bytesPerSlot * capacity;
  if (input < leastInputBuffer) {
    capacity -= (leastInputBuffer - input + bytesPerSlot - 1) / bytesPerSlot;
    if (capacity < fewestSlots) fatalMessage(ctx.sink, Message::internalMemoryError);
    a.inputMinimum = leastInputBuffer;
  } else {
    a.inputMinimum = static_cast<std::uint32_t>(input);
  }
  a.indexCapacity = static_cast<std::uint32_t>(capacity);
  a.outputSize = outputBufferSize;
}

}  // namespace

void setUpWorkArea(Context& ctx) {
  SortSettings& s = ctx.settings;
  if (s.workAreaSize == 0) {
    autoWorkAreaSize(ctx);
  } else if (s.workAreaSize <= minimumLayoutSize) {
    allocateMinimumLayout(ctx);
    layOutWorkArea(ctx);
    return;
  }
  const ApiRet rc = takeBlock(ctx, s.workAreaSize);
  if (rc == errorNotEnoughMemory) {
    allocateMinimumLayout(ctx);
  } else if (rc != noError) {
    fatalMessage(ctx.sink, Message::memoryError);
  } else {
    computeIndexCapacity(ctx);
  }
  layOutWorkArea(ctx);
}

}  // namespace mirvo
