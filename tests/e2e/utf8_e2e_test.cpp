// End-to-end: UTF-8 text under the system table of a UTF-8 code page, which
// orders characters by the country's rules. The locales need not be
// installed: the character set is taken from the locale's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/message.h"
#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

std::string lfLines(const std::vector<std::string>& lines) { return joinLines(lines, "\n"); }

RunResult sortUtf8(const std::vector<std::string>& args, const std::string& locale,
                   const std::string& input, bool fromFile = true) {
  RunSpec job;
  job.args = {"/U"};
  job.args.insert(job.args.end(), args.begin(), args.end());
  job.env = {{"LANG", locale}};
  job.input = input;
  job.inputFromFile = fromFile;
  return runMirvo(job);
}

struct Utf8Case {
  const char* name;
  const char* locale;
  std::vector<std::string> args;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

TEST(EndToEndUtf8, CountriesOrderTheirLetters) {
  const std::vector<Utf8Case> cases = {
      // Äpfel equals Apfel and keeps its input place; ß weighs as ss.
      {"German",
       "de_DE.UTF-8",
       {},
       {"Zebra", "öl", "Birne", "Äpfel", "Ärger", "Apfel", "Ol", "Strasse", "Straße", "Strase",
        "Strat"},
       {"Äpfel", "Apfel", "Ärger", "Birne", "öl", "Ol", "Strase", "Strasse", "Straße", "Strat",
        "Zebra"}},
      {"German by number",
       "C",
       {"/C49,65001"},
       {"Zebra", "Ärger", "Birne"},
       {"Ärger", "Birne", "Zebra"}},
      {"German by 1208",
       "C",
       {"/C49,1208"},
       {"Zebra", "Ärger", "Birne"},
       {"Ärger", "Birne", "Zebra"}},
      {"Swedish", "sv_SE.UTF-8", {}, {"Ö", "ä", "Å", "Z", "A"}, {"A", "Z", "Å", "ä", "Ö"}},
      {"Danish", "da_DK.UTF-8", {}, {"Å", "Ø", "æ", "Z"}, {"Z", "æ", "Ø", "Å"}},
      {"Spanish", "es_ES.UTF-8", {}, {"Oso", "Ñu", "Nube"}, {"Nube", "Ñu", "Oso"}},
      {"Turkish", "tr_TR.UTF-8", {}, {"i", "İ", "ı", "I", "h"}, {"h", "ı", "I", "i", "İ"}},
      // Ё equals Е: the second letter decides.
      {"Russian", "ru_RU.UTF-8", {}, {"Ель", "Ёж", "Еда"}, {"Еда", "Ёж", "Ель"}},
      {"Greek", "el_GR.UTF-8", {}, {"άλφα", "ακ", "αβ"}, {"αβ", "ακ", "άλφα"}},
      // Country 1 folds case and accents of Latin letters alike, and puts
      // symbols before them.
      {"C.UTF-8",
       "C.UTF-8",
       {},
       {"\xC3\xA4", "~", "a", "b", "A"},
       {"~", "\xC3\xA4", "a", "A", "b"}},
  };
  for (const Utf8Case& c : cases) {
    fromFileAndPipe(c.name, [&](bool fromFile) {
      expectResult(sortUtf8(c.args, c.locale, lfLines(c.in), fromFile), {lfLines(c.out), "", 0});
    });
  }
}

// The examples the users of each country know: expansions, letter pairs,
// punctuation and spaces of every kind, and scripts in the locale's order.
TEST(EndToEndUtf8, EachCountrysOwnOrder) {
  const std::string decomposed = "A\xCC\x88rger";  // A and a combining diaeresis
  const std::string noBreak = "Nom\xC2\xA0: x";    // a no-break space before the colon
  const std::vector<Utf8Case> cases = {
      // Äpfel equals Apfel, Masse equals Maße, and both keep their input
      // order; the decomposed Ärger equals Ärger, between Apfel and Birne.
      {"German",
       "de_DE.UTF-8",
       {},
       {"Birne", "Maße", "Äpfel", "Mase", "Masse", "Apfel", "Maser", "Ärger", decomposed, "Zebra"},
       {"Äpfel", "Apfel", "Ärger", decomposed, "Birne", "Mase", "Maser", "Maße", "Masse", "Zebra"}},
      {"Swedish", "sv_SE.UTF-8", {}, {"Ö", "ä", "Å", "Z", "A"}, {"A", "Z", "Å", "ä", "Ö"}},
      // aa is å, after Ø: Aalborg equals Ålborg.
      {"Danish",
       "da_DK.UTF-8",
       {},
       {"Ålborg", "Øster", "Aalborg", "Æble", "Zealand", "Absalon"},
       {"Absalon", "Zealand", "Æble", "Øster", "Ålborg", "Aalborg"}},
      {"Czech",
       "cs_CZ.UTF-8",
       {},
       {"idea", "chléb", "hrad", "cesta"},
       {"cesta", "hrad", "chléb", "idea"}},
      {"Spanish", "es_ES.UTF-8", {}, {"Oso", "Ñu", "Nube"}, {"Nube", "Ñu", "Oso"}},
      {"Turkish", "tr_TR.UTF-8", {}, {"i", "İ", "ı", "I", "h"}, {"h", "ı", "I", "i", "İ"}},
      {"French",
       "fr_FR.UTF-8",
       {},
       {"Nom : y", "Nomade", noBreak, "Nom : z"},
       {noBreak, "Nom : y", "Nom : z", "Nomade"}},
      {"Russian",
       "ru_RU.UTF-8",
       {},
       {"Moskva", "Москва", "Еда", "Ёж"},
       {"Еда", "Ёж", "Москва", "Moskva"}},
      {"Greek", "el_GR.UTF-8", {}, {"άλφα", "αλφα", "αβ"}, {"αβ", "άλφα", "αλφα"}},
      // The root order: punctuation and symbols, digits, letters.
      {"C.UTF-8",
       "C.UTF-8",
       {},
       {"b", "_x", "[x]", "10", "9", "a", "~x", "x"},
       {"_x", "[x]", "~x", "10", "9", "a", "b", "x"}},
  };
  for (const Utf8Case& c : cases) {
    fromFileAndPipe(c.name, [&](bool fromFile) {
      expectResult(sortUtf8(c.args, c.locale, lfLines(c.in), fromFile), {lfLines(c.out), "", 0});
    });
  }
}

TEST(EndToEndUtf8, IllFormedBytesAndFieldsThatCutCharacters) {
  const std::vector<Utf8Case> cases = {
      // After every character, U+10FFFF included, in byte order.
      {"ill-formed bytes",
       "de_DE.UTF-8",
       {},
       {"\xFF", "\x80", "z", "\xC3", "\xF4\x8F\xBF\xBF", "\xC3\x84", "\xE2\x82"},
       {"\xC3\x84", "z", "\xF4\x8F\xBF\xBF", "\x80", "\xC3", "\xE2\x82", "\xFF"}},
      // A field of two bytes cuts Ä after its first byte, which then
      // weighs as an ill-formed byte.
      {"field end inside a character",
       "de_DE.UTF-8",
       {"/+1,2"},
       {"a\xC3\x84x", "a\xFF", "aZ", "ab"},
       {"ab", "aZ", "a\xC3\x84x", "a\xFF"}},
      {"the same lines whole",
       "de_DE.UTF-8",
       {},
       {"a\xC3\x84x", "a\xFF", "aZ", "ab"},
       {"a\xC3\x84x", "ab", "aZ", "a\xFF"}},
      // A field from column 3 starts on Ä's second byte.
      {"field start inside a character",
       "de_DE.UTF-8",
       {"/+3"},
       {"a\xC3\x84"
        "b",
        "aAc",
        "a\xC3\x84"
        "a"},
       {"aAc",
        "a\xC3\x84"
        "a",
        "a\xC3\x84"
        "b"}},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sortUtf8(c.args, c.locale, lfLines(c.in));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, lfLines(c.out));
  }
}

