/*
 * Checks the German usage screen byte by byte in code page 437. One test converts the whole text
 * to UTF-8 and compares it with a drawing; the others cut it at its line ends and check lengths,
 * frame, logo and texts by line and column. The pieces are views into the program's own text,
 * named by index constants that follow the order of the blocks. Each test that uses those
 * constants first asserts the number of pieces, since a missing or extra line would shift every
 * index after it.
 */
#include "report/usage_text.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvo {
namespace {

// Code page 437 values above 127 do not fit a signed char as numbers. The cast gives the same char
// that the screen's text holds, so the two compare equal whether char is signed or not.
constexpr char byte(unsigned value) { return static_cast<char>(value); }

// The view takes its length from the stated constant, not from a search for the NUL, so the
// cutting and column tests see exactly the bytes the program counts as the screen.
std::string_view screen() { return {usageText(), usageTextLength}; }

// The screen cut at every CR LF; the piece after the last CR LF is the bottom.
std::vector<std::string_view> screenLines() {
  // The pieces are views, not copies, and stay good only as long as the text behind usageText().
  // There is always one piece more than there are line ends: 23 of them give 24 pieces.
  std::vector<std::string_view> lines;
  std::string_view rest = screen();
  for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos;
       end = rest.find("\r\n")) {
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  // The rest is added even when it is empty, so a CR LF after the bottom line would show up as a
  // 25th piece.
  lines.push_back(rest);
  return lines;
}

// Screen columns count from 1.
char at(std::string_view line, std::size_t column) { return line[column - 1]; }

// Both ends are included: columns 27 to 46 become offset 26 and length 20. The first column may be
// at most one past the end of the line, as substr throws beyond that.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  return line.substr(first - 1, last - first + 1);
}

// An empty part counts as blank. The frame test needs this for a text that runs right up to the
// bar and leaves no padding.
bool allBlank(std::string_view part) {
  return part.find_first_not_of(' ') == std::string_view::npos;
}

// Indices into screenLines(): the empty first line, three head lines, the
// divider, 13 usage lines, the divider, four purpose lines, the bottom.
constexpr std::size_t firstHead = 1;
// Each index is the one before plus the size of its block: 1 + 3 head lines = 4, 5 + 13 usage
// lines = 18, 19 + 4 purpose lines = 23. A line added to the screen moves all the constants after
// it.
constexpr std::size_t firstDivider = 4;
constexpr std::size_t firstUsage = 5;
constexpr std::size_t secondDivider = 18;
constexpr std::size_t firstPurpose = 19;
constexpr std::size_t bottom = 23;

// The screen as a user sees it, drawn in UTF-8. The program's code page 437
// bytes are turned into UTF-8 by ICU's own converter, so that neither side
// borrows the other's tables, and CR LF becomes LF.
constexpr std::string_view picture = R"(
 ╔═╗   ╔═╗  ═╦═  ╔════╗ ──────────────────────── ═╗         ╔═   ╔═══════════╗ 
 ║ ╚╗ ╔╝ ║   ║   ╠═══╦╝     text sort filter      ╚═══╗ ╔═══╝    ║           ║ 
 ╩  ╚═╝  ╩  ═╩═  ╩   ╚═        v1.01 OS/2             ╚═╝        ╚═══════════╝ 
├─────────────────────────────────────────────────────────────────────────────┤
│ Aufruf:  MIRVO [Option ...] [ < Eingabedatei] [ > Ausgabedatei]             │
│ /+n[,l]      : Angabe eines zu vergleichenden Feldes; n = Spalte, l = Länge.│
│ /-n[,l]        Bis zu 64 Felder können durch Wiederholung angegeben werden. │
│                /+ sortiert aufsteigend, /- absteigend. Default: /+1,65520.  │
│ /R           : Umgekehrte Sortierung.                                       │
│ /U           : Verwende LF als Zeilenende (UNIX) (Default: CR,LF).          │
│ /Sn1[,n2...] : Verwende n1 [, n2, ...] als Zeilenende. Max Länge 15 Bytes.  │
│ /Fn          : Feste Zeilenlänge (n < 65520 Bytes).                         │
│ /A           : Vergleiche ASCII-Werte. Ignoriere Konversionstabelle.        │
│ /O[datei]    : Verwende Konversionstabelle (aus "datei" oder integrierte).  │
│ /C[cc][,cp]  : Benutze Ländercode cc und Codeseite cp. Default: Aktuelle.   │
│ /B           : Binär-Modus. Behandle Ctrl-Z als normales Zeichen.           │
│ /D /Mn /Ln   : Info; Speicher (n Byte); durchschnittliche Zeilenlänge n.    │
├─────────────────────────────────────────────────────────────────────────────┤
│ Zweck:   Filter zum Sortieren von Text. Ersatz für DOS und OS/2 Slow sORT.  │
│          Kompatibel zu SORT, erlaubt jedoch das Sortieren großer            │
│          Dateien, Sortieren nach mehreren Feldern und einige zusätzliche    │
│          Optionen (s.o.). Wesentlich schneller als SORT.                    │
└─────────────────────────────────────────────────────────────────────────────┘)";

