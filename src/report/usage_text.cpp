// The usage screen, assembled by the compiler.
//
// The screen is built once at compile time from its parts: the logo, the
// head texts, and the framed lines with the column each text starts in. The
// builder places every text on a blank 79-column row and fails the build if a
// text runs past its field, a logo row has the wrong width, or the total comes
// out other than usageTextLength, so a changed wording cannot silently shift
// the frame. At run time usageText() only hands out the finished bytes.
//
// The logo is drawn here in UTF-8 box-drawing characters so that its source
// looks like the screen; the builder translates each character to its code
// page 437 byte. The German texts are written with \x escapes because they are
// code page 437 already (ä 84, ö 94, ü 81, ß E1).
#include "report/usage_text.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "shared/cp437.h"
#include "shared/version.h"

namespace mirvo {
namespace {

constexpr std::size_t screenWidth = 79;

constexpr char cp437(unsigned byte) { return static_cast<char>(byte); }

constexpr char blank = ' ';
constexpr char singleHorizontal = cp437(196);
constexpr char singleVertical = cp437(179);
constexpr char teeRight = cp437(195);
constexpr char teeLeft = cp437(180);
constexpr char cornerLowerLeft = cp437(192);
constexpr char cornerLowerRight = cp437(217);

// Only the box-drawing characters (U+2500 to U+257F) have code page 437
// bytes worth mapping; any other character in the logo is a drawing mistake
// and stops the build.
struct BadLogo {};
struct TextOutsideField {};
struct WrongScreenLength {};

constexpr char cp437FromBoxDrawing(char32_t codePoint) {
  if (codePoint >= 0x2500 && codePoint <= 0x257F) {
    for (std::size_t i = 0; i < cp437UpperHalf.size(); ++i) {
      if (cp437UpperHalf[i] == codePoint) return cp437(static_cast<unsigned>(0x80 + i));
    }
  }
  throw BadLogo{};
}

// The logo has three rows: "MIR" left of the head texts, "VO" right of them.
// The short single-line rules at the inner edges carry the rule of the first
// head line out to the letters.
constexpr std::size_t logoLeftWidth = 26;   // columns 1 to 26
constexpr std::size_t logoRightWidth = 33;  // columns 47 to 79
constexpr std::size_t logoRightColumn = 47;

struct LogoRow {
  std::u8string_view left;
  std::u8string_view right;
};

constexpr std::array<LogoRow, 3> logoRows{{
    {u8" ╔═╗   ╔═╗  ═╦═  ╔════╗ ──", u8"── ═╗         ╔═   ╔═══════════╗ "},
    {u8" ║ ╚╗ ╔╝ ║   ║   ╠═══╦╝   ", u8"    ╚═══╗ ╔═══╝    ║           ║ "},
    {u8" ╩  ╚═╝  ╩  ═╩═  ╩   ╚═   ", u8"        ╚═╝        ╚═══════════╝ "},
}};

// Columns 27 to 46 between the two halves of the logo.
constexpr std::size_t headFieldFirst = 27;
constexpr std::size_t headFieldLast = 46;

struct PlacedText {
  std::size_t startColumn;
  std::string_view text;
};

constexpr std::array<PlacedText, 2> headTexts{{
    {29, "text sort filter"},
    {32, "v" MIRVO_VERSION " OS/2"},
}};

constexpr std::array<PlacedText, 13> usageLines{{
    {3, "Aufruf:  MIRVO [Option ...] [ < Eingabedatei] [ > Ausgabedatei]"},
    {3, "/+n[,l]      : Angabe eines zu vergleichenden Feldes; n = Spalte, l = L\x84nge."},
    {3, "/-n[,l]        Bis zu 64 Felder k\x94nnen durch Wiederholung angegeben werden."},
    {18, "/+ sortiert aufsteigend, /- absteigend. Default: /+1,65520."},
    {3, "/R           : Umgekehrte Sortierung."},
    {3, "/U           : Verwende LF als Zeilenende (UNIX) (Default: CR,LF)."},
    {3, "/Sn1[,n2...] : Verwende n1 [, n2, ...] als Zeilenende. Max L\x84nge 15 Bytes."},
    {3, "/Fn          : Feste Zeilenl\x84nge (n < 65520 Bytes)."},
    {3, "/A           : Vergleiche ASCII-Werte. Ignoriere Konversionstabelle."},
    {3, "/O[datei]    : Verwende Konversionstabelle (aus \"datei\" oder integrierte)."},
    {3, "/C[cc][,cp]  : Benutze L\x84ndercode cc und Codeseite cp. Default: Aktuelle."},
    {3, "/B           : Bin\x84r-Modus. Behandle Ctrl-Z als normales Zeichen."},
    {3, "/D /Mn /Ln   : Info; Speicher (n Byte); durchschnittliche Zeilenl\x84nge n."},
}};

// "gro\xE1" "er" is split because the e would otherwise extend the escape.
constexpr std::array<PlacedText, 4> purposeLines{{
    {3, "Zweck:   Filter zum Sortieren von Text. Ersatz f\x81r DOS und OS/2 Slow sORT."},
    {12,
     "Kompatibel zu SORT, erlaubt jedoch das Sortieren gro\xE1"
     "er"},
    {12, "Dateien, Sortieren nach mehreren Feldern und einige zus\x84tzliche"},
    {12, "Optionen (s.o.). Wesentlich schneller als SORT."},
}};

// The bars of the frame stand in columns 1 and 79; texts stay between them.
constexpr std::size_t framedFirst = 2;
constexpr std::size_t framedLast = 78;

using Row = std::array<char, screenWidth>;
using Screen = std::array<char, usageTextLength + 1>;

constexpr Row blankRow() {
  Row row{};
  row.fill(blank);
  return row;
}

constexpr Row ruledRow(char first, char last) {
  Row row{};
  row.fill(singleHorizontal);
  row.front() = first;
  row.back() = last;
  return row;
}

// Columns count from 1, as on the screen.
constexpr void placeText(Row& row, const PlacedText& placed, std::size_t fieldFirst,
                         std::size_t fieldLast) {
  if (placed.startColumn < fieldFirst || placed.startColumn + placed.text.size() - 1 > fieldLast) {
    throw TextOutsideField{};
  }
  for (std::size_t i = 0; i < placed.text.size(); ++i) {
    row[placed.startColumn - 1 + i] = placed.text[i];
  }
}

// Decodes the three-byte UTF-8 sequences of the box-drawing block (and
// blanks) into the row, and checks that the drawing fills its width exactly.
constexpr void placeLogo(Row& row, std::size_t firstColumn, std::size_t width,
                         std::u8string_view drawing) {
  std::size_t column = firstColumn;
  std::size_t i = 0;
  while (i < drawing.size()) {
    if (column >= firstColumn + width) throw BadLogo{};
    const auto lead = static_cast<unsigned char>(drawing[i]);
    if (lead == ' ') {
      row[column - 1] = blank;
      i += 1;
    } else if ((lead & 0xF0U) == 0xE0U && i + 2 < drawing.size()) {
      const char32_t codePoint = ((lead & 0x0FU) << 12) |
                                 ((static_cast<unsigned char>(drawing[i + 1]) & 0x3FU) << 6) |
                                 (static_cast<unsigned char>(drawing[i + 2]) & 0x3FU);
      row[column - 1] = cp437FromBoxDrawing(codePoint);
      i += 3;
    } else {
      throw BadLogo{};
    }
    ++column;
  }
  if (column != firstColumn + width) throw BadLogo{};
}

constexpr Row headRow(std::size_t index) {
  Row row = blankRow();
  placeLogo(row, 1, logoLeftWidth, logoRows[index].left);
  if (index == 0) {
    for (std::size_t column = headFieldFirst; column <= headFieldLast; ++column) {
      row[column - 1] = singleHorizontal;
    }
  } else {
    placeText(row, headTexts[index - 1], headFieldFirst, headFieldLast);
  }
  placeLogo(row, logoRightColumn, logoRightWidth, logoRows[index].right);
  return row;
}

constexpr Row framedRow(const PlacedText& placed) {
  Row row = blankRow();
  row.front() = singleVertical;
  row.back() = singleVertical;
  placeText(row, placed, framedFirst, framedLast);
  return row;
}

class ScreenWriter {
 public:
  constexpr void lineEnd() {
    put('\r');
    put('\n');
  }

