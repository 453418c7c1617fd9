/*
 * Both lookups binary-search tables sorted by lo: upper_bound finds the first range starting past
 * the value, so only the range before it can hold it.
 */
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fenu::text {
namespace {

struct Range {
  uint16_t lo, hi;
};
#include "text/printable_table.inc"

struct UpperRun {
  uint16_t lo, hi;
  uint8_t stride;
  int32_t delta;
};
#include "text/upper_table.inc"

}  // namespace

bool is_printable(char32_t c) {
  const uint32_t plane = c >> 16;
  if (plane > 16) return false;
  // Plane 16 reads kPlaneStart[17] as its end, so that table needs 18 entries.
  const Range* first = kPrintable + kPlaneStart[plane];
  const Range* last = kPrintable + kPlaneStart[plane + 1];
  const uint32_t low = c & 0xffff;
  const Range* it =
      std::upper_bound(first, last, low, [](uint32_t v, const Range& r) { return v < r.lo; });
  return it != first && low <= std::prev(it)->hi;
}

char16_t upper_case(char16_t unit) {
  const auto* it = std::upper_bound(std::begin(kUpper), std::end(kUpper), unit,
                                    [](char16_t v, const UpperRun& r) { return v < r.lo; });
  if (it == std::begin(kUpper)) return unit;
  const UpperRun& run = *std::prev(it);
  // With lo 0x0101 and stride 2, 0x0103 maps but 0x0102 is returned unchanged.
  if (unit > run.hi || (unit - run.lo) % run.stride != 0) return unit;
  return static_cast<char16_t>(unit + run.delta);
}

}  // namespace fenu::text
