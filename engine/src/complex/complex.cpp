#include "complex/complex.hpp"

#include <limits>

namespace vorn::complex {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = PI / 2;
constexpr double LN2 = 0.6931471805599453;
constexpr double SQRT_2PI = 2.5066282746310002;
constexpr double SMALLEST_SUBNORMAL = 4.9406564584124654e-324;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool is_zero(Cx z) { return z.real() == 0 && z.imag() == 0; }

// -0 becomes +0; everything else, NaN included, is kept.
double plus_zero(double v) { return v == 0 ? 0.0 : v; }

Cx add(Cx z, Cx w) { return {z.real() + w.real(), z.imag() + w.imag()}; }
Cx sub(Cx z, Cx w) { return {z.real() - w.real(), z.imag() - w.imag()}; }

// i * z through the zero-absorbing product.
Cx times_i(Cx z) { return {zmul(0, z.real()) - z.imag(), zmul(0, z.imag()) + z.real()}; }

// A ratio f times a part of the numerator; a zero ratio gives 0 even against an infinity.
double by_ratio(double f, double v) { return f == 0 ? 0.0 : v * f; }

}  // namespace

Cx smith(Cx n, Cx d) {
    const double a = n.real(), b = n.imag(), c = d.real(), e = d.imag();
    if (std::fabs(c) >= std::fabs(e)) {
        const double f = e / c;
        const double s = c + by_ratio(f, e);
        return {(a + by_ratio(f, b)) / s, (b - by_ratio(f, a)) / s};
    }
    const double f = c / e;
    const double s = by_ratio(f, c) + e;
    return {(by_ratio(f, a) + b) / s, (by_ratio(f, b) - a) / s};
}

Cx quot(Cx n, Cx d) {
    // A finite number over an infinite one is 0; the ratio of the parts would be inf/inf.
    if (std::isfinite(n.real()) && std::isfinite(n.imag()) && (std::isinf(d.real()) || std::isinf(d.imag())))
        return {0, 0};
    return smith(n, d);
}

