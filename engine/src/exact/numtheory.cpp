#include "exact/numtheory.hpp"

#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <algorithm>
#include <array>

namespace vorn::exact {

namespace {

// The largest result ext_binomial builds, in bits.
constexpr std::uint64_t BINOMIAL_BITS = std::uint64_t{1} << 27;

constexpr std::array<unsigned long, 12> SMALL_PRIMES = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// Trial division stops before this divisor.
constexpr unsigned long TRIAL_LIMIT = 1ul << 20;

// The odd primes below TRIAL_LIMIT packed into word-sized products, so one remainder of the big
// number tests several divisors. Skipping odd composites changes nothing: their prime factors
// have already been divided out when they would come up.
struct PrimeGroup {
    unsigned long product;
    std::uint32_t first, last;  // [first, last) in primes
};

struct TrialTable {
    std::vector<std::uint32_t> primes;
    std::vector<PrimeGroup> groups;
};

const TrialTable& trial_table() {
    static const TrialTable table = [] {
        TrialTable t;
        std::vector<bool> composite(TRIAL_LIMIT, false);
        for (unsigned long p = 3; p < TRIAL_LIMIT; p += 2) {
            if (composite[p]) continue;
            t.primes.push_back(static_cast<std::uint32_t>(p));
            for (unsigned long q = p * p; q < TRIAL_LIMIT; q += 2 * p) composite[q] = true;
        }
        std::uint32_t i = 0;
        const auto n = static_cast<std::uint32_t>(t.primes.size());
        while (i < n) {
            PrimeGroup g{1, i, i};
            while (g.last < n && g.product <= ~0ul / t.primes[g.last]) g.product *= t.primes[g.last++];
            t.groups.push_back(g);
            i = g.last;
        }
        return t;
    }();
    return table;
}

std::uint64_t limbs(const mpz_class& m) { return mpz_size(m.get_mpz_t()) + 1; }

// Takes cost from the budget; false when there is not that much left. Every step also counts
// towards the next look at the caller's stop check, so a host can interrupt a factorisation.
bool spend(FactorBudget& budget, std::uint64_t cost) {
    limits::poll();
    if (cost > budget.left) {
        budget.left = 0;
        return false;
    }
    budget.left -= cost;
    return true;
}

// Rough cost of is_probable_prime on m: twelve modular powers of bit-length many squarings.
std::uint64_t primality_cost(const mpz_class& m) {
    const std::uint64_t l = limbs(m);
    const std::uint64_t bits = mpz_sizeinbase(m.get_mpz_t(), 2);
    const auto cost = static_cast<unsigned __int128>(12) * bits * (l * l + 8);
    return cost > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(cost);
}

bool split_within(const mpz_class& m, FactorList& list, FactorBudget& budget) {
    if (!spend(budget, primality_cost(m))) return false;
    if (is_probable_prime(m)) {
        list.push_back(m);
        return true;
    }
    mpz_class f;
    if (mpz_even_p(m.get_mpz_t())) {
        f = 2;
    } else {
        // Pollard's rho with Floyd's cycle finding on x^2 + c.
        const std::uint64_t l = limbs(m);
        const std::uint64_t step_cost = 20 * l * l + 80;
        mpz_class x, y, g, d;
        for (unsigned long c = 1;; ++c) {
            x = 2;
            y = 2;
            g = 1;
            while (g == 1) {
                if (!spend(budget, step_cost)) return false;
                x = x * x + c;
                mpz_mod(x.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t());
                y = y * y + c;
                mpz_mod(y.get_mpz_t(), y.get_mpz_t(), m.get_mpz_t());
                y = y * y + c;
                mpz_mod(y.get_mpz_t(), y.get_mpz_t(), m.get_mpz_t());
                d = x - y;
                mpz_gcd(g.get_mpz_t(), d.get_mpz_t(), m.get_mpz_t());
            }
            if (g != m) break;
        }
        f = std::move(g);
    }
    return split_within(f, list, budget) && split_within(m / f, list, budget);
}

}  // namespace

std::optional<mpz_class> exact_sqrt(const mpz_class& n) {
    if (sgn(n) < 0) return std::nullopt;
    mpz_class s;
    if (!mpz_root(s.get_mpz_t(), n.get_mpz_t(), 2)) return std::nullopt;
    return s;
}

std::optional<mpz_class> exact_root(std::uint32_t k, const mpz_class& n) {
    if (k == 0) return std::nullopt;
    if (k == 1) return n;
    if (k % 2 == 0 && sgn(n) < 0) return std::nullopt;
    // GMP truncates toward zero for a negative n and odd k, and reports whether the root is exact.
    mpz_class r;
    if (!mpz_root(r.get_mpz_t(), n.get_mpz_t(), k)) return std::nullopt;
    return r;
}

bool is_probable_prime(const mpz_class& n) {
    if (n <= 1) return false;
    for (unsigned long p : SMALL_PRIMES) {
        if (n == p) return true;
        if (mpz_divisible_ui_p(n.get_mpz_t(), p)) return false;
    }
    const mpz_class n1 = n - 1;
    mpz_class d = n1;
    const mp_bitcnt_t s = mpz_scan1(d.get_mpz_t(), 0);
    mpz_tdiv_q_2exp(d.get_mpz_t(), d.get_mpz_t(), s);
    mpz_class x, a;
    for (unsigned long base : SMALL_PRIMES) {
        a = base;
        mpz_powm(x.get_mpz_t(), a.get_mpz_t(), d.get_mpz_t(), n.get_mpz_t());
        if (x == 1 || x == n1) continue;
        if (s < 2) return false;
        bool passed = false;
        for (mp_bitcnt_t i = 1; i < s; ++i) {
            x = x * x;
            mpz_mod(x.get_mpz_t(), x.get_mpz_t(), n.get_mpz_t());
            if (x == n1) {
                passed = true;
                break;
            }
        }
        if (!passed) return false;
    }
    return true;
}

std::optional<mpz_class> ext_next_prime(const mpz_class& n) {
    mpz_class c = n + 1;
    if (c <= 1) return mpz_class(2);
    FactorBudget budget{FACTOR_WORK};
    while (true) {
        if (!spend(budget, primality_cost(c))) return std::nullopt;
        if (is_probable_prime(c)) return c;
        ++c;
    }
}

std::optional<mpz_class> ext_previous_prime(const mpz_class& n, bool& exhausted) {
    exhausted = false;
    FactorBudget budget{FACTOR_WORK};
    for (mpz_class c = n - 1; c >= 2; --c) {
        if (!spend(budget, primality_cost(c))) {
            exhausted = true;
            return std::nullopt;
        }
        if (is_probable_prime(c)) return c;
    }
    return std::nullopt;
}

bool split(mpz_class m, FactorList& list, FactorBudget& budget) {
    const std::size_t mark = list.size();
    if (split_within(m, list, budget)) return true;
    list.resize(mark);
    return false;
}

std::expected<FactorList, FactorRefusal> ext_prime_factors(const mpz_class& n) {
    if (sgn(n) <= 0) return std::unexpected(FactorRefusal::NotPositive);
    FactorList list;
    mpz_class m = n;
    FactorBudget budget{FACTOR_WORK};
    const auto take = [&](unsigned long p) {
        const mp_bitcnt_t times = mpz_remove(m.get_mpz_t(), m.get_mpz_t(), mpz_class(p).get_mpz_t());
        list.insert(list.end(), times, mpz_class(p));
    };
    if (m != 1 && mpz_even_p(m.get_mpz_t())) take(2);
    const TrialTable& table = trial_table();
    for (const PrimeGroup& g : table.groups) {
        const unsigned long first = table.primes[g.first];
        if (m == 1 || m < first * first) break;
        if (!spend(budget, limbs(m))) return std::unexpected(FactorRefusal::TooHard);
        const unsigned long r = mpz_tdiv_ui(m.get_mpz_t(), g.product);
        for (std::uint32_t i = g.first; i < g.last; ++i) {
            const unsigned long p = table.primes[i];
            if (r % p == 0) {
                if (!spend(budget, limbs(m))) return std::unexpected(FactorRefusal::TooHard);
                take(p);
            }
        }
    }
    if (m != 1) {
        if (!split(std::move(m), list, budget)) return std::unexpected(FactorRefusal::TooHard);
        std::stable_sort(list.begin(), list.end());
    }
    return list;
}

std::uint64_t factorial_bytes(const mpz_class& n) {
    if (sgn(n) < 0 || n < 2) return sizeof(mp_limb_t);
    const long double v = mpz_get_d(n.get_mpz_t());
    // log2 n! = ln Γ(n + 1) / ln 2, in whole bytes.
    const long double bytes = std::ceil((std::lgamma(v + 1) / std::numbers::ln2_v<long double> + 1) / 8);
    return bytes >= 1.8e19L ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

namespace {

// Below this n one library call builds n! in well under a second.
constexpr unsigned long FACTORIAL_DIRECT = 300000;

// The product lo * (lo + 1) * ... * hi, halves multiplied together, the stop checked between
// the large multiplications; the depth is the bit length of the count.
mpz_class range_product(unsigned long lo, unsigned long hi) {
    if (hi - lo < 32) {
        mpz_class r = lo;
        for (unsigned long k = lo + 1; k <= hi; ++k) r *= k;
        return r;
    }
    const unsigned long mid = lo + (hi - lo) / 2;
    mpz_class a = range_product(lo, mid);
    limits::poll();
    mpz_class b = range_product(mid + 1, hi);
    limits::poll();
    return a * b;
}

}  // namespace

std::optional<mpz_class> ext_factorial(const mpz_class& n) {
    if (sgn(n) < 0 || factorial_bytes(n) > limits::exact_budget() || factorial_bytes(n) > limits::PRODUCT_BYTES)
        return std::nullopt;
    mpz_class r;
    const unsigned long k = n.get_ui();
    if (k <= FACTORIAL_DIRECT) {
        mpz_fac_ui(r.get_mpz_t(), k);
        return r;
    }
    mpz_fac_ui(r.get_mpz_t(), FACTORIAL_DIRECT);
    return mpz_class(r * range_product(FACTORIAL_DIRECT + 1, k));
}

std::optional<mpz_class> ext_binomial(const mpz_class& k, const mpz_class& n) {
    if (sgn(n) < 0) return std::nullopt;
    if (sgn(k) < 0 || k > n) return mpz_class(0);
    const mpz_class rest = n - k;
    const mpz_class& t = rest < k ? rest : k;
    if (t > 1000000) return std::nullopt;
    // C(n, t) < n^t: refuse a result that could need more than BINOMIAL_BITS bits, far beyond
    // the float range, before spending seconds or gigabytes on it.
    const auto bound = static_cast<unsigned __int128>(t.get_ui()) * mpz_sizeinbase(n.get_mpz_t(), 2);
    if (bound > BINOMIAL_BITS) return std::nullopt;
    mpz_class r;
    mpz_bin_ui(r.get_mpz_t(), n.get_mpz_t(), t.get_ui());
    return r;
}

mpz_class ext_residue(const mpz_class& x, const mpz_class& y) {
    if (sgn(x) == 0) return y;
    // Floor division leaves the remainder with the divisor's sign.
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), y.get_mpz_t(), x.get_mpz_t());
    return r;
}

