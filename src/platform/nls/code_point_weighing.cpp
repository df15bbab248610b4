#include "platform/nls/code_point_weighing.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>

#include "platform/nls/system_collate.h"

namespace mirvo::platform {
namespace icu {
namespace {

// The non-zero primaries of a text's collation elements, as ICU's
// iterator gives them: the element of a 32-bit primary comes as two
// halves, the second, a continuation, with the primary's low 16 bits.
class PrimaryTaker {
 public:
  explicit PrimaryTaker(std::vector<std::uint32_t>& primaries) : primaries_(primaries) {}

  void take(int32_t next) {
    const auto element = static_cast<std::uint32_t>(next);
    if ((element & 0xC0) == 0xC0) {
      if (lastKept_) primaries_.back() |= element >> 16;
      return;
    }
    lastKept_ = (element >> 16) != 0;
    if (lastKept_) primaries_.push_back(element & 0xFFFF0000u);
  }

 private:
  std::vector<std::uint32_t>& primaries_;
  bool lastKept_ = false;
};

// Ends the item of `into` that its code points and primaries make.
void closeItem(Weighed& into) {
  into.codePointStart.push_back(static_cast<std::uint32_t>(into.codePoints.size()));
  into.primaryStart.push_back(static_cast<std::uint32_t>(into.primaries.size()));
}

// The scalar values are items 0 on of a code point walk, in order.
constexpr std::size_t scalarValueCount = UCHAR_MAX_VALUE + 1 - 0x800;

// The item of the first scalar value at or above `c`.
std::size_t itemAt(UChar32 c) {
  if (c <= 0xD800) return static_cast<std::size_t>(c);
  return c < 0xE000 ? 0xD800 : static_cast<std::size_t>(c) - 0x800;
}

// Appends items `begin` to `end` of `from`.
void appendItems(const Weighed& from, std::size_t begin, std::size_t end, Weighed& into) {
  if (begin == end) return;
  const std::uint32_t codePointsBefore = static_cast<std::uint32_t>(into.codePoints.size());
  const std::uint32_t primariesBefore = static_cast<std::uint32_t>(into.primaries.size());
  into.codePoints.insert(into.codePoints.end(),
                         from.codePoints.begin() + from.codePointStart[begin],
                         from.codePoints.begin() + from.codePointStart[end]);
  into.primaries.insert(into.primaries.end(), from.primaries.begin() + from.primaryStart[begin],
                        from.primaries.begin() + from.primaryStart[end]);
  // Sized once and written in place: a million items one by one cost the
  // sanitizer build, whose vectors' members are not always inlined, a
  // call each.
  const std::size_t at = into.codePointStart.size();
  const std::size_t count = end - begin;
  into.codePointStart.resize(at + count);
  into.primaryStart.resize(at + count);
  std::uint32_t* const codePointStart = into.codePointStart.data() + at;
  std::uint32_t* const primaryStart = into.primaryStart.data() + at;
  const std::uint32_t* const fromCodePointStart = from.codePointStart.data() + begin;
  const std::uint32_t* const fromPrimaryStart = from.primaryStart.data() + begin;
  for (std::size_t k = 0; k < count; ++k) {
    codePointStart[k] = codePointsBefore + (fromCodePointStart[k + 1] - fromCodePointStart[0]);
    primaryStart[k] = primariesBefore + (fromPrimaryStart[k + 1] - fromPrimaryStart[0]);
  }
}

struct CodePointRange {
  UChar32 first, last;
};

constexpr UChar32 chunkSize = 1024;

// Appends the non-zero primaries of the code point that starts at `start`
// of the iterator's text and ends at `end`.
bool appendPrimariesAt(UCollationElements* elements, int32_t start, int32_t end,
                       std::vector<std::uint32_t>& primaries) {
  UErrorCode status = U_ZERO_ERROR;
  ucol_setOffset(elements, start, &status);
  if (failed(status)) return false;
  PrimaryTaker taker(primaries);
  for (;;) {
    const int32_t next = ucol_next(elements, &status);
    if (failed(status)) return false;
    if (next == UCOL_NULLORDER || ucol_getOffset(elements) > end) return true;
    taker.take(next);
  }
}

// Appends the scalar values of [first, last] to `into`, each weighed as a
// text of its own. ICU's iterator takes a new text through an object made
// anew, so the chunk is one text, each code point followed by U+0000,
// which weighs nothing and which no contraction or prefix rule takes in;
// the iterator starts at each code point by its offset, and the code
// point's elements end where an element comes from beyond it.
bool weighChunk(UCollationElements* elements, UChar32 first, UChar32 last, Weighed& into) {
  // The text, and where each code point starts in it and one more, where
  // it ends; in arrays, and the items sized once and written in place, as
  // in appendItems.
  UChar text[3 * chunkSize];
  int32_t starts[chunkSize + 1];
  std::size_t count = 0;
  int32_t length = 0;
  for (UChar32 c = first; c <= last; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    starts[count++] = length;
    U16_APPEND_UNSAFE(text, length, c);
    text[length++] = 0;
  }
  if (count == 0) return true;
  starts[count] = length;
  UErrorCode status = U_ZERO_ERROR;
  ucol_setText(elements, text, length, &status);
  if (failed(status)) return false;
  const std::size_t at = into.codePointStart.size();
  const std::size_t pointsBefore = into.codePoints.size();
  into.codePoints.resize(pointsBefore + count);
  into.codePointStart.resize(at + count);
  into.primaryStart.resize(at + count);
  std::uint32_t* const points = into.codePoints.data() + pointsBefore;
  std::uint32_t* const codePointStart = into.codePointStart.data() + at;
  std::uint32_t* const primaryStart = into.primaryStart.data() + at;
  for (std::size_t k = 0; k < count; ++k) {
    // The code point ends where its U+0000 starts.
    if (!appendPrimariesAt(elements, starts[k], starts[k + 1] - 1, into.primaries)) return false;
    UChar32 c = 0;
    U16_GET_UNSAFE(text, starts[k], c);
    points[k] = static_cast<std::uint32_t>(c);
    codePointStart[k] = static_cast<std::uint32_t>(pointsBefore + k + 1);
    primaryStart[k] = static_cast<std::uint32_t>(into.primaries.size());
  }
  return true;
}

// Every scalar value as an item of `into`, in order: weighed by ICU where
// `asked` (ascending, disjoint) holds it, else as the item of the same
// code point in `root`, a walk of all of them.
bool weighRanges(UCollationElements* elements, std::span<const CodePointRange> asked,
                 const Weighed& root, Weighed& into) {
  into.codePointStart.reserve(scalarValueCount + 1);
  into.codePoints.reserve(scalarValueCount);
  into.primaryStart.reserve(scalarValueCount + 1);
  into.primaries.reserve(root.primaries.size() + scalarValueCount / 8);
  UChar32 next = 0;  // the first code point not yet in `into`
  for (const CodePointRange& range : asked) {
    appendItems(root, itemAt(next), itemAt(range.first), into);
    for (UChar32 c = range.first; c <= range.last; c += chunkSize) {
      if (!weighChunk(elements, c, std::min(range.last, c + (chunkSize - 1)), into)) return false;
    }
    next = range.last + 1;
  }
  appendItems(root, itemAt(next), scalarValueCount, into);
  return true;
}

// Code points whose weight ICU derives from the code point itself when no
// tailoring gives them one: unassigned and private-use code points, and the
// ideographs of Han, Tangut, Nüshu and the Khitan small script.
bool mayBeImplicit(UChar32 c) {
  const int8_t type = u_charType(c);
  if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR) return true;
  if (u_hasBinaryProperty(c, UCHAR_UNIFIED_IDEOGRAPH)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return U_SUCCESS(status) && (script == USCRIPT_TANGUT || script == USCRIPT_NUSHU ||
                               script == USCRIPT_KHITAN_SMALL_SCRIPT);
}

// Every code point whose canonical decomposition starts with a combining
// mark, with the classes that a discontiguous match looks at.
std::vector<PrimaryWeights::NonStarter> nonStarters() {
  std::vector<PrimaryWeights::NonStarter> found;
  for (UChar32 c = 0; c <= UCHAR_MAX_VALUE; ++c) {
    const int32_t lead = u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS);
    if (lead == 0 || U_IS_SURROGATE(c)) continue;
    const int32_t trail = u_getIntPropertyValue(c, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS);
    found.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint16_t>(lead),
                     static_cast<std::uint16_t>(trail)});
  }
  return found;
}

