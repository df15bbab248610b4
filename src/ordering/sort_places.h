// The batch sort's own record under character weights: for each line of a
// batch, by its sequence, where the weighing of its key stands and the
// first weights of the key, weighed once, as far as the sort has asked for
// them, and read again by every split and comparison that needs them.
//
// A line's record is one state word and up to `maxKeptWords` words of
// three 21-bit weights each, the first in the high bits (bit 63 stays 0),
// 0 for each weight past the key's end: so the numbers of two lines'
// words, compared in turn, order them as their weights do. How many words
// a line gets is settled per batch, from the room and the batch's lines.
//
// The room is a budget set once per run (from the work area's size, see
// `forWorkArea`); memory is taken at the first batch that needs it, once,
// and never filled beforehand: the sort writes each line's state before it
// reads it, and each word before it reads that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mirvo {

class SortPlaces {
 public:
  static constexpr std::uint32_t maxKeptWords = 7;
  static constexpr std::uint32_t weightsPerWord = 3;
  static constexpr std::uint32_t weightBits = 21;
  static constexpr std::uint64_t weightMask = (std::uint64_t{1} << weightBits) - 1;

  // No budget: room for whole records, taken as each batch needs it (for
  // sorts outside a run of the program, such as tests).
  SortPlaces() = default;
  // Room for `lines` lines in at most `budgetBytes` bytes; one state word
  // per line is taken even where the budget is smaller.
  SortPlaces(std::uint32_t lines, std::uint64_t budgetBytes)
      : plannedLines_(lines), budgetWords_(budgetBytes / 8) {}
  // The room of a run whose work area has `indexCapacity` slots and
  // `workAreaSize` bytes: the work area's size less its output buffer's,
  // which leaves the merge's kept weights room within the same size again.
  static SortPlaces forWorkArea(std::uint32_t indexCapacity, std::uint32_t workAreaSize) {
    const std::uint32_t outputBuffer = 65536;
    return {indexCapacity, workAreaSize > outputBuffer ? workAreaSize - outputBuffer : 0};
  }

  // Lays the records out for a batch whose sequences lie below `records`,
  // taking the memory where it is not yet taken.
  void startBatch(std::uint32_t records) {
    const std::size_t lines = records > plannedLines_ ? records : plannedLines_;
    std::size_t words = lines * recordWords;
    if (words > budgetWords_) words = budgetWords_;
    if (words < records) words = records;
    if (words > takenWords_) {
      // A line's record starts a cache line of its own where it fills one.
      words_ = std::make_unique_for_overwrite<std::uint64_t[]>(words + recordWords);
      const auto address = reinterpret_cast<std::uintptr_t>(words_.get());
      first_ = words_.get() + (recordBytes - address % recordBytes) % recordBytes / 8;
      takenWords_ = words;
    }
    const std::size_t perLine = takenWords_ / (records == 0 ? 1 : records);
    stride_ = static_cast<std::uint32_t>(perLine < recordWords ? perLine : recordWords);
  }
  // The memory taken so far.
  std::size_t takenBytes() const { return takenWords_ * 8; }
  // Words of weights that each line of the batch keeps, and their weights.
  std::uint32_t keptWords() const { return stride_ == 0 ? 0 : stride_ - 1; }
  std::uint32_t keptCount() const { return weightsPerWord * keptWords(); }

  // A line's state: `position`, the byte where its weighing's next step
  // starts, or where the step starts of which `taken` weights are taken;
  // and how many words of weights are weighed.
  struct State {
    std::uint32_t position;
    std::uint32_t taken;
    std::uint32_t filledWords;
  };
  State state(std::uint32_t sequence) const {
    const std::uint64_t s = first_[std::size_t{sequence} * stride_];
    return {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32) & 0xFFFFFF,
            static_cast<std::uint32_t>(s >> filledShift)};
  }
  void setState(std::uint32_t sequence, const State& s) {
    first_[std::size_t{sequence} * stride_] = std::uint64_t{s.position} |
                                              std::uint64_t{s.taken & 0xFFFFFF} << 32 |
                                              std::uint64_t{s.filledWords} << filledShift;
  }
  std::uint32_t filledWords(std::uint32_t sequence) const {
    return static_cast<std::uint32_t>(first_[std::size_t{sequence} * stride_] >> filledShift);
  }
  // The record of a line, its state word first: where `first` records of
  // `stride` words each stand, for readers that go over many lines.
  const std::uint64_t* records() const { return first_; }
  std::uint32_t stride() const { return stride_; }
  static constexpr std::uint32_t filledShift = 56;  // of the state word
  // The words of weights of a line.
  std::uint64_t* kept(std::uint32_t sequence) {
    return first_ + std::size_t{sequence} * stride_ + 1;
  }
  const std::uint64_t* kept(std::uint32_t sequence) const {
    return first_ + std::size_t{sequence} * stride_ + 1;
  }

 private:
  static constexpr std::uint32_t recordWords = maxKeptWords + 1;
  static constexpr std::uintptr_t recordBytes = std::uintptr_t{8} * recordWords;

  std::unique_ptr<std::uint64_t[]> words_;
  std::uint64_t* first_ = nullptr;  // the first record, in `words_`
  std::size_t takenWords_ = 0;
  std::uint32_t plannedLines_ = 0;  // 0: as many as a batch has
  std::size_t budgetWords_ = ~std::size_t{0};
  std::uint32_t stride_ = 0;  // words per line in this batch
};

}  // namespace mirvo