TEST(UsageText, LooksAsDrawn) {
  UErrorCode status = U_ZERO_ERROR;
  // A character of code page 437 takes at most three bytes in UTF-8, as the frame's lines do, and
  // the extra byte leaves room for the NUL the converter adds.
  std::string utf8(3 * usageTextLength + 1, '\0');
  const std::int32_t length =
      ucnv_convert("UTF-8", "ibm-437", utf8.data(), static_cast<std::int32_t>(utf8.size()),
                   usageText(), static_cast<std::int32_t>(usageTextLength), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // The returned length leaves out the NUL and is only used once the conversion is known to have
  // worked. Without the cut, the unused zero bytes would make the comparison fail.
  utf8.resize(static_cast<std::size_t>(length));
  // The drawing starts with a line break right after its opening bracket, which matches the
  // screen's leading CR LF once the CR is gone.
  std::erase(utf8, '\r');
  EXPECT_EQ(utf8, picture);
}

TEST(UsageText, IsExactlyTheStatedLengthAndNulTerminated) {
  // A full line is 79 columns plus CR LF, 81 bytes. The leading line end adds 2 and the bottom
  // line has no line end, so the sum is 1863.
  EXPECT_EQ(usageTextLength, 2u + 3u * 81u + 81u + 13u * 81u + 81u + 4u * 81u + 79u);
  // Equal lengths also show that no NUL stands inside the text.
  EXPECT_EQ(std::strlen(usageText()), usageTextLength);
  EXPECT_EQ(usageText()[usageTextLength], '\0');
}

TEST(UsageText, StartsWithLineEndAndHasEveryLine79Wide) {
  const std::string_view text = screen();
  ASSERT_EQ(text.substr(0, 2), "\r\n");

  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  EXPECT_TRUE(lines[0].empty());
  // The count starts at 1 because piece 0 is the empty one before the leading CR LF.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].size(), 79u);
    // A lone CR or LF would be a broken line end that the cut above missed.
    EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string_view::npos);
  }
}

TEST(UsageText, EndsWithBottomCornerAndNoLineEnd) {
  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  const std::string_view last = lines[bottom];
  EXPECT_EQ(at(last, 1), byte(192));
  // Columns 2 to 78 are the 77 places between the two corners.
  EXPECT_EQ(columns(last, 2, 78), std::string(77, byte(196)));
  EXPECT_EQ(at(last, 79), byte(217));
  EXPECT_EQ(screen().back(), byte(217));
}

TEST(UsageText, DividersJoinHeadToFrameAndSplitUsageFromPurpose) {
  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  // One joint, 77 strokes and one joint make the 79 columns. The whole line is compared, so both
  // dividers must be the same in every byte.
  const std::string divider = byte(195) + std::string(77, byte(196)) + byte(180);
  EXPECT_EQ(lines[firstDivider], divider);
  EXPECT_EQ(lines[secondDivider], divider);
}

TEST(UsageText, HeadLinesCarryRuleNameAndVersionBetweenTheLogoHalves) {
  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  // Each text is padded to the 20 columns from 27 to 46. With 26 columns to the left and 33 to the
  // right, the three parts cover the whole line.
  const std::array<std::string, 3> middles{
      std::string(20, byte(196)),
      "  text sort filter  ",
      "     v1.01 OS/2     ",
  };
  for (std::size_t i = 0; i < middles.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string_view head = lines[firstHead + i];
    EXPECT_EQ(columns(head, 27, 46), middles[i]);

    // The logo may only use blanks and the box-drawing bytes, and each half
    // must actually draw something on every row.
    for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{1, 26}, {47, 79}}) {
      const std::string_view half = columns(head, first, last);
      EXPECT_FALSE(allBlank(half)) << "columns " << first << "-" << last;
      for (std::size_t c = 0; c < half.size(); ++c) {
        // Where char is signed, byte 179 would read as -77 and fall outside the range below, so it
        // is made unsigned first.
        const auto value = static_cast<unsigned char>(half[c]);
        EXPECT_TRUE(value == ' ' || (value >= 179 && value <= 218))
            << "column " << first + c << " holds byte " << int{value};
      }
    }
  }
}