std::optional<Rat> rat_residue(const Rat& x, const Rat& y) {
    if (sgn(x.num) == 0) return y;
    const std::optional<Rat> q = y.div(x);
    if (!q || q->is_infinite()) return std::nullopt;
    mpz_class f;
    mpz_fdiv_q(f.get_mpz_t(), q->num.get_mpz_t(), q->den.get_mpz_t());
    return y.sub(x.mul(Rat::integer(std::move(f))));
}

std::optional<Rat> rat_gcd(const Rat& x, const Rat& y) {
    if (x.is_infinite() || y.is_infinite()) return std::nullopt;
    mpz_class g, l;
    mpz_gcd(g.get_mpz_t(), x.num.get_mpz_t(), y.num.get_mpz_t());
    mpz_lcm(l.get_mpz_t(), x.den.get_mpz_t(), y.den.get_mpz_t());
    return Rat::make(std::move(g), std::move(l));
}

std::optional<Rat> rat_lcm(const Rat& x, const Rat& y) {
    if (x.is_infinite() || y.is_infinite()) return std::nullopt;
    if (sgn(x.num) == 0 || sgn(y.num) == 0) return Rat{};
    mpz_class l, g;
    mpz_lcm(l.get_mpz_t(), x.num.get_mpz_t(), y.num.get_mpz_t());
    if ((sgn(x.num) < 0) != (sgn(y.num) < 0)) l = -l;
    mpz_gcd(g.get_mpz_t(), x.den.get_mpz_t(), y.den.get_mpz_t());
    return Rat::make(std::move(l), std::move(g));
}

}  // namespace vorn::exact
