// The fatal path: message writers and the exit routine.
#include "platform/fatal_sink.h"

#include <cstdlib>
#include <cstring>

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

void fatalMessage(FatalSink& sink, const char* text) {
  writeMessage(sink, text);
  // Nothing can resume from the temporary files, the merged parts of a
  // pass's input are already cut out of them, and a full temporary
  // directory would stay full for every other program.
  sink.os.removeTempFiles();
  exitProgram(sink);
}

void fatalMessage(FatalSink& sink, Message message) {
  fatalMessage(sink, messageText(message).data());
}

void exitProgram(FatalSink& sink) {
  sink.releaseBlocks();
  sink.os.DosExit(sink.exitCode);
  std::abort();  // DosExit does not return
}

}  // namespace mirvo
