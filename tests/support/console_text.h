// What console text (messages, the usage screen, the report) looks like in
// a UTF-8 locale, worked out independently of the program: its code page
// 437 bytes through the C library's converter, each CR LF as LF.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>

namespace mirvo::test {

inline std::string inUtf8Locale(const std::string& cp437) {
  std::string lf;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (cp437[i] == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    lf.push_back(cp437[i]);
  }
  const iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv IBM437");
  std::string utf8(lf.size() * 3, '\0');
  char* in = lf.data();
  std::size_t inLeft = lf.size();
  char* out = utf8.data();
  std::size_t outLeft = utf8.size();
  const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) throw std::runtime_error("iconv");
  utf8.resize(utf8.size() - outLeft);
  return utf8;
}

}  // namespace mirvo::test
