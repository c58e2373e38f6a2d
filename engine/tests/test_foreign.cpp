// The foreign conversions below the verbs: binary representation written and read back, forged
// representations the reader must refuse, hex, CRC-32, byte conversions and number texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "exact/rat.hpp"
#include "foreign/foreign.hpp"
#include "limits/stack.hpp"
#include "foreign/numfmt.hpp"

namespace vorn::foreign {
namespace {

using exact::Rat;

// Appends a 64-bit word with the lowest byte first, whatever the byte order of the machine. 227
// becomes E3 followed by seven zero bytes.
void put(Bytes& b, std::uint64_t w) {
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}
// Overwrites eight bytes that must already be there; the buffer does not grow.
void set(Bytes& b, std::size_t at, std::uint64_t w) {
  for (int k = 0; k < 8; ++k) b[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
}
// A block header: mark, type, count, rank and shape.
void header(Bytes& b, std::uint64_t type, std::uint64_t n, const std::vector<std::uint64_t>& shape) {
  // The mark is at byte 0, the type at 8, the count at 16, the rank at 24 and the shape from 32
  // on. A header takes 32 bytes for a scalar and 40 for a list, which the offsets in the tests
  // below rely on.
  put(b, 227);
  put(b, type);
  put(b, n);
  put(b, shape.size());
  for (auto a : shape) put(b, a);
}

// `levels` boxed lists of two offsets to the same next block, then the integer 7.
Bytes shared_chain(int levels) {
  Bytes b;
  for (int i = 0; i < levels; ++i) {
    // The list header takes 40 bytes and the two offsets 16, so 56, counted from the start of this
    // block, is where the next one begins.
    header(b, 32, 2, {2});
    put(b, 56);
    put(b, 56);
  }
  header(b, 4, 1, {});
  put(b, 7);
  return b;
}

Bytes written(const Array& a) {
  Bytes b;
  auto ok = write_block(a, b, Span{});
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed write is
  // recorded and the bytes so far are returned.
  EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().msg);
  return b;
}

Array boxed_list(std::vector<Array> v) {
  const auto n = v.size();
  return Array({n}, Data(std::move(v)));
}

Array ext(std::vector<mpz_class> v) {
  const auto n = v.size();
  return Array({n}, Data(std::move(v)));
}

std::vector<Array> every_kind() {
  // A quiet NaN with extra bits set, which survive only if the double is copied bit for bit.
  const double nan_payload = std::bit_cast<double>(std::uint64_t(0x7FF8000000000123));
  // Nine booleans and four characters do not fill whole words at a byte each, which tests the rule
  // that the output is a multiple of 8. The second extended integer is -2^64, just past one 64-bit
  // limb.
  std::vector<Array> out = {
      Array::scalar_i64(5),
      Array::from_i64({std::numeric_limits<std::int64_t>::min(), -1, 0, std::numeric_limits<std::int64_t>::max()}),
      Array({2, 3}, Data(std::vector<std::uint8_t>{1, 0, 1, 1, 1, 0})),
      Array({9}, Data(std::vector<std::uint8_t>(9, 1))),
      Array::from_f64({-0.0, 1.5, INFINITY, -INFINITY, nan_payload, 5e-324}),
      Array({2}, Data(std::vector<array::Complex>{{3, 4}, {-1, 0.5}})),
      Array::from_chars({U'a', 0, 0xFF, U'z'}),
      Array({0, 3}, Data::empty(DataKind::F64)),
      Array({3, 0, 2}, Data::empty(DataKind::Box)),
      ext({mpz_class(0), mpz_class("-18446744073709551616"), mpz_class("123456789012345678901234567890")}),
      Array({3}, Data(std::vector<Rat>{*Rat::make(1, 3), *Rat::make(-2, 7), Rat::infinity(true)})),
  };
  // The indices are positions in the list above, so a new row in the middle would change what is
  // nested here. The tests that cut and flip bytes take this last value through back().
  out.push_back(boxed_list({out[0], boxed_list({out[4], out[9]}), Array::boxed(Array::boxed(out[10]))}));
  return out;
}

TEST(BinaryRep, EveryKindReadsBackAsItWasWritten) {
  for (const Array& a : every_kind()) {
    const Bytes b = written(a);
    ASSERT_EQ(b.size() % 8, 0u);
    auto back = read_block(b, 0, Span{});
    ASSERT_TRUE(back.has_value()) << a.debug() << ": " << back.error().msg;
    EXPECT_EQ(back->kind(), a.kind());
    EXPECT_EQ(back->shape, a.shape);
    // Compared as bytes, so NaN payloads and the sign of zero count too.
    EXPECT_EQ(written(*back), b) << a.debug();
  }
}

TEST(BinaryRep, ColumnMajorWritesAsRowMajor) {
  const Array rows({2, 3}, Data(std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  // The same table stored column by column: 1 4, then 2 5, then 3 6.
  const Array cols({2, 3}, Data(std::vector<std::int64_t>{1, 4, 2, 5, 3, 6}), Layout::ColMajor);
  EXPECT_EQ(written(cols), written(rows));
}

TEST(BinaryRep, SymbolsAndWideCharactersAreRefused) {
  Bytes b;
  auto s = write_block(Array({1}, Data(std::vector<std::uint32_t>{0})), b, Span{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ErrorKind::NotYet);
  // The scalar before the wide character could be written on its own, so the writer must take back
  // whatever it has added when a later item is refused.
  auto c = write_block(boxed_list({Array::scalar_i64(1), Array::from_chars({U'a', 0x100})}), b, Span{});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, ErrorKind::Domain);
  EXPECT_TRUE(b.empty()) << "a refused write leaves no bytes behind";
}

TEST(BinaryRep, EveryCutShortInputIsAnErrorOrTheSameValue) {
  const Array a = every_kind().back();
  const Bytes full = written(a);
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + n);
    auto r = read_block(cut, 0, Span{});
    // A shortened input may still read, provided that writing the result gives back the full
    // bytes. That allows the loss of bytes that carry no value, but not a changed value.
    if (r) {
      EXPECT_EQ(written(*r), full) << "a cut at " << n << " read as something else";
    }
  }
}

TEST(BinaryRep, FlippedBitsNeverReadAsAnUnstableValue) {
  const Bytes full = written(every_kind().back());
  for (std::size_t i = 0; i < full.size(); ++i)
    for (int bit : {0, 3, 7}) {
      Bytes b = full;
      b[i] ^= static_cast<std::uint8_t>(1u << bit);
      auto r = read_block(b, 0, Span{});
      // A flip can hit the header and be refused, or hit an element and give a different but valid
      // value. So the result is not compared with the original; it only has to stay the same
      // through another write and read.
      if (!r) continue;
      const Bytes again = written(*r);
      auto r2 = read_block(again, 0, Span{});
      ASSERT_TRUE(r2.has_value());
      EXPECT_EQ(written(*r2), again);
    }
}

struct Forged {
  const char* what;
  Bytes bytes;
  ErrorKind kind;
  // Only the beginning is compared, so the rest of a message may carry details such as sizes.
  std::string msg_start;
};

std::vector<Forged> forged_inputs() {
  std::vector<Forged> out;
  const std::string malformed = "3!:2 was not given a binary representation: ";
  const std::string shortin = "3!:2 was given fewer bytes than a binary representation has";
  {
    Bytes b;
    // At 8 bytes each, 2^62 elements take 2^65 bytes, which wraps to 0 in 64 bits. The size check
    // must not rely on that product.
    header(b, 4, std::uint64_t(1) << 62, {std::uint64_t(1) << 62});
    out.push_back({"an element count far past the input", b, ErrorKind::Length, shortin});
  }
  {
    Bytes b;
    header(b, 4, 0, {});
    set(b, 24, ~std::uint64_t(0));  // rank 2^64 - 1
    out.push_back({"a rank far past the input", b, ErrorKind::Length, shortin});
  }
  {
    Bytes b;
    // The product is 2^68, which wraps to 0 and so seems to agree with the count of 0.
    header(b, 4, 0, {std::uint64_t(1) << 32, std::uint64_t(1) << 32, 16});
    out.push_back({"a shape whose product wraps to the count", b, ErrorKind::Domain, malformed});
  }
  {
    Bytes b;
    // The zero axis makes the product 0, equal to the count, so only a check on each axis can
    // refuse the other one.
    header(b, 4, 0, {0, ~std::uint64_t(0)});
    out.push_back({"an axis past the longest beside a zero axis", b, ErrorKind::Limit, "an axis of"});
  }
  {
    Bytes b;
    header(b, 1, 1, {});
    put(b, 2);
    out.push_back({"a boolean of 2", b, ErrorKind::Domain, malformed + "a boolean element cannot be 2"});
  }
  {
    Bytes b;
    header(b, 4096, 1, {});
    put(b, 0);
    out.push_back({"an unknown type", b, ErrorKind::NotYet, "the value a binary representation of type 4096"});
  }
  {
    Bytes b;
    header(b, 32, 1, {});
    put(b, 0);  // the one box points at the block itself
    out.push_back({"a box that holds itself", b, ErrorKind::Domain, malformed + "a box holds itself"});
  }
  {
    Bytes b;
    header(b, 32, 1, {});
    // The offset is 2^64 - 8. Adding the eight bytes of a word gives 0, so an end worked out by
    // plain addition would seem to lie inside the input.
    put(b, ~std::uint64_t(0) - 7);
    out.push_back({"a box offset that wraps", b, ErrorKind::Length, shortin});
  }
  {
    // 1001 boxes, each holding the next: one level past the nesting cap.
    Bytes b;
    for (int i = 0; i < 1001; ++i) {
      header(b, 32, 1, {});
      // A scalar header of 32 bytes plus this offset makes 40, the start of the next block.
      put(b, 40);
    }
    header(b, 4, 0, {0});
    out.push_back({"boxes nested past the cap", b, ErrorKind::Limit, "3!:2 handles boxes nested at most 1000 deep"});
  }
  {
    // 2^40 elements from a few hundred bytes.
    out.push_back({"shared blocks that multiply", shared_chain(40), ErrorKind::Limit, "a result of"});
  }
  {
    Bytes b;
    header(b, 64, 1, {});
    put(b, 40);
    // Here the axis is read as a signed count, and -2^63 has no positive counterpart in 64 bits,
    // so it cannot simply be negated.
    header(b, 2, 0, {std::uint64_t(1) << 63});  // the most negative limb count
    out.push_back({"the most negative limb count", b, ErrorKind::Length, shortin});
  }
  {
    Bytes b;
    header(b, 64, 1, {});
    put(b, 40);
    // A 5 stands where the block at offset 40 should have its mark, 227.
    put(b, 5);
    out.push_back({"a magnitude without its mark", b, ErrorKind::Domain, malformed + "a magnitude does not begin"});
  }
  {
    Bytes b;
    header(b, 128, 1, {});
    // The header and the two offsets take 48 bytes, so numerator and denominator share the one
    // zero magnitude that follows.
    put(b, 48);
    put(b, 48);
    header(b, 2, 0, {0});  // 0 over 0
    out.push_back({"a rational 0 over 0", b, ErrorKind::Domain, malformed + "a rational with no numerator"});
  }
  {
    Bytes b;
    // Only eight bytes are given, yet the error is about the mark and not the length: the mark is
    // judged first.
    put(b, 226);
    out.push_back({"a wrong mark", b, ErrorKind::Domain, malformed + "it does not begin as one"});
  }
  return out;
}

TEST(BinaryRep, ForgedInputsAreClearErrors) {
  for (const Forged& f : forged_inputs()) {
    auto r = read_block(f.bytes, 0, Span{});
    ASSERT_FALSE(r.has_value()) << f.what;
    EXPECT_EQ(r.error().kind, f.kind) << f.what << ": " << r.error().msg;
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented frames are several times larger: the stack check may answer before the cap.
    if (r.error().msg == limits::too_deep(std::nullopt).msg) continue;
#endif
    EXPECT_EQ(r.error().msg.rfind(f.msg_start, 0), 0u) << f.what << ": " << r.error().msg;
  }
}

TEST(BinaryRep, SharedBlocksWithinTheCeilingReadOnceAndExpand) {
  // 2^20 leaves, read in time linear in the input.
  auto r = read_block(shared_chain(20), 0, Span{});
  ASSERT_TRUE(r.has_value()) << r.error().msg;
  Array a = *r;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(a.kind(), DataKind::Box);
    ASSERT_EQ(a.count(), 2u);
    // Steps into the second item each time; after 20 levels only the integer is left.
    a = a.data.view<Array>()[1];
  }
  EXPECT_EQ(a, Array::scalar_i64(7));
}

TEST(BinaryRep, MagnitudesReadBack) {
  Bytes b;
  // The magnitude is 2^128 + 1, whose 64-bit limbs are 1, 0 and 1, so a zero in the middle has to
  // be kept.
  const mpz_class v("-340282366920938463463374607431768211457");
  write_magnitude(v, b);
  auto r = read_magnitude(b, 0, Span{});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, v);
  EXPECT_EQ(*read_word(b, 0, Span{}), 227);
  // Only four bytes are left at this position, half a word.
  EXPECT_FALSE(read_word(b, b.size() - 4, Span{}).has_value());
  // Adding 8 to 2^64 - 1 wraps to 7, which must not pass as an end within the buffer.
  EXPECT_FALSE(read_word(b, ~std::uint64_t(0), Span{}).has_value());
}