namespace {

// A part divided by zero: 0 stays 0, NaN stays NaN, anything else becomes the infinity of its sign.
double part_by_zero(double v) {
    if (v == 0) return 0.0;
    if (std::isnan(v)) return v;
    return std::copysign(INF, v);
}

// n / d where d may be zero.
Cx quot_or_zero(Cx n, Cx d) {
    if (!is_zero(d)) return quot(n, d);
    if (std::isinf(n.real()) || std::isinf(n.imag())) return {NaN, NaN};
    return {part_by_zero(n.real()), part_by_zero(n.imag())};
}

// A circular factor times a hyperbolic one: an exact zero wins over an infinity.
double circ_hyp(double circular, double hyperbolic) {
    if (circular == 0 && std::isinf(hyperbolic)) return 0.0;
    return circular * hyperbolic;
}

Cx sin_cx(Cx z) {
    const double a = z.real(), b = z.imag();
    return {circ_hyp(std::sin(a), std::cosh(b)), circ_hyp(std::cos(a), std::sinh(b))};
}

Cx cos_cx(Cx z) {
    const double a = z.real(), b = z.imag();
    return {circ_hyp(std::cos(a), std::cosh(b)), -circ_hyp(std::sin(a), std::sinh(b))};
}

Cx sinh_cx(Cx z) {
    const double a = z.real(), b = z.imag();
    return {circ_hyp(std::cos(b), std::sinh(a)), circ_hyp(std::sin(b), std::cosh(a))};
}

Cx cosh_cx(Cx z) {
    const double a = z.real(), b = z.imag();
    return {circ_hyp(std::cos(b), std::cosh(a)), circ_hyp(std::sin(b), std::sinh(a))};
}

// 1 + z^2, 1 - z^2 and z^2 - 1 with the squares' parts written out.
Cx one_plus_square(Cx z) {
    const double a = z.real(), b = z.imag();
    return {(a * a - b * b) + 1, 2 * zmul(a, b)};
}

Cx one_minus_square(Cx z) {
    const double a = z.real(), b = z.imag();
    return {(b * b - a * a) + 1, -(2 * zmul(a, b))};
}

Cx square_minus_one(Cx z) {
    const double a = z.real(), b = z.imag();
    return {(a * a - b * b) - 1, 2 * zmul(a, b)};
}

// Parts rounded to the nearest whole number, halves away from zero.
double round_half_away(double v) { return v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

constexpr double LANCZOS[9] = {
    0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
    771.32342877765313,   -176.61502916214059,   12.507343278686905,
    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7,
};

}  // namespace

Cx recip(Cx z) {
    if (is_zero(z)) return {INF, 0};
    return quot({1, 0}, z);
}

Cx exp(Cx z) {
    const double r = std::exp(z.real());
    if (r <= SMALLEST_SUBNORMAL) return {0, 0};
    const double c = std::cos(z.imag()), s = std::sin(z.imag());
    return {c == 0 ? 0.0 : r * c, s == 0 ? 0.0 : r * s};
}

Cx ln(Cx z) {
    const double a = z.real(), b = plus_zero(z.imag());
    double m = std::log(std::hypot(a, b));
    // |z| above the largest double: halve first so a finite argument keeps a finite logarithm.
    if (m == INF && std::isfinite(a) && std::isfinite(b)) m = std::log(std::hypot(a * 0.5, b * 0.5)) + LN2;
    return {m, std::atan2(b, a)};
}

Cx sqrt(Cx z) {
    const double a = z.real();
    if (a == 0 && z.imag() == 0) return {0, 0};
    const double b = plus_zero(z.imag());
    if ((std::isinf(a) && std::isinf(b)) || std::isnan(a) || std::isnan(b)) return {NaN, NaN};
    const double h = std::hypot(a, b) + std::fabs(a);
    if (h == INF && std::isfinite(a) && std::isfinite(b)) {
        // The sum overflowed for a finite argument: take the root of z / 4 and double it.
        const Cx r = sqrt(Cx{a * 0.25, b * 0.25});
        return {r.real() * 2, r.imag() * 2};
    }
    const double c = std::sqrt(h * 0.5);
    if (a >= 0) return {c, b / (2 * c)};
    return {std::fabs(b) / (2 * c), std::copysign(c, b)};
}

Cx floor(Cx z) {
    const double fr = std::floor(z.real()), fi = std::floor(z.imag());
    const double dr = z.real() - fr, di = z.imag() - fi;
    if (dr + di < 1) return {fr, fi};
    if (dr >= di) return {fr + 1, fi};
    return {fr, fi + 1};
}

Cx ceil(Cx z) { return neg(floor(neg(z))); }

Cx residue(Cx x, Cx y) {
    if (is_zero(x)) return y;
    return sub(y, mul(x, floor(quot(y, x))));
}

Cx pow(Cx x, Cx y) {
    const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
    const bool real_exponent = d == 0;
    if ((std::isinf(a) || std::isinf(b)) && real_exponent && c < 0) return {0, 0};
    if (real_exponent) {
        if (std::isinf(a) && std::isinf(b) && c == 0.5) return {NaN, NaN};
        if (std::fabs(c) <= 1024 && c == std::trunc(c)) {
            auto n = static_cast<std::int64_t>(c);
            if (n == 0) return {1, 0};
            Cx base = x;
            if (n < 0) {
                base = recip(x);
                n = -n;
            }
            Cx r{1, 0};
            for (;;) {
                if (n & 1) r = mul(r, base);
                n >>= 1;
                if (n == 0) return r;
                const double re = base.real(), im = base.imag();
                base = {re * re - im * im, 2 * zmul(re, im)};
            }
        }
    }
    if (a == 0 && b == 0) {
        // Zero to a negative real power is infinite, as on the real path.
        if (real_exponent && c < 0) return {INF, 0};
        return c == 0 && d == 0 ? Cx{1, 0} : Cx{0, 0};
    }
    if (real_exponent && b == 0 && a < 0) {
        // A negative real base: |a|^c at the angle pi*c, exact where 2c is whole.
        const double m = std::pow(-a, c);
        double t = std::fmod(c, 2.0);
        if (t < 0) t += 2;
        double co, si;
        if (2 * t == std::trunc(2 * t)) {
            // t is in [0, 2], so 2t is 0..4; 4 (a tiny negative t rounded up to 2) is angle 0.
            switch (static_cast<int>(2 * t)) {
                case 1: co = 0, si = 1; break;
                case 2: co = -1, si = 0; break;
                case 3: co = 0, si = -1; break;
                default: co = 1, si = 0; break;
            }
        } else {
            co = std::cos(PI * t);
            si = std::sin(PI * t);
        }
        return {zmul(m, co), zmul(m, si)};
    }
    const Cx l = ln(x);
    return exp({zmul(l.real(), c) - zmul(d, l.imag()), zmul(l.imag(), c) + zmul(d, l.real())});
}

Cx gcd(Cx x, Cx y) {
    if (std::isnan(x.real()) || std::isnan(x.imag()) || std::isnan(y.real()) || std::isnan(y.imag())) return {0, 0};
    Cx p = x, q = y;
    for (int step = 0; step < 1024 && !is_zero(q); ++step) {
        const Cx m0 = quot(p, q);
        const Cx r = sub(p, mul(q, {round_half_away(m0.real()), round_half_away(m0.imag())}));
        // A remainder that does not shrink means rounding has taken over: q is as far as it goes.
        const bool stuck = std::hypot(r.real(), r.imag()) >= std::hypot(q.real(), q.imag());
        p = q;
        if (stuck) break;
        q = r;
    }
    return first_quadrant(p);
}

Cx first_quadrant(Cx z) {
    for (int turn = 0; turn < 4; ++turn) {
        if (z.real() > 0 && z.imag() >= 0) return z;
        if (is_zero(z)) return {0, 0};
        z = times_i(z);
    }
    return z;
}

Cx asin(Cx z) {
    const Cx root = sqrt(one_minus_square(z));
    return mul({0, -1}, ln(add(times_i(z), root)));
}

Cx asinh(Cx z) { return ln(add(z, sqrt(one_plus_square(z)))); }

Cx from_degrees(double r, double d) {
    double t = std::fmod(d, 360.0);
    if (t < 0) t += 360;
    double co, si;
    if (std::fmod(t, 90.0) == 0) {
        // t / 90 is 0..4; 4 (a tiny negative angle rounded up to 360) is angle 0.
        switch (static_cast<int>(t / 90)) {
            case 1: co = 0, si = 1; break;
            case 2: co = -1, si = 0; break;
            case 3: co = 0, si = -1; break;
            default: co = 1, si = 0; break;
        }
    } else {
        const double theta = (d * PI) / 180;
        co = std::cos(theta);
        si = std::sin(theta);
    }
    return {r * co, r * si};
}

std::optional<Cx> circle(std::int64_t k, Cx z) {
    if (k < -12 || k > 12) return std::nullopt;
    const double a = z.real(), b = z.imag();
    switch (k) {
        case -12: return exp(times_i(z));
        case -11: return times_i(z);
        case -10: return conj(z);
        case -9: return z;
        case -8: return neg(sqrt(neg(one_plus_square(z))));
        case -7: return mul({0.5, 0}, sub(ln({1 + a, b}), ln({1 - a, -b})));
        case -6: {
            const Cx s = asin(z);
            return times_i({HALF_PI - s.real(), -s.imag()});
        }
        case -5: return asinh(z);
        case -4: return sqrt(square_minus_one(z));
        case -3: {
            // At infinity the two logarithms' real parts cancel as inf - inf; the limit is +-pi/2.
            if ((std::isinf(z.real()) || std::isinf(z.imag())) && !std::isnan(z.real()) && !std::isnan(z.imag()))
                return Cx{std::copysign(HALF_PI, z.real() != 0 ? z.real() : z.imag()), 0};
            const Cx iz = times_i(z);
            return mul({0, 0.5}, sub(ln({1 - iz.real(), -iz.imag()}), ln({1 + iz.real(), iz.imag()})));
        }
        case -2: {
            const Cx s = asin(z);
            return Cx{HALF_PI - s.real(), -s.imag()};
        }
        case -1: return asin(z);
        case 0: return sqrt(one_minus_square(z));
        case 1: return sin_cx(z);
        case 2: return cos_cx(z);
        case 3: return quot_or_zero(sin_cx(z), cos_cx(z));
        case 4: return sqrt(one_plus_square(z));
        case 5: return sinh_cx(z);
        case 6: return cosh_cx(z);
        case 7: return quot_or_zero(sinh_cx(z), cosh_cx(z));
        case 8: return sqrt(neg(one_plus_square(z)));
        case 9: return Cx{a, 0};
        case 10: return Cx{std::hypot(a, b), 0};
        case 11: return Cx{b, 0};
        default: return Cx{std::atan2(b, a), 0};
    }
}

Cx gamma(Cx z) {
    const double a = z.real(), b = z.imag();
    if (a < 0.5) {
        // Reflection: gamma(z) = pi / (sin(pi z) * gamma(1 - z)).
        const Cx u = mul(sin_cx(mul({PI, 0}, z)), gamma({1 - a, 0 - b}));
        if (is_zero(u)) return {INF, 0};
        return quot({PI, 0}, u);
    }
    const Cx zp{a - 1, b + 0};
    Cx x{LANCZOS[0], 0};
    for (int i = 1; i <= 8; ++i) x = add(x, quot({LANCZOS[i], 0}, {zp.real() + i, zp.imag()}));
    const Cx t{zp.real() + 7.5, zp.imag()};
    const Cx power{zp.real() + 0.5, zp.imag()};
    const Cx w = pow(t, power);
    const Cx e = exp(neg(t));
    const bool finite = std::isfinite(zp.real()) && std::isfinite(zp.imag());
    if (finite && (!std::isfinite(w.real()) || !std::isfinite(w.imag()) || is_zero(e))) {
        // t^(z'+1/2) overflowed (re z above about 142) or e^-t underflowed although their product
        // may be finite: take both through one exponential.
        return mul(mul({SQRT_2PI, 0}, exp(sub(mul(power, ln(t)), t))), x);
    }
    return mul(mul({SQRT_2PI, 0}, w), mul(e, x));
}

Cx factorial(Cx z) { return gamma({z.real() + 1, z.imag() + 0}); }

Cx binomial(Cx x, Cx y) {
    const Cx n = gamma({y.real() + 1, y.imag() + 0});
    const Cx d = mul(gamma({x.real() + 1, x.imag() + 0}),
                     gamma({(y.real() - x.real()) + 1, (y.imag() - x.imag()) + 0}));
    return quot_or_zero(n, d);
}

}  // namespace vorn::complex