constexpr CodePointRange everyCodePoint[] = {{0, UCHAR_MAX_VALUE}};

std::unique_ptr<RootWeighing> weighRoot() {
  UErrorCode status = U_ZERO_ERROR;
  const Collator collator(ucol_open("root", &status));
  if (failed(status) || collator == nullptr) return nullptr;
  const Elements elements(ucol_openElements(collator.get(), nullptr, 0, &status));
  if (failed(status) || elements == nullptr) return nullptr;
  auto root = std::make_unique<RootWeighing>();
  if (!weighRanges(elements.get(), everyCodePoint, Weighed{}, root->codePoints)) {
    return nullptr;
  }
  root->mayBeImplicit.resize(scalarValueCount);
  for (std::size_t item = 0; item < scalarValueCount; ++item) {
    root->mayBeImplicit[item] =
        mayBeImplicit(static_cast<UChar32>(root->codePoints.codePoints[item]));
  }
  root->nonStarters = nonStarters();
  return root;
}

// The code points that may weigh otherwise than in the root collation, as
// ICU's tailored set names them; every one where the collator weighs digits
// by their numeric value, which changes digits that no rule tailors.
std::optional<std::vector<CodePointRange>> codePointsToAsk(const UCollator* collator, Walk walk) {
  const std::vector<CodePointRange> all(std::begin(everyCodePoint), std::end(everyCodePoint));
  if (walk == Walk::everyCodePoint) return all;
  UErrorCode status = U_ZERO_ERROR;
  const UColAttributeValue numeric = ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status);
  if (failed(status)) return std::nullopt;
  if (numeric == UCOL_ON) return all;
  const Set tailored(ucol_getTailoredSet(collator, &status));
  if (failed(status) || tailored == nullptr) return std::nullopt;
  std::vector<CodePointRange> ranges(static_cast<std::size_t>(uset_getRangeCount(tailored.get())));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    uset_getItem(tailored.get(), static_cast<int32_t>(i), &ranges[i].first, &ranges[i].last,
                 nullptr, 0, &status);
    if (failed(status)) return std::nullopt;
  }
  return ranges;
}

}  // namespace

