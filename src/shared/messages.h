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