  constexpr void line(const Row& row) {
    for (char byte : row) put(byte);
    lineEnd();
  }

  constexpr void lastLine(const Row& row) {
    for (char byte : row) put(byte);
  }

  constexpr Screen finish() {
    if (length_ != usageTextLength) throw WrongScreenLength{};
    bytes_[length_] = '\0';
    return bytes_;
  }

 private:
  constexpr void put(char byte) {
    if (length_ >= usageTextLength) throw WrongScreenLength{};
    bytes_[length_++] = byte;
  }

  Screen bytes_{};
  std::size_t length_ = 0;
};

consteval Screen buildScreen() {
  const Row divider = ruledRow(teeRight, teeLeft);
  ScreenWriter writer;
  writer.lineEnd();
  for (std::size_t i = 0; i < logoRows.size(); ++i) writer.line(headRow(i));
  writer.line(divider);
  for (const PlacedText& placed : usageLines) writer.line(framedRow(placed));
  writer.line(divider);
  for (const PlacedText& placed : purposeLines) writer.line(framedRow(placed));
  writer.lastLine(ruledRow(cornerLowerLeft, cornerLowerRight));
  return writer.finish();
}

constexpr Screen screen = buildScreen();
static_assert(screen.size() == usageTextLength + 1 && screen.back() == '\0');

}  // namespace

const char* usageText() { return screen.data(); }

}  // namespace mirvo
