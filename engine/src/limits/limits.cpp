/*
 * Turns counts and shapes into a 64-bit number or a limit error. Counts arrive as 128-bit values,
 * so one past 2^64 is compared before it is narrowed. Element and cell counts are held to
 * ceiling(), which can be lower on a thread that is folding a constant, while a single axis is
 * held to the fixed AXIS_MAX.
 */
#include "limits/limits.hpp"

#include <algorithm>

#include "limits/axes.hpp"

namespace vorn::limits {

// A later call with a larger n raises the ceiling again, up to CEILING.
void lower_ceiling(std::uint64_t n) { CEILING_IN_FORCE.store(std::min(n, CEILING), std::memory_order_relaxed); }

std::string decimal(unsigned __int128 n) {
    // The largest value, 2^128 - 1, has 39 digits; they are written from the end backwards.
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<unsigned>(n % 10));
        n /= 10;
    } while (n != 0);
    return std::string(p, buf + sizeof buf);
}

Error too_many(unsigned __int128 n, std::optional<std::span<const std::uint64_t>> shape, Span span) {
    Error e = make_error(ErrorKind::Limit,
                         "a result of " + decimal(n) + " elements is past the " + decimal(ceiling()) +
                             "-element ceiling",
                         span);
    if (shape) {
        std::string note = "the shape asked for is";
        for (std::uint64_t axis : *shape) {
            note += ' ';
            note += decimal(axis);
        }
        e.notes.push_back(std::move(note));
    }
    return e;
}

// The text is built now so that what() has nothing to allocate; error() builds it again with the
// caller's span and the shape.
PastCeiling::PastCeiling(unsigned __int128 count, std::vector<std::uint64_t> dims)
    : n(count), shape(std::move(dims)), msg(too_many(count, std::nullopt, Span{}).msg) {}

Result<std::uint64_t> axis(unsigned __int128 n, std::optional<Span> span) {
    if (n > AXIS_MAX) {
        return std::unexpected(make_error(ErrorKind::Limit,
                                          "an axis of " + decimal(n) + " is longer than the longest axis, " +
                                              decimal(AXIS_MAX),
                                          span));
    }
    return static_cast<std::uint64_t>(n);
}

std::uint64_t product(std::span<const std::uint64_t> axes) {
    std::uint64_t n = 1;
    bool held = false;
    for (std::uint64_t a : axes) {
        if (a == 0) return 0;
        // After an overflow the multiplying stops but the walk goes on, since a later 0 still
        // decides: {2^40, 2^40, 0} gives 0.
        held = held || __builtin_mul_overflow(n, a, &n);
    }
    return held ? UINT64_MAX : n;
}

Result<std::uint64_t> cells(std::span<const std::uint64_t> frame, std::optional<Span> span) {
    const std::uint64_t n = product(frame);
    if (n > ceiling()) {
        // UINT64_MAX may be exact or held, and "more than" one less is true of both.
        std::string text = n == UINT64_MAX ? "more than " + decimal(UINT64_MAX - 1) : decimal(n);
        return std::unexpected(make_error(ErrorKind::Limit,
                                          "a frame of " + text + " cells is past the " + decimal(ceiling()) +
                                              "-element ceiling",
                                          span));
    }
    return n;
}

Result<std::uint64_t> elements(std::span<const std::uint64_t> shape, Span span) {
    if (shape.size() > AXES_CEILING) return std::unexpected(too_many_axes(shape.size(), span));
    // Looked for first, as the loop below would refuse {2^40, 0} at its first axis.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) {
        // No elements, but every length must still be one the languages can name.
        for (std::uint64_t a : shape)
            if (auto ok = axis(a, span); !ok) return ok;
        return 0;
    }
    // The running product stays at most the ceiling before each step, so it cannot pass 2^96.
    unsigned __int128 product = 1;
    for (std::uint64_t axis : shape) {
        product *= axis;
        // The count reported is the product so far: {2^20, 2^20, 5} stops at 2^40.
        if (product > ceiling()) return std::unexpected(too_many(product, shape, span));
    }
    return static_cast<std::uint64_t>(product);
}

Result<std::uint64_t> count(unsigned __int128 n, Span span) {
    if (n > ceiling()) return std::unexpected(too_many(n, std::nullopt, span));
    return static_cast<std::uint64_t>(n);
}

}  // namespace vorn::limits