TEST(Hex, SixteenDigitsPerWord) {
  auto h = hex_rep(Array::scalar_i64(5), Span{});
  ASSERT_TRUE(h.has_value());
  // Four header words and the element make five rows. Digits follow the bytes in stored order, so
  // 227 starts with e3.
  ASSERT_EQ(h->shape, (Shape{5, 16}));
  const auto c = h->data.view<char32_t>();
  EXPECT_EQ(std::u32string(c.begin(), c.begin() + 16), U"e300000000000000");
  EXPECT_EQ(std::u32string(c.end() - 16, c.end()), U"0500000000000000");
}

TEST(Crc32, KnownValues) {
  auto text = [](std::string_view s) { return Array::from_chars(std::vector<char32_t>(s.begin(), s.end())); };
  // The checksum is returned as a signed 32-bit number. The top bit of 0xCBF43926 is set, so the
  // expected integer is negative.
  EXPECT_EQ(*crc32(text("123456789"), Span{}), Array::scalar_i64(std::int32_t(0xCBF43926u)));
  EXPECT_EQ(*crc32(text(""), Span{}), Array::scalar_i64(0));
  EXPECT_EQ(*crc32(text("The quick brown fox jumps over the lazy dog"), Span{}),
            Array::scalar_i64(std::int32_t(0x414FA339u)));
  EXPECT_EQ(crc32(Array::from_chars({0x100}), Span{}).error().kind, ErrorKind::Domain);
}

