// Every message in both of its forms: alone, as the program's own bytes,
// where the console is not UTF-8, and followed by its line in English,
// which names the culprit, where it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/in_process.h"

namespace mirvo::test {
namespace {

// Lines enough for runs in the smallest work area, so that the merge runs.
std::string inputOfRuns() {
  // 3 * 4095 = 12285 lines make three batches of 4095, so the sort can't finish in one batch and
  // must write a run file, rename it and merge. Fewer lines could leave the cases on the run file
  // and on the merge without the call that they make fail.
  std::string text;
  for (int i = 3 * 4095; i > 0; --i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// A double whose run file is damaged as it becomes the merge's input.
class DamagingPlatform : public FakePlatform {
 public:
  // Empty unless a case sets it. It gets the contents of the file by reference and changes them in
  // place.
  std::function<void(std::string&)> damageRuns;
  // The rename is the moment between the writing of the runs and their merge, so damage done here
  // meets a file that was written without error.
  ApiRet DosMove(const char* from, const char* to) override {
    // This comes before the base class moves the file, while the contents still lie under the old
    // name. `at` throws if there is no such file, where `[]` would quietly create an empty one.
    if (damageRuns) damageRuns(files.at(from));
    return FakePlatform::DosMove(from, to);
  }
};

// One way to raise a message. `setUp` is called once for each console mode, each time on a new
// double, so it must set everything the case needs and keep no state between calls.
struct MessageCase {
  const char* name;
  std::string arguments;
  std::function<void(DamagingPlatform&)> setUp;
  Message message;
  std::string line;  // its line in English, LF included
};

// The rule is taken by value, so the caller's rule stays as it is. Tying it to a handle keeps a
// fault meant for one stream off the calls on others, such as the write of the message itself.
FaultRule onHandle(FaultRule rule, Handle handle) {
  rule.handle = handle;
  return rule;
}

// Causes that share a message but differ in their English line have cases of their own:
// `extraCharacters` has three, for a file name, for joined letters and for a 65th key field.
std::vector<MessageCase> messageCases() {
  const auto none = [](DamagingPlatform&) {};
  const auto runs = [](DamagingPlatform& os) { os.standardInputData = inputOfRuns(); };
  // The function returned outlives this call, so it holds copies of `runs` and `rule`. Every fault
  // gets the large input, even one that strikes before any reading, so that the same helper also
  // serves the faults on the run file.
  const auto fault = [runs](FaultRule rule) {
    return [runs, rule](DamagingPlatform& os) {
      runs(os);
      os.faults = {rule};
    };
  };
  // As a file, the input has a size that can be checked against the record length: 10 bytes with
  // /F4 leave 10 - 2 * 4 = 2 over. The pipe case below gives 10 bytes too, but there the message
  // speaks of the short last record instead of the size.
  const auto fixedFile = [](std::size_t size) {
    return [size](DamagingPlatform& os) {
      os.standardInputData = std::string(size, 'r');
      os.standardInputType = handleTypeFile;
    };
  };
  // One field more than the 64 allowed. The space after each keeps them separate arguments, so the
  // line can name the 65th alone.
  std::string sixtyFiveFields;
  for (int i = 0; i < 65; ++i) sixtyFiveFields += "/+1 ";
  // The third argument of `failing` picks the call that fails. For the merge's input it is the
  // second open, since the first creates the run file.
  return {
      {"system values", "", fault(failing(Service::querySysInfo)), Message::sysInfoFailed,
       "  the system's values (page size, memory, path length) could not be queried\n"},
      {"memory refused", "", fault(failing(Service::allocMem, errorInvalidParameter)),
       Message::memoryError, "  the system refused memory for a reason other than its lack\n"},
      {"memory short", "", fault(failing(Service::allocMem, errorNotEnoughMemory)),
       Message::notEnoughMemory,
       "  not enough memory; give a smaller work area with /M, or raise the limit (ulimit -v)\n"},
      {"a file name", "/A in.txt", none, Message::extraCharacters,
       "  'in.txt' is no option: MIRVO sorts standard input to standard output, as in "
       "mirvo < in.txt > sorted.txt\n"},
      {"letters joined without a switch", "-ru /A", none, Message::extraCharacters,
       "  '-ru': 'u' is no option; each option begins with / or -\n"},
      {"a 65th key field", sixtyFiveFields, none, Message::extraCharacters,
       "  '/+1': more than 64 key fields\n"},
      {"an unknown option", "/R -k2", none, Message::unknownOption,
       "  '-k2': no such option; mirvo --help lists them\n"},
      {"a number missing", "/F /U", none, Message::missingParameter,
       "  '/F': the option needs a number here\n"},
      {"a number out of range", "/S13,256", none, Message::parameterOutOfRange,
       "  '/S13,256': the number is outside the option's range; mirvo --help gives the ranges\n"},
      {"a malformed number", "/M#", none, Message::invalidNumber,
       "  '/M#': a number sign needs digits after it, and a radix (the number before it) must "
       "lie from 2 to 32\n"},
      {"an old system", "",
       [](DamagingPlatform& os) {
         // Version 2.9 is older than 2.10 because the parts count as whole numbers, 9 being less
         // than 10. Read as a decimal fraction, 2.9 would be the newer.
         os.systemValues.values[11] = 2;
         os.systemValues.values[12] = 9;
       },
       Message::versionTooOld, "  the system reports a version older than 2.10\n"},
      {"no table file", "/Ox.tab", none, Message::cannotOpenTable,
       "  the table file x.tab (last tried as /opt/mirvo/bin/x.tab): No such file or "
       "directory\n"},
      {"a short table file", "/Ot.tab", [](DamagingPlatform& os) { os.files["t.tab"] = "short"; },
       Message::tableReadError, "  t.tab: the collating table file holds fewer than 256 bytes\n"},
      {"no system table", "/C999,850",
       [](DamagingPlatform& os) {
         os.collate = [](std::uint32_t, std::uint32_t, std::array<std::uint8_t, 256>&) {
           // The error number decides the end of the line: this one reads as a missing module,
           // while `errorUnknownCountry` in the next case reads as a locale that ICU doesn't know.
           return errorFileNotFound;
         };
       },
       Message::noCountryInfo,
       "  country 999, code page 850: not among the program's own tables; no collation data file "
       "beside the program; no national-language module (mirvo-nls.so) beside the program\n"},
      {"no system table for the current locale", "",
       [](DamagingPlatform& os) {
         // With no /C the country and code page are 0, and the line explains each 0 by the locale
         // and the character set given here. The character set is separate from `consoleUtf8`,
         // which the test sets itself.
         os.environment["LANG"] = "xx_QQ.UTF-8";
         os.charset = "UTF-8";
         os.collate = [](std::uint32_t, std::uint32_t, std::array<std::uint8_t, 256>&) {
           return errorUnknownCountry;
         };
       },
       Message::noCountryInfo,
       "  country 0 (the locale xx_QQ.UTF-8), code page 0 (the character set UTF-8): the "
       "program's own tables and the collation data file hold no table for the locale; only ICU "
       "resolves it; ICU knows no collation for the locale\n"},
      {"no process id", "", fault(failing(Service::getInfoBlocks)), Message::infoBlocksFailed,
       "  the process id for the names of the temporary files could not be obtained\n"},
      {"handle type", "/F4", fault(failing(Service::queryHType, errorInvalidHandle)),
       Message::handleTypeFailed, "  standard input: Bad file descriptor\n"},
      {"file size", "/F4",
       [](DamagingPlatform& os) {
         // The size matters only for a file, so the type is set to give the failing query a call
         // to strike.
         os.standardInputType = handleTypeFile;
         os.faults = {failing(Service::queryFileInfo, errorAccessDenied)};
       },
       Message::fileInfoFailed, "  standard input: Permission denied\n"},
      {"a work area too small for its shares", "",
       [](DamagingPlatform& os) {
         // The size is only claimed, with no data set to match it, so the message has to come from
         // the sizes alone.
         os.standardInputType = handleTypeFile;
         os.standardInputSize = 100000000;
         os.systemValues.values[17] = 800000;
       },
       Message::internalMemoryError,
       "  the work area is too small for its shares or for a merge pass; give more with /M\n"},
      {"records of a file", "/F4", fixedFile(10), Message::fixedLengthMismatch,
       "  standard input: 10 bytes, no whole number of 4-byte records (/F)\n"},
      {"records of a pipe", "/F4",
       [](DamagingPlatform& os) { os.standardInputData = "0123456789"; },
       Message::fixedLengthMismatch,
       "  standard input ends in a record of 2 bytes, short of 4 (/F)\n"},
      {"reading standard input", "",
       fault(onHandle(failing(Service::read, errorAccessDenied), standardInput)),
       Message::inputReadError, "  standard input: Permission denied\n"},
      {"a line too long", "",
       [](DamagingPlatform& os) { os.standardInputData = "a\r\nb\r\n" + std::string(65520, 'x'); },
       Message::lineTooLong,
       "  standard input: line 3 has 65520 bytes or more without the line end CR LF; /U reads LF "
       "lines, /S other line ends\n"},
      {"writing standard output", "",
       [](DamagingPlatform& os) {
         // Two short lines need no run file, so the failing write is that of the sorted output.
         os.standardInputData = "b\na\n";
         os.faults = {onHandle(failing(Service::write, errorDiskFull), standardOutput)};
       },
       Message::writeError, "  standard output: No space left on device\n"},
      {"writing the usage screen", "/?",
       fault(onHandle(failing(Service::write, errorDiskFull), standardError)), Message::writeError,
       "  standard error: No space left on device\n"},
      {"writing a run", "/M100k", fault(failing(Service::write, errorDiskFull)),
       Message::writeError, "  MV01234O.TMP: No space left on device\n"},
      {"creating the run file", "/M100k", fault(failing(Service::open, errorAccessDenied)),
       Message::cannotOpenTempWrite, "  MV01234O.TMP: Permission denied\n"},
      {"closing the run file", "/M100k", fault(failing(Service::close, errorInvalidHandle)),
       Message::cannotCloseTemp, "  MV01234O.TMP: Bad file descriptor\n"},
      {"renaming the run file", "/M100k", fault(failing(Service::move, errorAccessDenied)),
       Message::cannotRenameTemp, "  MV01234O.TMP to MV01234I.TMP: Permission denied\n"},
      {"opening the merge's input", "/M100k", fault(failing(Service::open, errorFileNotFound, 2)),
       Message::cannotOpenTempRead, "  MV01234I.TMP: No such file or directory\n"},
      {"positioning in it", "/M100k", fault(failing(Service::readAt, errorPositioning)),
       Message::tempSeekError, "  MV01234I.TMP: Illegal seek\n"},
      {"reading it", "/M100k",
       [](DamagingPlatform& os) {
         os.standardInputData = inputOfRuns();
         // Two bytes are fewer than the merge expects, so its read meets the end of the file too
         // soon.
         os.damageRuns = [](std::string& file) { file.resize(2); };
       },
       Message::tempReadError, "  MV01234I.TMP: the temporary file ended early\n"},
      {"a damaged run", "/M100k",
       [](DamagingPlatform& os) {
         os.standardInputData = inputOfRuns();
         // The length stays the same and the reads succeed. Only the last line end is gone, which
         // is how the merge notices the damage.
         os.damageRuns = [](std::string& file) { file.back() = 'x'; };
       },
       Message::tempInvalid,
       "  MV01234I.TMP: a run in the temporary file ends inside a line; did another program "
       "change the file?\n"},
  };
}

TEST(ContextLine, EveryMessageAloneOutsideUtf8AndWithItsLineInUtf8) {
  // One flag for each message, which relies on `count` standing after the last of them in the
  // enumeration.
  std::vector<bool> covered(static_cast<std::size_t>(Message::count));
  for (const MessageCase& c : messageCases()) {
    SCOPED_TRACE(c.name);
    covered[static_cast<std::size_t>(c.message)] = true;
    for (const bool utf8 : {false, true}) {
      // A new double for each mode, since a run uses up the input and the faults and may leave
      // files.
      DamagingPlatform os;
      c.setUp(os);
      os.consoleUtf8 = utf8;
      const std::uint32_t code = runInProcess(os, c.arguments);
      // Exit code 1 stands for a faulty command line, 2 for all else. The test goes by the order
      // of the enumeration, so a message placed between these two counts as a command line error.
      EXPECT_EQ(code, c.message >= Message::extraCharacters && c.message <= Message::invalidNumber
                          ? 1u
                          : 2u);
      // Comparing the whole stream also proves that nothing else was written. In the usage screen
      // case the fault must strike once only, as the message goes to the same handle afterwards.
      EXPECT_EQ(os.standardErrorData, messageBytes(c.message) + (utf8 ? c.line : ""));
      // A fatal error must give back its memory too, whichever phase it ends.
      EXPECT_EQ(os.memoryInUse, 0u);
    }
  }
  // A message added without a case fails here, and its number is shown.
  for (std::size_t m = 0; m < covered.size(); ++m) EXPECT_TRUE(covered[m]) << "message " << m;
}

// The user's bytes of an argument or a path pass as they are, and a line
// that would be longer than its buffer is cut, still ending in LF.
TEST(ContextLine, CulpritBytesPassUnchangedAndALongLineIsCut) {
  FakePlatform os;
  std::array<char, 256> wide{};
  // C3 A4 is a valid UTF-8 character and FF can't occur in UTF-8 at all. Both must come out
  // unchanged, neither replaced nor escaped.
  std::size_t n = contextLine(os, Message::unknownOption,
                              Culprit{About::argument, "-\xC3\xA4\xFF", {}, noError}, wide);
  EXPECT_EQ(std::string(wide.data(), n),
            "  '-\xC3\xA4\xFF': no such option; mirvo --help lists them\n");
  // 64 bytes hold two spaces, 61 bytes of the path and the LF. The other 39 bytes of the path are
  // lost, and so is the system's error text that would follow.
  std::array<char, 64> narrow{};
  const std::string path(100, 'p');
  n = contextLine(os, Message::writeError, Culprit{About::file, path, {}, errorDiskFull}, narrow);
  EXPECT_EQ(std::string(narrow.data(), n), "  " + path.substr(0, 61) + "\n");
}

}  // namespace
}  // namespace mirvo::test
