// The fatal path: message writers and the exit routine.
#include "platform/fatal_sink.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "shared/cut_text.h"

namespace mirvo {

void FatalSink::holdBlock(void* base, std::uint32_t size) {
  // A third block would be a fault of the program, not of the system; the
  // end of the process gives it back all the same.
  if (heldBlocks_ == blocks_.size()) return;
  blocks_[heldBlocks_++] = Block{base, size};
}

void FatalSink::releaseBlocks() {
  while (heldBlocks_ != 0) {
    const Block block = blocks_[--heldBlocks_];
    os.DosFreeMem(block.base, block.size);
  }
}

void writeMessage(FatalSink& sink, const char* text) {
  std::uint32_t written = 0;
  sink.os.writeConsoleText(standardError, text, static_cast<std::uint32_t>(std::strlen(text)),
                           &written);
}

namespace {

[[noreturn]] void endAfterMessage(FatalSink& sink) {
  // Nothing can resume from the temporary files, the merged parts of a
  // pass's input are already cut out of them, and a full temporary
  // directory would stay full for every other program.
  sink.os.fatalMessageWritten(sink.exitCode);
  sink.os.removeTempFiles();
  exitProgram(sink);
}

}  // namespace

void fatalMessage(FatalSink& sink, const char* text) {
  writeMessage(sink, text);
  endAfterMessage(sink);
}

void FatalSink::nameHandle(Handle handle, const char* path) {
  for (NamedHandle& named : names_) {
    if (named.handle == handle || named.path == nullptr) {
      named = NamedHandle{handle, path};
      return;
    }
  }
  names_.back() = NamedHandle{handle, path};
}

Culprit FatalSink::handleCulprit(Handle handle, ApiRet error) const {
  if (handle == standardInput) return Culprit{About::input, {}, {}, error};
  if (handle == standardOutput) return Culprit{About::output, {}, {}, error};
  if (handle == standardError) return Culprit{About::errorOutput, {}, {}, error};
  for (const NamedHandle& named : names_) {
    if (named.path != nullptr && named.handle == handle) {
      return Culprit{About::file, named.path, {}, error};
    }
  }
  return Culprit{About::meaning, {}, {}, error};
}

std::size_t contextLine(Platform& os, Message message, const Culprit& culprit,
                        std::span<char> buffer) {
  if (buffer.size() < 3) return 0;
  // Room for the LF at the end, whatever the pieces hold.
  CutText line(buffer.first(buffer.size() - 1));
  line.put("  ");
  const std::string_view text = aboutText(culprit.about);
  std::string_view pieces[] = {culprit.subject, culprit.other};
  std::size_t piece = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t mark = text.find('%', at);
    line.put(text.substr(at, mark - at));
    if (mark == std::string_view::npos) break;
    if (piece < 2) line.put(pieces[piece++]);
    at = mark + 1;
  }
  if (text.empty() || text.ends_with(": ")) {
    line.put(culprit.error != noError ? os.errorText(culprit.error) : messageMeaning(message));
  }
  buffer[line.length()] = '\n';
  return line.length() + 1;
}

void fatalMessage(FatalSink& sink, Message message) { fatalMessage(sink, message, Culprit{}); }

void fatalMessage(FatalSink& sink, Message message, const Culprit& culprit) {
  // Two paths and the words around them; a longer line is cut. It is made
  // before the message is written, while the system's words are those of
  // the failure.
  std::array<char, 2 * 4096 + 512> line;
  const std::size_t length =
      sink.os.consoleIsUtf8() ? contextLine(sink.os, message, culprit, line) : 0;
  writeMessage(sink, messageText(message).data());
  if (length != 0) {
    std::uint32_t written = 0;
    sink.os.DosWrite(standardError, line.data(), static_cast<std::uint32_t>(length), &written);
  }
  endAfterMessage(sink);
}

void exitProgram(FatalSink& sink) {
  sink.releaseBlocks();
  sink.os.DosExit(sink.exitCode);
  std::abort();  // DosExit does not return
}

}  // namespace mirvo