bool appendPrimaries(UCollationElements* elements, const UChar* units, int32_t length,
                     std::vector<std::uint32_t>& primaries) {
  UErrorCode status = U_ZERO_ERROR;
  ucol_setText(elements, units, length, &status);
  PrimaryTaker taker(primaries);
  for (;;) {
    const int32_t next = ucol_next(elements, &status);
    if (failed(status)) return false;
    if (next == UCOL_NULLORDER) return true;
    taker.take(next);
  }
}

bool weigh(UCollationElements* elements, std::span<const std::uint32_t> text, Weighed& into) {
  const std::vector<UChar> units = utf16Of(text);
  if (!appendPrimaries(elements, units.data(), static_cast<int32_t>(units.size()),
                       into.primaries)) {
    return false;
  }
  into.codePoints.insert(into.codePoints.end(), text.begin(), text.end());
  closeItem(into);
  return true;
}

namespace {

std::mutex rootGuard;
std::shared_ptr<const RootWeighing> rootWeighed;

}  // namespace

std::shared_ptr<const RootWeighing> rootWeighing() {
  const std::lock_guard<std::mutex> lock(rootGuard);
  if (rootWeighed == nullptr) rootWeighed = weighRoot();
  return rootWeighed;
}

bool weighCodePoints(const UCollator* collator, UCollationElements* elements, Walk walk,
                     const RootWeighing& root, Weighed& into) {
  const std::optional<std::vector<CodePointRange>> asked = codePointsToAsk(collator, walk);
  return asked && weighRanges(elements, *asked, root.codePoints, into);
}

}  // namespace icu

void forgetRootWeighing() {
  const std::lock_guard<std::mutex> lock(icu::rootGuard);
  icu::rootWeighed.reset();
}

}  // namespace mirvo::platform
