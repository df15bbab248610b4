// Loading the collating table from a table file or from the system.
#include "collate/collating_table.h"

#include <cstring>

#include "driver/context.h"
#include "platform/fatal_sink.h"

namespace mirvo {

namespace {

// The program's directory (up to its last '/') followed by the name as typed.
void makeProgramDirTableName(Context& ctx) {
  const Startup& s = ctx.startup;
  const std::uint32_t pathLength = s.systemValues.maximumPathLength();
  const char* lastSlash = std::strrchr(s.programName, '/');
  const std::size_t prefix =
      lastSlash == nullptr ? 0 : static_cast<std::size_t>(lastSlash - s.programName) + 1;
  const std::size_t name = std::strlen(s.tableFileName);
  // A name that does not fit stays empty, and opening it fails.
  if (prefix + name + 1 > pathLength) {
    s.programDirTableName[0] = 0;
    return;
  }
  std::memcpy(s.programDirTableName, s.programName, prefix);
  std::memcpy(s.programDirTableName + prefix, s.tableFileName, name + 1);
}

}  // namespace

void loadTableFile(Context& ctx) {
  const Startup& s = ctx.startup;
  if (s.tableFileName[0] == 0) return;
  makeProgramDirTableName(ctx);
  Handle handle = 0;
  if (ctx.sink.os.DosOpen(s.tableFileName, OpenUse::tableFile, &handle) != noError &&
      (s.programDirTableName[0] == 0 ||
       ctx.sink.os.DosOpen(s.programDirTableName, OpenUse::tableFile, &handle) != noError)) {
    fatalMessage(ctx.sink, Message::cannotOpenTable);
  }
  // A pipe or a terminal may hand the 256 bytes over in pieces; only the end
  // of the file before them is a short table.
  std::uint32_t have = 0;
  while (have < 256) {
    std::uint32_t got = 0;
    if (ctx.sink.os.DosRead(handle, ctx.collatingTable.data() + have, 256 - have, &got) !=
            noError ||
        got == 0) {
      fatalMessage(ctx.sink, Message::tableReadError);
    }
    have += got;
  }
  // The handle stays open for the rest of the run, keeping others from
  // writing the table while it is in use.
}

namespace {

// Making a table takes memory on this system; running out of it is not a
// country without a table.
void checkSystemTable(Context& ctx, ApiRet rc) {
  if (rc == errorNotEnoughMemory) fatalMessage(ctx.sink, Message::notEnoughMemory);
  if (rc != noError) fatalMessage(ctx.sink, Message::noCountryInfo);
}

}  // namespace

void loadSystemTable(Context& ctx) {
  if (ctx.settings.useSystemTable == 0) return;
  checkSystemTable(ctx, ctx.sink.os.DosQueryCollate(ctx.settings.country, ctx.settings.codePage,
                                                    ctx.collatingTable));
  CharacterCollation characters;
  checkSystemTable(ctx, ctx.sink.os.queryCharacterCollate(ctx.settings.country,
                                                          ctx.settings.codePage, characters));
  if (characters.utf8) ctx.characterWeights.emplace(characters);
}

}  // namespace mirvo
