// The collating table: one weight per byte value for key comparison.
//
// It starts with the built-in content (a to z weigh as A to Z, accented
// letters of code page 437 as their base letter, a few currency and
// punctuation symbols as their ASCII kin), and is replaced at most once: by
// the first 256 bytes of a table file (/O name), or by the system's table for
// a country and code page (the default, /C).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "collate/character_weights.h"
#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"

namespace mirvo {

using CollatingTable = std::array<std::uint8_t, 256>;

consteval CollatingTable makeBuiltInTable() {
  CollatingTable table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b)
    table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b - 32);
  struct Fold {
    std::uint8_t weight;
    std::array<std::uint8_t, 9> bytes;
    int count;
  };
  constexpr std::array<Fold, 13> folds{{
      {'A', {131, 132, 133, 134, 142, 143, 145, 146, 160}, 9},
      {'C', {128, 135}, 2},
      {'E', {130, 136, 137, 138, 144}, 5},
      {'I', {139, 140, 141, 161}, 4},
      {'N', {164, 165}, 2},
      {'O', {147, 148, 149, 153, 162}, 5},
      {'S', {225}, 1},
      {'U', {129, 150, 151, 154, 163}, 5},
      {'Y', {152}, 1},
      {'$', {155, 156, 157, 158, 159}, 5},
      {'!', {173}, 1},
      {'"', {174, 175}, 2},
      {'?', {168}, 1},
  }};
  for (const Fold& fold : folds)
    for (int i = 0; i < fold.count; ++i)
      table[fold.bytes[static_cast<std::size_t>(i)]] = fold.weight;
  return table;
}

inline constexpr CollatingTable builtInTable = makeBuiltInTable();

// Fills the table from the file named by /O, looked for as typed and then
// in the program's directory, whose name it builds in `programDirTableName`
// (a buffer of the start-up's block); does nothing without a name.
void loadTableFile(CollatingTable& table, const SortSettings& settings, const Startup& startup,
                   char* programDirTableName, FatalSink& sink);
// Fills the table from the system for the country and code page in force,
// and for a UTF-8 code page the character weights; does nothing unless the
// system table is selected.
void loadSystemTable(CollatingTable& table, std::optional<CharacterWeights>& characterWeights,
                     const SortSettings& settings, FatalSink& sink);

}  // namespace mirvo