TEST(Bytes, IntegerWidthsRoundTripAndWrap) {
  const Array v = Array::from_i64({std::numeric_limits<std::int64_t>::min(), -1, 0, 70000, 1});
  for (std::int64_t w : {1, 2, 3, 4}) {
    auto b = int_bytes(w, v, Span{});
    ASSERT_TRUE(b.has_value());
    // A positive code turns integers into bytes and the same code negated reads them back.
    auto back = int_bytes(-w, *b, Span{});
    ASSERT_TRUE(back.has_value());
    const auto got = back->data.view<std::int64_t>();
    // Code 3 keeps all 64 bits, so even the smallest integer returns unchanged.
    if (w == 3) {
      EXPECT_EQ(*back, v);
    }
    if (w == 1) {
      // Code 1 keeps 16 bits: 70000 - 65536 = 4464.
      EXPECT_EQ(got[3], std::int16_t(70000));
    }
    if (w == 4) {
      EXPECT_EQ(got[1], 0xFFFFFFFF);  // width 4 reads unsigned
    }
  }
  // Three bytes are not a whole number of 8-byte elements.
  EXPECT_EQ(int_bytes(-3, Array::from_chars({1, 2, 3}), Span{}).error().kind, ErrorKind::Length);
  EXPECT_EQ(int_bytes(5, v, Span{}).error().kind, ErrorKind::Domain);
}

