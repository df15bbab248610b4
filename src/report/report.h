// The usage screen and the information report, both on standard error.
#pragma once

namespace mirvo {

struct Context;

// Ends the program with the usage screen when /? was given.
void showUsage(Context& ctx);
// Under /D: the memory report, before the first batch.
void reportMemory(Context& ctx);
// Under /D: the number of lines read, at the end of a successful run.
void reportLinesRead(Context& ctx);

}  // namespace mirvo
