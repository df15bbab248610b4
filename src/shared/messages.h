// Every message that MIRVO can write, as one table of its exact bytes.
//
// Each message is one line of code page 437 bytes, beginning with the
// program's name and a colon and ending in CR LF. Nothing else in the program
// spells a message; call sites name it by its enum value.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mirvo {

enum class Message : std::size_t {
  sysInfoFailed,
  memoryError,
  notEnoughMemory,
  extraCharacters,
  unknownOption,
  missingParameter,
  parameterOutOfRange,
  invalidNumber,
  versionTooOld,
  cannotOpenTable,
  tableReadError,
  noCountryInfo,
  infoBlocksFailed,
  handleTypeFailed,
  fileInfoFailed,
  internalMemoryError,
  fixedLengthMismatch,
  inputReadError,
  lineTooLong,
  writeError,
  cannotOpenTempWrite,
  cannotCloseTemp,
  cannotRenameTemp,
  cannotOpenTempRead,
  tempSeekError,
  tempReadError,
  tempInvalid,
  count,
};

// \x84 ä, \x94 ö, \x81 ü, \x9A Ü, \xE1 ß in code page 437.
inline constexpr std::array<std::string_view, static_cast<std::size_t>(Message::count)>
    messageTexts = {
        "MIRVO: DosQuerySysInfo-Aufruf mi\xE1lungen.\r\n",
        "MIRVO: Speicherverwaltungsfehler.\r\n",
        "MIRVO: Zu wenig Speicher.\r\n",
        "MIRVO: \x9A"
        "berz\x84hlige Zeichen in Kommandozeile.\r\n",
        "MIRVO: Unbekannte Option.\r\n",
        "MIRVO: Erforderlicher Parameter f\x81r Option fehlt.\r\n",
        "MIRVO: Parameter f\x81r Option nicht im zul\x84ssigen Bereich.\r\n",
        "MIRVO: Unzul\x84ssige Zahlenangabe.\r\n",
        "MIRVO: OS/2 Version 2.10 oder sp\x84ter erforderlich.\r\n",
        "MIRVO: Kann Konversionstabellendatei nicht \x94"
        "ffnen.\r\n",
        "MIRVO: Lesefehler in Konversionstabellendatei.\r\n",
        "MIRVO: Information f\x81r Land/Codeseite nicht verf\x81gbar.\r\n",
        "MIRVO: DosGetInfoBlocks-Aufruf mi\xE1lungen.\r\n",
        "MIRVO: DosQueryHType-Aufruf mi\xE1lungen.\r\n",
        "MIRVO: DosQueryFileInfo-Aufruf mi\xE1lungen.\r\n",
        "MIRVO: Interner Speicherverwaltungsfehler.\r\n",
        "MIRVO: Eingabedateil\x84nge nicht durch angegebene feste Zeilenl\x84nge teilbar.\r\n",
        "MIRVO: Lesefehler in Standard-Eingabe.\r\n",
        "MIRVO: Zeile zu lang.\r\n",
        "MIRVO: Schreibfehler.\r\n",
        "MIRVO: Kann Tempor\x84rdatei nicht \x94"
        "ffnen (Schreiben).\r\n",
        "MIRVO: Kann Tempor\x84rdatei nicht schlie\xE1"
        "en.\r\n",
        "MIRVO: Kann Tempor\x84rdatei nicht umbenennen.\r\n",
        "MIRVO: Kann Tempor\x84rdatei nicht \x94"
        "ffnen (Lesen).\r\n",
        "MIRVO: Positionierfehler in Tempor\x84rdatei.\r\n",
        "MIRVO: Lesefehler in Tempor\x84rdatei.\r\n",
        "MIRVO: Tempor\x84rdatei ung\x81ltig (intern?).\r\n",
};

// Every entry is there (an entry left out would be an empty text) and is
// one line of the program's form.
consteval bool everyMessageIsOneLine() {
  for (const std::string_view text : messageTexts) {
    if (!text.starts_with("MIRVO: ") || !text.ends_with("\r\n")) return false;
    if (text.find_first_of("\r\n") != text.size() - 2) return false;
  }
  return true;
}
static_assert(everyMessageIsOneLine());

constexpr std::string_view messageText(Message message) {
  return messageTexts[static_cast<std::size_t>(message)];
}

// ---- The line after a message ---------------------------------------------
//
// In a UTF-8 locale each message is followed by one line in English that
// names what it is about: the argument as typed, a file by its path and the
// system's words for the failure, standard input or output, or, where there
// is no such culprit, what the message means and what the user can do.

