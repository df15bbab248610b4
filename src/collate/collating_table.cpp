// Loading the collating table from a table file or from the system.
#include "collate/collating_table.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "collate/system_table.h"
#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"
#include "shared/cut_text.h"
#include "shared/decimal.h"
#include "shared/messages.h"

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

// What was asked for: the country and the code page, and for a 0 the
// locale or the character set that it stood for.
std::string_view askedFor(const SortSettings& settings, const CollateLocale& locale,
                          std::span<char> buffer) {
  const CollationGapTexts& words = collationGapTexts;
  CutText text(buffer);
  text.put(words.country);
  text.put(DecimalText(settings.country).view());
  if (settings.country == 0) {
    if (locale.name == nullptr) {
      text.put(words.noLocale);
    } else {
      text.put(words.theLocale);
      text.put(locale.name);
      text.put(words.close);
    }
  }
  text.put(words.codePage);
  text.put(DecimalText(settings.codePage).view());
  if (settings.codePage == 0) {
    text.put(words.theCharset);
    text.put(locale.charset.data());
    text.put(words.close);
  }
  return text.view();
}

static_assert(collationGapTexts.dataFile.size() ==
              static_cast<std::size_t>(TableSearch::DataFile::lacksPair) + 1);

// What each source lacked, in the order they were tried.
std::string_view whatWasMissing(Platform& os, const TableSearch& search, bool currentCountry,
                                std::span<char> buffer) {
  const CollationGapTexts& words = collationGapTexts;
  CutText text(buffer);
  switch (search.stored) {
    case TableSearch::Stored::searched:
      text.put(words.notBuiltIn);
      text.put(words.separator);
      text.put(words.dataFile[static_cast<std::size_t>(search.dataFile)]);
      break;
    case TableSearch::Stored::unknownLocale:
      text.put(words.unknownLocale);
      break;
    case TableSearch::Stored::unknownCharset:
      text.put(words.unknownCharset);
      break;
  }
  text.put(words.separator);
  if (search.moduleAnswerRefused) {
    text.put(words.answerRefused);
  } else if (search.module == errorFileNotFound) {
    text.put(words.noModule);
  } else if (search.module == errorModuleUnusable) {
    text.put(words.moduleUnusable);
    text.put(os.errorText(search.module));
  } else if (search.module == errorUnknownCountry) {
    text.put(currentCountry ? words.unknownLocaleCountry : words.unknownCountry);
  } else if (search.module == errorUnknownCodePage) {
    text.put(words.unknownCodePage);
  } else {
    text.put(words.noTable);
  }
  return text.view();
}

// Making a table takes memory on this system; running out of it is not a
// country without a table.
void checkSystemTable(FatalSink& sink, const SortSettings& settings, ApiRet rc,
                      const TableSearch& search) {
  if (rc == errorNotEnoughMemory) fatalMessage(sink, Message::notEnoughMemory);
  if (rc == noError) return;
  // The table is missing from every source; the line after the message
  // says what was asked for and what each source lacked.
  std::array<char, 512> asked;
  std::array<char, 1024> missing;
  fatalMessage(sink, Message::noCountryInfo,
               Culprit{About::collation, askedFor(settings, search.locale, asked),
                       whatWasMissing(sink.os, search, settings.country == 0, missing), noError});
}

}  // namespace

void loadSystemTable(CollatingTable& table, std::optional<CharacterWeights>& characterWeights,
                     const SortSettings& settings, FatalSink& sink) {
  if (!settings.useSystemTable) return;
  SystemCollation collation;
  TableSearch search;
  const ApiRet rc =
      findSystemTable(sink.os, settings.country, settings.codePage, collation, &search);
  checkSystemTable(sink, settings, rc, search);
  table = collation.table;
  if (collation.characters.utf8) characterWeights.emplace(collation.characters);
}

}  // namespace mirvo