TEST(Bytes, FloatWidthsRoundTrip) {
  // Each value is exact in single precision, so the narrow width loses nothing either.
  const Array v = Array::from_f64({-0.0, 1.5, INFINITY, -2.25});
  for (std::int64_t w : {1, 2}) {
    auto b = float_bytes(w, v, Span{});
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->count(), 4u * (w == 1 ? 4 : 8));
    auto back = float_bytes(-w, *b, Span{});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
    // Doubles compare -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(back->data.view<double>()[0]));
  }
  EXPECT_EQ(float_bytes(-2, Array::from_chars({1, 2, 3, 4}), Span{}).error().kind, ErrorKind::Length);
}

TEST(NumberText, DecimalTextRoundsHalfUpOnItsDigits) {
  struct Row {
    const char* text;
    std::uint64_t d;
    const char* want;
  };
  // Rounding works on the written digits, so the half in 1.25 goes up to 1.3. A carry may add a
  // digit, as from 99.96 to 100.0, and spare leading zeros are dropped.
  for (const Row& r : {Row{"12.3456", 2, "12.35"}, Row{"9.995", 2, "10.00"}, Row{"0.5", 0, "1"},
                       Row{"7", 3, "7.000"}, Row{"000.04", 1, "0.0"}, Row{"99.96", 1, "100.0"},
                       Row{"1.25", 1, "1.3"}}) {
    EXPECT_EQ(round_decimal_text(r.text, r.d), r.want) << r.text << " " << r.d;
  }
}

