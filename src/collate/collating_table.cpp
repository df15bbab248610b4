// Loading the collating table from a table file or from the system.
#include "collate/collating_table.h"

#include <cstring>

#include "collate/system_table.h"
#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"
#include "shared/decimal.h"

namespace mirvo {

namespace {

// The program's directory (up to its last '/') followed by the name as typed.
void makeProgramDirTableName(const Startup& s, const char* tableFileName,
                             char* programDirTableName) {
  const std::uint32_t pathLength = s.systemValues.maximumPathLength();
  const char* lastSlash = std::strrchr(s.programName, '/');
  const std::size_t prefix =
      lastSlash == nullptr ? 0 : static_cast<std::size_t>(lastSlash - s.programName) + 1;
  const std::size_t name = std::strlen(tableFileName);
  // A name that does not fit stays empty, and opening it fails.
  if (prefix + name + 1 > pathLength) {
    programDirTableName[0] = 0;
    return;
  }
  std::memcpy(programDirTableName, s.programName, prefix);
  std::memcpy(programDirTableName + prefix, tableFileName, name + 1);
}

}  // namespace

void loadTableFile(CollatingTable& table, const SortSettings& settings, const Startup& s,
                   char* programDirTableName, FatalSink& sink) {
  const char* const name = settings.tableFileName;
  if (name[0] == 0) return;
  makeProgramDirTableName(s, name, programDirTableName);
  Handle handle = 0;
  const char* opened = name;
  ApiRet rc = sink.os.DosOpen(name, OpenUse::tableFile, &handle);
  if (rc != noError && programDirTableName[0] != 0) {
    opened = programDirTableName;
    rc = sink.os.DosOpen(opened, OpenUse::tableFile, &handle);
  }
  if (rc != noError) {
    fatalMessage(sink, Message::cannotOpenTable, Culprit{About::tableFile, name, opened, rc});
  }
  sink.nameHandle(handle, opened);
  // A pipe or a terminal may hand the 256 bytes over in pieces; only the end
  // of the file before them is a short table.
  std::uint32_t have = 0;
  while (have < 256) {
    std::uint32_t got = 0;
    rc = sink.os.DosRead(handle, table.data() + have, 256 - have, &got);
    if (rc != noError || got == 0) {
      fatalMessage(sink, Message::tableReadError, sink.handleCulprit(handle, rc));
    }
    have += got;
  }
  // The handle stays open for the rest of the run with its shared lock, so
  // that a writer that locks the table first cannot lock it until the sort
  // is done.
}

namespace {

// Making a table takes memory on this system; running out of it is not a
// country without a table.
void checkSystemTable(FatalSink& sink, const SortSettings& settings, ApiRet rc) {
  if (rc == errorNotEnoughMemory) fatalMessage(sink, Message::notEnoughMemory);
  if (rc == noError) return;
  // 0 asks for the locale's own; the table is missing from every source.
  const DecimalText country(settings.country);
  const DecimalText codePage(settings.codePage);
  fatalMessage(sink, Message::noCountryInfo,
               Culprit{About::collation, country.view(), codePage.view(), noError});
}

}  // namespace

void loadSystemTable(CollatingTable& table, std::optional<CharacterWeights>& characterWeights,
                     const SortSettings& settings, FatalSink& sink) {
  if (!settings.useSystemTable) return;
  SystemCollation collation;
  checkSystemTable(sink, settings,
                   findSystemTable(sink.os, settings.country, settings.codePage, collation));
  table = collation.table;
  if (collation.characters.utf8) characterWeights.emplace(collation.characters);
}

}  // namespace mirvo