// The text is given without bars and padding. Most texts start in column 3; continued lines start
// further in, at column 18 or 12, under the text above them.
struct FramedCase {
  std::size_t line;
  std::size_t startColumn;
  std::string_view text;
};

// Written independently of the screen's source, with the same code page 437
// escapes for the German letters.
constexpr std::array<FramedCase, 17> framedCases{{
    {firstUsage + 0, 3, "Aufruf:  MIRVO [Option ...] [ < Eingabedatei] [ > Ausgabedatei]"},
    {firstUsage + 1, 3,
     "/+n[,l]      : Angabe eines zu vergleichenden Feldes; n = Spalte, l = L\x84nge."},
    {firstUsage + 2, 3,
     "/-n[,l]        Bis zu 64 Felder k\x94nnen durch Wiederholung angegeben werden."},
    {firstUsage + 3, 18, "/+ sortiert aufsteigend, /- absteigend. Default: /+1,65520."},
    {firstUsage + 4, 3, "/R           : Umgekehrte Sortierung."},
    {firstUsage + 5, 3, "/U           : Verwende LF als Zeilenende (UNIX) (Default: CR,LF)."},
    {firstUsage + 6, 3,
     "/Sn1[,n2...] : Verwende n1 [, n2, ...] als Zeilenende. Max L\x84nge 15 Bytes."},
    {firstUsage + 7, 3, "/Fn          : Feste Zeilenl\x84nge (n < 65520 Bytes)."},
    {firstUsage + 8, 3, "/A           : Vergleiche ASCII-Werte. Ignoriere Konversionstabelle."},
    {firstUsage + 9, 3,
     "/O[datei]    : Verwende Konversionstabelle (aus \"datei\" oder integrierte)."},
    {firstUsage + 10, 3,
     "/C[cc][,cp]  : Benutze L\x84ndercode cc und Codeseite cp. Default: Aktuelle."},
    {firstUsage + 11, 3, "/B           : Bin\x84r-Modus. Behandle Ctrl-Z als normales Zeichen."},
    {firstUsage + 12, 3,
     "/D /Mn /Ln   : Info; Speicher (n Byte); durchschnittliche Zeilenl\x84nge n."},
    {firstPurpose + 0, 3,
     "Zweck:   Filter zum Sortieren von Text. Ersatz f\x81r DOS und OS/2 Slow sORT."},
    {firstPurpose + 1, 12,
     "Kompatibel zu SORT, erlaubt jedoch das Sortieren gro\xE1"
     "er"},
    {firstPurpose + 2, 12, "Dateien, Sortieren nach mehreren Feldern und einige zus\x84tzliche"},
    {firstPurpose + 3, 12, "Optionen (s.o.). Wesentlich schneller als SORT."},
}};

TEST(UsageText, FramedLinesHoldTheirTextAtItsColumnBetweenTheBars) {
  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  for (const FramedCase& expected : framedCases) {
    SCOPED_TRACE(std::string(expected.text));
    const std::string_view line = lines[expected.line];
    ASSERT_EQ(line.size(), 79u);
    // The last column is included: "/R" with its description is 37 characters long, starts in
    // column 3 and ends in column 39.
    const std::size_t lastTextColumn = expected.startColumn + expected.text.size() - 1;
    // This must hold before the padding is cut out below, where 78 minus the last column would
    // wrap around if the text were longer.
    ASSERT_LE(lastTextColumn, 78u);

    EXPECT_EQ(at(line, 1), byte(179));
    EXPECT_TRUE(allBlank(columns(line, 2, expected.startColumn - 1)));
    EXPECT_EQ(columns(line, expected.startColumn, lastTextColumn), expected.text);
    // The last text column, counted from 1, is also the offset of the column after it. For a text
    // ending in column 39 this checks columns 40 to 78.
    EXPECT_TRUE(allBlank(line.substr(lastTextColumn, 78 - lastTextColumn)));
    EXPECT_EQ(at(line, 79), byte(179));
  }
}

TEST(UsageText, SecondUsageLineRunsRightUpToTheBar) {
  const std::vector<std::string_view> lines = screenLines();
  ASSERT_EQ(lines.size(), bottom + 1);
  const std::string_view line = lines[firstUsage + 1];
  // Six characters and the bar fill columns 73 to 79, so this line has no blank before its bar.
  EXPECT_EQ(columns(line, 73, 79), std::string("L\x84nge.") + byte(179));
}

}  // namespace
}  // namespace mirvo