// What each message means, in English: the end of its line when no culprit
// or system error says more.
inline constexpr std::array<std::string_view, static_cast<std::size_t>(Message::count)>
    messageMeanings = {
        "the system's values (page size, memory, path length) could not be queried",
        "the system refused memory for a reason other than its lack",
        "not enough memory; give a smaller work area with /M, or raise the limit (ulimit -v)",
        "an option must begin with / or -; MIRVO reads standard input and takes no file names",
        "no such option; mirvo --help lists them",
        "the option needs a number here",
        "the number is outside the option's range; mirvo --help gives the ranges",
        "a number sign needs digits after it, and a radix (the number before it) must lie "
        "from 2 to 32",
        "the system reports a version older than 2.10",
        "the collating table file could not be opened",
        "the collating table file holds fewer than 256 bytes",
        "the system has no collating table for the country and code page asked for",
        "the process id for the names of the temporary files could not be obtained",
        "what kind of file standard input is could not be queried",
        "the size of the file on standard input could not be queried",
        "the work area is too small for its shares or for a merge pass; give more with /M",
        "its length is not a whole number of the records that /F gives",
        "reading failed",
        "a line of 65520 bytes or more without a line end; /U reads LF lines, /S other line ends",
        "writing failed",
        "the temporary file could not be created",
        "the temporary file could not be closed",
        "the temporary file could not be renamed",
        "the temporary file could not be opened for reading",
        "positioning in the temporary file failed",
        "the temporary file ended early",
        "a run in the temporary file ends inside a line; did another program change the file?",
};

constexpr std::string_view messageMeaning(Message message) {
  return messageMeanings[static_cast<std::size_t>(message)];
}

// The culprits a message can name, each with the text of its line: `%`
// stands for the culprit's first piece, a second `%` for its second one. A
// text that ends in ": " goes on with the system's words for the failure,
// or else with the message's meaning; any other text is the whole line.
enum class About : std::size_t {
  meaning,        // nothing but the meaning
  argument,       // the word of the command line that holds the error
  notAnOption,    // a word that does not begin with / or -
  notAnOptionIn,  // the word, and where in it an option should begin
  tooManyFields,  // the word of a 65th key field
  file,           // a path
  tableFile,      // the table file as given, and the last place tried
  rename,         // the two paths of a move
  input,          // standard input
  output,         // standard output
  errorOutput,    // standard error
  records,        // the input's bytes (a file) and the record length
  shortRecord,    // the last record's bytes (a pipe) and the record length
  longLine,       // the line's number, and the line end in force
  collation,      // the country and code page asked for, and what was missing
  count,
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(About::count)> aboutTexts = {
    "",
    "'%': ",
    "'%' is no option: MIRVO sorts standard input to standard output, as in mirvo < % > sorted.txt",
    "'%': '%' is no option; each option begins with / or -",
    "'%': more than 64 key fields",
    "%: ",
    "the table file % (last tried as %): ",
    "% to %: ",
    "standard input: ",
    "standard output: ",
    "standard error: ",
    "standard input: % bytes, no whole number of %-byte records (/F)",
    "standard input ends in a record of % bytes, short of % (/F)",
    "standard input: line % has 65520 bytes or more without the line end %; /U reads LF lines, "
    "/S other line ends",
    "%: %",
};

constexpr std::string_view aboutText(About about) {
  return aboutTexts[static_cast<std::size_t>(about)];
}

// The pieces of the line after the message that no collating table was
// found: the country and code page asked for, with the locale and character
// set that a 0 stood for, and what each source lacked, in the order tried.
struct CollationGapTexts {
  std::string_view country = "country ";
  std::string_view codePage = ", code page ";
  std::string_view theLocale = " (the locale ";
  std::string_view noLocale = " (no locale set: LC_ALL, LC_COLLATE and LANG are empty)";
  std::string_view theCharset = " (the character set ";
  std::string_view close = ")";
  std::string_view separator = "; ";
  std::string_view notBuiltIn = "not among the program's own tables";
  std::string_view unknownLocale =
      "the program's own tables and the collation data file hold no table for the locale; "
      "only ICU resolves it";
  std::string_view unknownCharset =
      "the program's own tables and the collation data file know no code page for the "
      "character set";
  // By what the data file gave at the place that got furthest.
  std::array<std::string_view, 5> dataFile = {
      "no collation data file beside the program",
      "the collation data file beside the program is no regular file or cannot be opened",
      "the collation data file is larger than 16 MiB and passed over unread",
      "the collation data file is refused: it is cut short or damaged (its size, a checksum or "
      "a value is not what it must be)",
      "not in the collation data file",
  };
  std::string_view noModule = "no national-language module (mirvo-nls.so) beside the program";
  std::string_view moduleUnusable = "the national-language module cannot be used: ";
  std::string_view unknownCountry = "ICU knows no collation for the country";
  std::string_view unknownLocaleCountry = "ICU knows no collation for the locale";
  std::string_view unknownCodePage =
      "ICU knows no character set of single bytes or UTF-8 for the code page";
  std::string_view noTable = "ICU makes no table for them";
  std::string_view answerRefused = "the national-language module's weights are refused";
};
inline constexpr CollationGapTexts collationGapTexts{};

}  // namespace mirvo

namespace mirvo {

// The pieces of the status line that a long sort shows on a terminal, in the
// language of the messages: "MIRVO: Lese und sortiere, 812 MByte gelesen
// (20 %)", "MIRVO: Mischdurchgang 2 von 3, 45 %". It is no message: it
// stands alone on its line without a line end and is erased again.
struct ProgressTexts {
  std::string_view reading = "MIRVO: Lese und sortiere, ";
  std::string_view megabytesRead = " MByte gelesen";
  std::string_view merging = "MIRVO: Mischdurchgang ";
  std::string_view of = " von ";
};
inline constexpr ProgressTexts progressTexts{};

}  // namespace mirvo
