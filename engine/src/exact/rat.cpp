#include "exact/rat.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>

#include "exact/product.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"

namespace vorn::exact {

static_assert(sizeof(long) == 8, "GMP word conversions assume 64-bit long");

namespace {

// Blocks of digits are counted against the budget of exact numbers; GMP gives the size of each
// block it frees or resizes. Past the budget a block is still made: an exception thrown from
// inside an operation of GMP loses its scratch blocks and can leave a number's recorded size out
// of step with its block, so the budget is enforced between operations (the stop checks). Only
// a failed malloc, which leaves nothing sound to do, throws here. A block of a few limbs costs no more than an element of another
// kind, which the element ceiling bounds, so small numbers skip the count.
constexpr std::size_t COUNTED_FROM = 64;

std::size_t counted(std::size_t n) { return n >= COUNTED_FROM ? n : 0; }

void* gmp_alloc(std::size_t n) {
    if (counted(n)) limits::take_exact_bytes(n);
    void* p = std::malloc(n ? n : 1);
    if (!p) {
        if (counted(n)) limits::give_exact_bytes(n);
        throw std::bad_alloc();
    }
    return p;
}

void* gmp_realloc(void* p, std::size_t old, std::size_t n) {
    const std::size_t was = counted(old), now = counted(n);
    if (now > was) limits::take_exact_bytes(now - was);
    void* q = std::realloc(p, n ? n : 1);
    if (!q) {
        if (now > was) limits::give_exact_bytes(now - was);
        throw std::bad_alloc();
    }
    if (now < was) limits::give_exact_bytes(was - now);
    return q;
}

void gmp_free(void* p, std::size_t n) {
    if (counted(n)) limits::give_exact_bytes(n);
    std::free(p);
}

struct AllocatorInstaller {
    AllocatorInstaller() { install_gmp_allocator(); }
} INSTALLER;

constexpr double INF = std::numeric_limits<double>::infinity();

std::size_t bit_length(const mpz_class& v) { return sgn(v) == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// Correctly rounded (q + f) * 2^e for q < 2^64 with at least 55 bits, where 0 <= f < 1 and f > 0
// exactly when sticky; the spare bits below the double's precision make the rounding exact.
double round_scaled(std::uint64_t q, bool sticky, std::int64_t e, bool negative) {
    const std::int64_t bits = std::bit_width(q);
    const std::int64_t top = bits - 1 + e;
    double r;
    if (top >= 1024) {
        r = INF;
    } else {
        // Keep 53 bits, or fewer where the result is subnormal (its last bit weighs 2^-1074).
        const std::int64_t drop = std::max<std::int64_t>(bits - 53, -1074 - e);
        if (drop >= bits + 2) {
            r = 0.0;  // below 2^-1076, so nearer zero than the smallest subnormal
        } else {
            std::uint64_t m = drop >= 64 ? 0 : q >> drop;
            const std::uint64_t rest = drop >= 64 ? q : q & ((std::uint64_t{1} << drop) - 1);
            const std::uint64_t half = std::uint64_t{1} << (drop - 1);
            if (rest > half || (rest == half && (sticky || (m & 1)))) ++m;
            r = std::ldexp(static_cast<double>(m), static_cast<int>(drop + e));
        }
    }
    return negative ? -r : r;
}

// |x| = m * 2^e for a finite float.
struct FloatParts {
    bool negative;
    std::uint64_t m;
    int e;
};

FloatParts split(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {std::signbit(x), frac, -1074};
    return {std::signbit(x), frac | (std::uint64_t{1} << 52), biased - 1075};
}

mpz_class from_u64(std::uint64_t v) { return mpz_class(static_cast<unsigned long>(v)); }

}  // namespace

void install_gmp_allocator() {
    static std::once_flag once;
    std::call_once(once, [] { mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free); });
}

std::optional<Rat> Rat::make(mpz_class n, mpz_class d) {
    if (sgn(d) == 0) {
        if (sgn(n) == 0) return std::nullopt;
        return infinity(sgn(n) < 0);
    }
    Rat r{std::move(n), std::move(d)};
    r.normalize();
    return r;
}

Rat Rat::integer(mpz_class n) { return Rat{std::move(n), 1}; }

Rat Rat::infinity(bool negative) { return Rat{negative ? -1 : 1, 0}; }

void Rat::normalize() {
    if (sgn(den) < 0) {
        mpz_neg(num.get_mpz_t(), num.get_mpz_t());
        mpz_neg(den.get_mpz_t(), den.get_mpz_t());
    }
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    if (sgn(g) == 0 || g == 1) return;
    mpz_divexact(num.get_mpz_t(), num.get_mpz_t(), g.get_mpz_t());
    mpz_divexact(den.get_mpz_t(), den.get_mpz_t(), g.get_mpz_t());
}

std::optional<mpz_class> Rat::to_int() const {
    if (den != 1) return std::nullopt;
    return num;
}

Rat Rat::neg() const { return Rat{-num, den}; }

Rat Rat::abs() const { return Rat{::abs(num), den}; }

std::optional<Rat> Rat::add(const Rat& b) const {
    if (is_infinite() || b.is_infinite()) {
        if (is_infinite() && b.is_infinite()) {
            if (sgn(num) != sgn(b.num)) return std::nullopt;
            return *this;
        }
        return is_infinite() ? *this : b;
    }
    if (den == 1 && b.den == 1) return Rat{num + b.num, 1};
    Rat r{times(num, b.den) + times(b.num, den), times(den, b.den)};
    r.normalize();
    return r;
}

std::optional<Rat> Rat::sub(const Rat& b) const {
    if (den == 1 && b.den == 1) return Rat{num - b.num, 1};
    return add(b.neg());
}

Rat Rat::mul(const Rat& b) const {
    if (is_infinite() || b.is_infinite()) {
        if (sgn(num) == 0 || sgn(b.num) == 0) return Rat{};
        return infinity((sgn(num) < 0) != (sgn(b.num) < 0));
    }
    if (den == 1 && b.den == 1) return Rat{times(num, b.num), 1};
    Rat r{times(num, b.num), times(den, b.den)};
    r.normalize();
    return r;
}

std::optional<Rat> Rat::div(const Rat& b) const {
    if (is_infinite()) {
        if (b.is_infinite()) return std::nullopt;
        // A zero divisor counts as positive.
        return infinity((sgn(num) < 0) != (sgn(b.num) < 0));
    }
    if (sgn(b.num) == 0) {
        if (sgn(num) == 0) return Rat{};
        return infinity(sgn(num) < 0);
    }
    return make(times(num, b.den), times(den, b.num));
}

std::optional<Rat> Rat::recip() const { return Rat{1, 1}.div(*this); }

std::optional<mpz_class> Rat::ceil() const {
    if (is_infinite()) return std::nullopt;
    mpz_class c;
    mpz_cdiv_q(c.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    return c;
}

std::uint64_t power_bytes(const mpz_class& v, std::uint64_t e) {
    if (e == 0 || mpz_cmpabs_ui(v.get_mpz_t(), 1) <= 0) return sizeof(mp_limb_t);
    long ex = 0;
    const double m = std::fabs(mpz_get_d_2exp(&ex, v.get_mpz_t()));  // |v| = m 2^ex, 0.5 <= m < 1
    const long double bits = static_cast<long double>(e) * (static_cast<long double>(ex) + std::log2(m)) + 1;
    const long double bytes = std::ceil(bits / 8);
    return bytes >= 1.8e19L ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

std::uint64_t Rat::pow_bytes(std::int64_t e) const {
    const std::uint64_t m = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    // A numerator or denominator of magnitude 1 stays one limb: only the other one grows.
    const bool n1 = mpz_cmpabs_ui(num.get_mpz_t(), 1) <= 0, d1 = den == 1;
    if (n1 || d1) return n1 && d1 ? sizeof(mp_limb_t) : power_bytes(n1 ? den : num, m);
    const std::uint64_t a = power_bytes(num, m), b = power_bytes(den, m);
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

namespace {

// Whether |v|^e is made by a shift: v is zero or plus or minus a power of two.
bool shifted_power(const mpz_class& v) {
    return sgn(v) == 0 || bit_length(v) == mpz_scan1(v.get_mpz_t(), 0) + 1;
}

}  // namespace

std::uint64_t Rat::pow_product_bytes(std::int64_t e) const {
    const std::uint64_t m = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    const std::uint64_t a = shifted_power(num) ? 0 : power_bytes(num, m);
    const std::uint64_t b = shifted_power(den) ? 0 : power_bytes(den, m);
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

namespace {

// |v|^e with v's sign to the odd powers: a power of two as a shift, else by squaring, the stop
// checked between the multiplications (each may take long on numbers of this size).
mpz_class int_pow(const mpz_class& v, std::uint64_t e) {
    mpz_class r;
    const std::size_t low = mpz_scan1(v.get_mpz_t(), 0);
    if (sgn(v) != 0 && bit_length(v) == low + 1) {
        mpz_set_ui(r.get_mpz_t(), 1);
        mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), low * e);
        if (sgn(v) < 0 && (e & 1)) r = -r;
        return r;
    }
    r = 1;
    for (int b = std::bit_width(e); b-- > 0;) {
        limits::poll();
        r *= r;
        if (e >> b & 1) r *= v;
    }
    return r;
}

}  // namespace

std::optional<Rat> Rat::pow(std::int64_t e) const {
    if (e == 0) return Rat{1, 1};
    const std::uint64_t magnitude = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    // Refuse from the sizes alone, before anything is allocated.
    if (pow_bytes(e) > limits::exact_budget() || pow_product_bytes(e) > limits::PRODUCT_BYTES) return std::nullopt;
    Rat r;
    r.num = int_pow(num, magnitude);
    r.den = int_pow(den, magnitude);
    if (e > 0) return r;
    return Rat{1, 1}.div(r);
}

std::optional<Rat> Rat::sqrt() const {
    if (sgn(num) < 0) return std::nullopt;
    Rat r;
    mpz_sqrt(r.num.get_mpz_t(), num.get_mpz_t());
    mpz_sqrt(r.den.get_mpz_t(), den.get_mpz_t());
    if (times(r.num, r.num) != num || times(r.den, r.den) != den) return std::nullopt;
    return r;
}

double Rat::to_f64() const { return ratio_to_f64(num, den); }

std::strong_ordering cmp(const Rat& a, const Rat& b) {
    const bool ai = a.is_infinite(), bi = b.is_infinite();
    if (ai || bi) {
        const int sa = ai ? sgn(a.num) : 0, sb = bi ? sgn(b.num) : 0;
        return sa <=> sb;
    }
    const int c = (a.den == b.den) ? cmp(a.num, b.num) : cmp(times(a.num, b.den), times(b.num, a.den));
    return c <=> 0;
}

std::string to_string(const Rat& x) {
    if (x.is_infinite()) return sgn(x.num) > 0 ? "_" : "__";
    if (x.den == 1) return decimal(x.num);
    return decimal(x.num) + "r" + decimal(x.den);
}

std::string debug(const Rat& x) { return "Rat { num: " + x.num.get_str() + ", den: " + x.den.get_str() + " }"; }

std::ostream& operator<<(std::ostream& os, const Rat& x) { return os << debug(x); }

double ext_to_f64(const mpz_class& v) {
    const std::size_t bits = bit_length(v);
    if (bits <= 64) {
        const double d = static_cast<double>(mpz_getlimbn(v.get_mpz_t(), 0));
        return sgn(v) < 0 ? -d : d;
    }
    if (bits > 1100) return sgn(v) < 0 ? -INF : INF;
    // Top 64 bits with the lowest set when anything below is nonzero (round to odd), so the one
    // rounding to 53 bits is the correct one.
    const std::size_t dropped = bits - 64;
    mpz_class top;
    mpz_tdiv_q_2exp(top.get_mpz_t(), v.get_mpz_t(), dropped);
    std::uint64_t word = mpz_getlimbn(top.get_mpz_t(), 0);
    if (mpz_scan1(v.get_mpz_t(), 0) < dropped) word |= 1;
    const double d = std::ldexp(static_cast<double>(word), static_cast<int>(dropped));
    return sgn(v) < 0 ? -d : d;
}

double ratio_to_f64(const mpz_class& num, const mpz_class& den) {
    const int sn = sgn(num), sd = sgn(den);
    if (sd == 0) return sn < 0 ? -INF : sn == 0 ? 0.0 : INF;
    if (sn == 0) return 0.0;
    const std::size_t la = bit_length(num), lb = bit_length(den);
    // Both exact as doubles: the one division rounds correctly.
    if (la <= 53 && lb <= 53) return static_cast<double>(num.get_si()) / static_cast<double>(den.get_si());
    const bool negative = (sn < 0) != (sd < 0);
    // The quotient lies between 2^(diff-1) and 2^(diff+1).
    const std::int64_t diff = static_cast<std::int64_t>(la) - static_cast<std::int64_t>(lb);
    if (diff > 1025) return negative ? -INF : INF;
    if (diff < -1076) return negative ? -0.0 : 0.0;
    // Scale so the integer quotient has 56 or 57 bits; the remainder only decides the sticky bit.
    const std::int64_t s = 56 - diff;
    mpz_class a, b, q, r;
    mpz_abs(a.get_mpz_t(), num.get_mpz_t());
    mpz_abs(b.get_mpz_t(), den.get_mpz_t());
    bool sticky = false;
    if (s >= 0) {
        mpz_mul_2exp(a.get_mpz_t(), a.get_mpz_t(), static_cast<mp_bitcnt_t>(s));
    } else {
        const auto t = static_cast<mp_bitcnt_t>(-s);
        sticky = mpz_scan1(a.get_mpz_t(), 0) < t;
        mpz_tdiv_q_2exp(a.get_mpz_t(), a.get_mpz_t(), t);
    }
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    sticky = sticky || sgn(r) != 0;
    return round_scaled(mpz_getlimbn(q.get_mpz_t(), 0), sticky, -s, negative);
}

std::optional<std::int64_t> ext_to_i64(const mpz_class& v) {
    if (!v.fits_slong_p()) return std::nullopt;
    return v.get_si();
}

std::optional<mpz_class> f64_to_ext(double x) {
    if (!std::isfinite(x) || std::trunc(x) != x) return std::nullopt;
    if (x == 0) return mpz_class(0);
    const FloatParts p = split(x);
    mpz_class v = from_u64(p.m);
    if (p.e >= 0)
        mpz_mul_2exp(v.get_mpz_t(), v.get_mpz_t(), static_cast<mp_bitcnt_t>(p.e));
    else
        mpz_tdiv_q_2exp(v.get_mpz_t(), v.get_mpz_t(), static_cast<mp_bitcnt_t>(-p.e));  // exact: x is whole
    if (p.negative) v = -v;
    return v;
}

std::optional<Rat> f64_exact(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    if (x == 0) return Rat{};
    const FloatParts p = split(x);
    mpz_class m = from_u64(p.m);
    if (p.negative) m = -m;
    if (p.e >= 0) {
        mpz_mul_2exp(m.get_mpz_t(), m.get_mpz_t(), static_cast<mp_bitcnt_t>(p.e));
        return Rat{std::move(m), 1};
    }
    mpz_class d;
    mpz_ui_pow_ui(d.get_mpz_t(), 2, static_cast<unsigned long>(-p.e));
    return Rat::make(std::move(m), std::move(d));
}

std::optional<Rat> f64_to_rat(double x) {
    if (std::isinf(x)) return Rat::infinity(x < 0);
    if (std::isnan(x)) return std::nullopt;
    Rat v = *f64_exact(x);
    if (x == 0 || v.den == 1) return v;
    // a = an/ad = |x| exactly; y = yn/yd is the remainder of the expansion, kept in lowest terms.
    const mpz_class an = ::abs(v.num), ad = v.den;
    mpz_class yn = an, yd = ad;
    mpz_class h1 = 1, h2 = 0, k1 = 0, k2 = 1, q, h, k, gap;
    for (;;) {
        mpz_fdiv_q(q.get_mpz_t(), yn.get_mpz_t(), yd.get_mpz_t());
        h = q * h1 + h2;
        k = q * k1 + k2;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        // |h/k - a| <= a * 2^-44, multiplied through by k * ad * 2^44.
        gap = ::abs(h * ad - an * k);
        mpz_mul_2exp(gap.get_mpz_t(), gap.get_mpz_t(), 44);
        const bool close = gap <= an * k;
        mpz_class f = yn - q * yd;
        if (close || sgn(f) == 0) break;
        yn = yd;
        yd = std::move(f);
    }
    // Successive convergents are always in lowest terms with a positive denominator.
    Rat c{std::move(h), std::move(k)};
    if (x < 0) c.num = -c.num;
    return c;
}

std::optional<mpz_class> common_denominator(std::span<const Rat> xs) {
    mpz_class acc = 1;
    for (const Rat& x : xs) {
        if (x.is_infinite()) return std::nullopt;
        mpz_lcm(acc.get_mpz_t(), acc.get_mpz_t(), x.den.get_mpz_t());
    }
    return acc;
}

}  // namespace vorn::exact