// Words of several scripts with accents, cases and ill-formed bytes, with
// many equal keys, so that order, ties and stability all show.
std::string mixedInput(std::size_t lines) {
  const std::vector<std::string> words = {
      "Apfel",          "Äpfel",   "apfel", "Ärger",     "Birne",   "öl",       "Ol",
      "Straße",         "Strasse", "Zebra", "Åsa",       "Øre",     "Ñu",       "ılık",
      "İzmir",          "Ёж",      "Еда",   "άλφα",      "αβ",      "\xC3",     "x\xFF",
      "€uro",           "¿qué?",   "naïve", "a\xCC\x88", "Aalborg", "aa",       "Ålborg",
      "chléb",          "ch",      "hrad",  "Masse",     "Maße",    "dzsungel", "dz",
      "Nom\xC2\xA0: x", "Nom : y"};
  std::mt19937 random(5);
  std::string input;
  for (std::size_t i = 0; i < lines; ++i) {
    input += words[random() % words.size()];
    if (random() % 3 == 0) input += " " + std::to_string(random() % 50);
    input += "\n";
  }
  return input;
}

TEST(EndToEndUtf8, RunsGiveTheBytesOfOneBatchAndReverseIsExact) {
  const std::string input = mixedInput(40000);
  for (const char* locale : {"de_DE.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8", "ru_RU.UTF-8",
                             "da_DK.UTF-8", "cs_CZ.UTF-8", "hu_HU.UTF-8"}) {
    SCOPED_TRACE(locale);
    const RunResult batch = sortUtf8({}, locale, input);
    const RunResult runs = sortUtf8({"/M100k"}, locale, input);
    const RunResult reverse = sortUtf8({"/R", "/M100k"}, locale, input);
    ASSERT_EQ(batch.exitCode, 0);
    ASSERT_EQ(runs.exitCode, 0);
    ASSERT_EQ(reverse.exitCode, 0);
    EXPECT_EQ(batch.out.size(), input.size());
    EXPECT_TRUE(sameOutput(runs.out, batch.out));
    std::vector<std::string> forward = splitLines(batch.out, "\n");
    std::vector<std::string> backward = splitLines(reverse.out, "\n");
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(sameLines(forward, backward));
  }
}