TEST(NumberText, FixedDigitsUnderBothRegimes) {
  // The double nearest to 1.005 lies slightly below it. Without the flag the result is 1.00; with
  // it the value rounds as the decimal 1.005 would.
  EXPECT_EQ(fixed_digits(1.005, 2, false), "1.00");
  EXPECT_EQ(fixed_digits(1.005, 2, true), "1.01");
  EXPECT_EQ(fixed_digits(0.125, 2, false), "0.13");
  EXPECT_EQ(fixed_digits(2.5, 0, false), "3");
  EXPECT_EQ(fixed_digits(0.012, 3, false), "0.012");
  EXPECT_EQ(fixed_digits(1e20, 0, true), "100000000000000000000");
  // Past 9e15 the exact binary value is rounded, ties to even.
  EXPECT_EQ(fixed_digits(9007199254740993.0, 0, false), "9007199254740992");
  EXPECT_EQ(fixed_digits(1e16 + 2, 1, false), "10000000000000002.0");
}

TEST(NumberText, ScaledDigitsCarryIntoTheExponent) {
  // The second part is the power of ten of the first digit. 9.996 rounds to 10.0 at three digits,
  // so the digits become 100 and the exponent goes from 0 to 1.
  EXPECT_EQ(scaled_digits(9.996, 3), (std::pair<std::string, std::int64_t>{"100", 1}));
  EXPECT_EQ(scaled_digits(1234.5, 2), (std::pair<std::string, std::int64_t>{"12", 3}));
  EXPECT_EQ(scaled_digits(0.0, 3), (std::pair<std::string, std::int64_t>{"000", 0}));
  EXPECT_EQ(scaled_digits(1e-300, 1), (std::pair<std::string, std::int64_t>{"1", -300}));
}

TEST(NumberText, ExactScalingRoundsTiesToEven) {
  EXPECT_EQ(rounded_scaled(0.5, 0), 0);
  EXPECT_EQ(rounded_scaled(1.5, 0), 2);
  EXPECT_EQ(rounded_scaled(2.5, 0), 2);
  EXPECT_EQ(rounded_scaled(-2.5, 0), 2);  // magnitude
  EXPECT_EQ(rounded_scaled(0.125, 2), 12);  // 12.5 exactly
  EXPECT_EQ(rounded_scaled(1.005, 2), 100);  // the double is below 1.005
  // The nearest double to 1e23 is a little below it, and all of its digits are shown.
  EXPECT_EQ(fixed_decimals(1e23, 0), "99999999999999991611392");
}

TEST(NumberText, FormatSpecsParseAndRefuse) {
  auto s = parse_spec("12.3", Span{});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width, 12u);
  EXPECT_EQ(s->decimals, 3u);
  EXPECT_FALSE(parse_spec("1.x", Span{}).has_value());
  // The width has too many digits for 64 bits and must be refused, not wrapped.
  EXPECT_FALSE(parse_spec("99999999999999999999999.1", Span{}).has_value());
  // "-3.14" has five characters, so three blanks in front fill the width of 8.
  EXPECT_EQ(placed(FormatSpec{8, 2}, -3.14159), "   -3.14");
}

}  // namespace
}  // namespace vorn::foreign
