#pragma once

#include <gmpxx.h>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace vorn::exact {

// Makes GMP throw std::bad_alloc instead of aborting. Idempotent; rat.cpp calls it from a static
// initialiser, and the module init calls it too in case the linker dropped that object.
void install_gmp_allocator();

// An exact rational in lowest terms: den >= 0, zero is 0/1, and the only values with den 0 are
// the infinities 1/0 and -1/0. 0/0 never exists.
struct Rat {
    mpz_class num{0};
    mpz_class den{1};

    // Normalised n/d; n/0 is the infinity of n's sign; empty for 0/0.
    static std::optional<Rat> make(mpz_class n, mpz_class d);
    static Rat integer(mpz_class n);
    static Rat infinity(bool negative);

    // Brings arbitrary fields (not both 0) into normal form.
    void normalize();

    bool is_infinite() const { return sgn(den) == 0; }

    // The numerator when den is 1.
    std::optional<mpz_class> to_int() const;
    Rat neg() const;
    Rat abs() const;
    // Empty for infinities of opposite sign.
    std::optional<Rat> add(const Rat& b) const;
    // Empty for equal infinities.
    std::optional<Rat> sub(const Rat& b) const;
    // An infinity times zero is zero.
    Rat mul(const Rat& b) const;
    // Empty when both are infinite.
    std::optional<Rat> div(const Rat& b) const;
    std::optional<Rat> recip() const;
    // Empty for an infinity.
    std::optional<mpz_class> ceil() const;
    // Empty when the result's digits alone would pass the budget of exact numbers, or when a
    // part made by multiplication would pass limits::PRODUCT_BYTES.
    std::optional<Rat> pow(std::int64_t e) const;
    // Bytes of digits the e-th power holds (saturating).
    std::uint64_t pow_bytes(std::int64_t e) const;
    // Bytes of digits of the e-th power's parts made by multiplication: a part that is zero or a
    // power of two is a shift, which costs one pass however long.
    std::uint64_t pow_product_bytes(std::int64_t e) const;
    // Exact root; empty for negatives and non-squares.
    std::optional<Rat> sqrt() const;
    double to_f64() const;

    // Fields are unique in normal form, so equality compares them.
    bool operator==(const Rat& b) const { return num == b.num && den == b.den; }
};

// The total order of Rat, infinities at the ends.
std::strong_ordering cmp(const Rat& a, const Rat& b);
inline std::strong_ordering operator<=>(const Rat& a, const Rat& b) { return cmp(a, b); }

// "5", "-5", "3r4", "-3r4", "_" (positive infinity), "__" (negative infinity).
std::string to_string(const Rat& x);
// "Rat { num: 3, den: 4 }"
std::string debug(const Rat& x);
std::ostream& operator<<(std::ostream& os, const Rat& x);

// Bytes of digits |v|^e holds, from the sizes alone (saturating).
std::uint64_t power_bytes(const mpz_class& v, std::uint64_t e);

// Conversions to double are correctly rounded: nearest, ties to even, subnormals included.
double ratio_to_f64(const mpz_class& num, const mpz_class& den);
double ext_to_f64(const mpz_class& v);
std::optional<std::int64_t> ext_to_i64(const mpz_class& v);
// Empty for infinities, NaN and floats that are not whole.
std::optional<mpz_class> f64_to_ext(double x);
// The exact value of a finite float.
std::optional<Rat> f64_exact(double x);
// The first continued-fraction convergent within 2^-44 of |x| relative; empty for NaN.
std::optional<Rat> f64_to_rat(double x);
// Least common multiple of the denominators; 1 for none, empty when one is infinite.
std::optional<mpz_class> common_denominator(std::span<const Rat> xs);

}  // namespace vorn::exact