// The tables users commonly ask for are part of the program: a copy of
// the binary alone in an empty folder sorts with them, without the data
// file and the module; a pair that the program does not hold needs the
// module.
TEST(EndToEndUtf8, BuiltInTablesNeedNeitherFileNorModule) {
  ScratchDirectory scratch;
  const std::string bin = scratch.sub("bin");
  const std::filesystem::path built = std::filesystem::path(binaryPath()).parent_path();
  std::filesystem::copy_file(binaryPath(), bin + "/mirvo");
  const std::string words = lfLines({"Zebra", "\xC3\x84rger", "Birne"});
  const std::string german = lfLines({"\xC3\x84rger", "Birne", "Zebra"});
  // The root order: ñ equals n, ä equals a; Danish æ and aa after z;
  // Japanese kana after Latin.
  const std::string letters = lfLines({"\u00F1", "n", "o", "z", "\u00E4", "aa", "\u304B"});
  const std::string root = lfLines({"\u00E4", "aa", "\u00F1", "n", "o", "z", "\u304B"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string locale;
    std::string in;
    std::string out;
    std::string err;
    int exitCode;
  };
  const std::vector<Case> withoutModule = {
      {"German UTF-8 locale", {"/U"}, "de_DE.UTF-8", words, german, "", 0},
      {"C.UTF-8", {"/U"}, "C.UTF-8", letters, root, "", 0},
      // Supported locales take their own language's collator: Basque and
      // Catalan the root order, not their country's Spanish.
      {"Basque", {"/U"}, "eu_ES.UTF-8", letters, root, "", 0},
      {"Catalan", {"/U"}, "ca_ES.UTF-8@valencia", letters, root, "", 0},
      {"Spanish",
       {"/U"},
       "es_ES.UTF-8",
       letters,
       lfLines({"\u00E4", "aa", "n", "\u00F1", "o", "z", "\u304B"}),
       "",
       0},
      {"Swedish in Finland",
       {"/U"},
       "sv_FI.UTF-8",
       letters,
       lfLines({"aa", "\u00F1", "n", "o", "z", "\u00E4", "\u304B"}),
       "",
       0},
      {"Danish",
       {"/U"},
       "da_DK.UTF-8",
       letters,
       lfLines({"\u00F1", "n", "o", "z", "\u00E4", "aa", "\u304B"}),
       "",
       0},
      {"Japanese", {"/U"}, "ja_JP.UTF-8", letters, root, "", 0},
      {"root order by country 1", {"/U", "/C1,65001"}, "C", letters, root, "", 0},
      {"German 850",
       {"/U", "/C49,850"},
       "C",
       "Zebra\n\x8Erger\nBirne\n",
       "\x8Erger\nBirne\nZebra\n",
       "",
       0},
      {"United States 437", {"/U", "/C1,437"}, "C", "b\n\x84\nA\n", "\x84\nA\nb\n", "", 0},
      // Code page 737 is not built in.
      {"pair not built in",
       {"/U", "/C49,737"},
       "C",
       words,
       "",
       messageBytes(Message::noCountryInfo),
       2},
      // Nor is Danish spoken in Germany, which only ICU resolves.
      {"current locale only ICU resolves",
       {"/U"},
       "da_DE.UTF-8",
       words,
       "",
       inUtf8Locale(messageBytes(Message::noCountryInfo)) +
           "  country 0 (the locale da_DE.UTF-8), code page 0 (the character set UTF-8): the "
           "program's own tables and the collation data file hold no table for the locale; only "
           "ICU resolves it; no national-language module (mirvo-nls.so) beside the program\n",
       2},
  };
  for (bool withModule : {false, true}) {
    if (withModule) std::filesystem::copy_file(built / "mirvo-nls.so", bin + "/mirvo-nls.so");
    for (const Case& c : withoutModule) {
      SCOPED_TRACE(std::string(c.name) + (withModule ? " (with the module)" : ""));
      RunSpec job;
      job.program = bin + "/mirvo";
      job.args = c.args;
      job.env = {{"LANG", c.locale}};
      job.input = c.in;
      const RunResult r = runMirvo(job);
      if (withModule && c.exitCode != 0) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        continue;
      }
      expectResult(r, {c.out, c.err, c.exitCode});
    }
  }
}

}  // namespace
}  // namespace mirvo::test
