#include "util/PowerOfTen.h"
#include "util/ExtendedArithmetic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace duroridu {
namespace {

// The largest n with 10^n inside the extended range.
constexpr int kLargestFinitePower = 4932;

// A non-negative integer of any size, 32-bit limbs, least significant first,
// no leading zero limbs (zero has no limbs). Only what exact powers of ten
// need: multiplying by a small factor, shifting left, comparing and reading
// bits.
class Natural {
 public:
  explicit Natural(std::uint64_t value) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }

  // 5^n, multiplied in steps of 5^13, the largest power of five in a limb.
  static Natural PowerOfFive(int n) {
    Natural result(1);
    for (; n >= 13; n -= 13) result.Multiply(1220703125u);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5u;
    result.Multiply(rest);
    return result;
  }

  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void Add(const Natural& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t sum = carry + limbs_[i] + (i < other.limbs_.size() ? other.limbs_[i] : 0u);
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  void ShiftLeft(long bits) {
    if (limbs_.empty() || bits <= 0) return;
    const std::size_t whole = static_cast<std::size_t>(bits / 32);
    const unsigned part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0u);
  }

  long BitLength() const {
    if (limbs_.empty()) return 0;
    long length = static_cast<long>(limbs_.size() - 1) * 32;
    for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++length;
    return length;
  }

  bool Bit(long index) const {
    if (index < 0) return false;
    const std::size_t limb = static_cast<std::size_t>(index / 32);
    if (limb >= limbs_.size()) return false;
    return ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  // Any bit below `index` set?
  bool AnyBitBelow(long index) const {
    if (index <= 0) return false;
    const std::size_t whole = static_cast<std::size_t>(index / 32);
    for (std::size_t i = 0; i < whole && i < limbs_.size(); ++i) {
      if (limbs_[i] != 0) return true;
    }
    for (long i = static_cast<long>(whole) * 32; i < index; ++i) {
      if (Bit(i)) return true;
    }
    return false;
  }

  // Bits [from, from + 64) as an integer.
  std::uint64_t Bits64(long from) const {
    std::uint64_t result = 0;
    for (int i = 63; i >= 0; --i) result = (result << 1) | (Bit(from + i) ? 1u : 0u);
    return result;
  }

  friend int Compare(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// The extended value nearest to value * 2^scale, ties to even. The value's
// top 64 bits form the significand, the bit below them decides, and every
// lower bit is sticky. Every step is exact once the significand is 64 bits
// wide (the caller sees to that), so the rounding mode does not matter.
Extended RoundToExtended(const Natural& value, long scale) {
  const long length = value.BitLength();
  long shift = length > 64 ? length - 64 : 0;
  std::uint64_t significand = value.Bits64(shift);
  if (shift > 0 && value.Bit(shift - 1) && (value.AnyBitBelow(shift - 1) || (significand & 1u) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of 64 bits: 2^64 = 2^63 * 2
      significand = std::uint64_t{1} << 63;
      ++shift;
    }
  }
  // Split in two 32-bit halves so that no conversion has to round.
  const Extended high = static_cast<Extended>(significand >> 32) * 4294967296.0L;
  const Extended low = static_cast<Extended>(significand & 0xFFFFFFFFu);
  return std::ldexp(high + low, static_cast<int>(shift + scale));
}

// The table is filled a block of powers at a time, when a power of the block
// is first asked for: measurement files and formatted numbers need the first
// few dozen, and building all of them would cost a short run of the program
// more than its work. Every entry is the same rounding of the same exact
// 5^n * 2^n however the block is reached.
constexpr int kBlockPowers = 64;
constexpr int kBlocks = (kLargestFinitePower + kBlockPowers) / kBlockPowers;

struct PowerTable {
  std::array<Extended, kLargestFinitePower + 1> powers{};
  std::array<std::once_flag, kBlocks> filled;
};

PowerTable& Powers() {
  static PowerTable table;
  return table;
}

void FillBlock(PowerTable& table, int block) {
  ExtendedArithmeticScope scope;  // high + low above needs the 64-bit significand
  const int first = block * kBlockPowers;
  const int last = std::min(first + kBlockPowers - 1, kLargestFinitePower);
  Natural five = Natural::PowerOfFive(first);
  for (int n = first; n <= last; ++n) {
    if (n > first) five.Multiply(5u);
    table.powers[static_cast<std::size_t>(n)] = RoundToExtended(five, n);  // 10^n = 5^n * 2^n
  }
}

}  // namespace

Extended PowerOfTen(int n) {
  if (n < 0) throw std::out_of_range("PowerOfTen: negative exponent");
  if (n > kLargestFinitePower) return std::numeric_limits<Extended>::infinity();
  PowerTable& table = Powers();
  const int block = n / kBlockPowers;
  std::call_once(table.filled[static_cast<std::size_t>(block)], FillBlock, std::ref(table), block);
  return table.powers[static_cast<std::size_t>(n)];
}

int CompareWithPowerOfTen(Extended value, int k) {
  // value = m * 2^e exactly, m a 64-bit integer.
  int exponent = 0;
  const Extended fraction = std::frexp(value, &exponent);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  const long e = static_cast<long>(exponent) - 64;

  Natural left(m);
  if (k >= 0) {
    // m * 2^e against 5^k * 2^k
    Natural right = Natural::PowerOfFive(k);
    const long s = e - k;
    if (s >= 0) {
      left.ShiftLeft(s);
    } else {
      right.ShiftLeft(-s);
    }
    return Compare(left, right);
  }
  // m * 2^e against 10^-j, that is m * 5^j * 2^(e + j) against 1
  const int j = -k;
  const long s = e + j;
  if (s >= 0) return 1;  // m * 5^j >= 5 > 1
  Natural low = Natural::PowerOfFive(j);
  Natural high = low;
  low.Multiply(static_cast<std::uint32_t>(m));  // m * 5^j by the halves of m
  high.Multiply(static_cast<std::uint32_t>(m >> 32));
  high.ShiftLeft(32);
  high.Add(low);
  Natural one(1);
  one.ShiftLeft(-s);
  return Compare(high, one);
}

}  // namespace duroridu
