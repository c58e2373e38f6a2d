#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class ErrorKind : std::uint8_t {
    Parse, Rank, Length, Shape, Domain, Type, Value, Nan,
    NotYet, Language, Sandbox, Limit, Throw, Internal,
};

// The text that begins a rendered error, e.g. "rank error".
const char* label(ErrorKind kind);
// The variant name of the debug form, e.g. "Rank".
const char* variant_name(ErrorKind kind);

// Byte offsets into the UTF-8 source; end is exclusive.
struct Span {
    std::uint64_t start = 0, end = 0;
    bool operator==(const Span&) const = default;
};

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string msg;
    std::optional<Span> span;
    std::vector<std::string> notes;

    static Error not_yet(std::string_view what, Span span);
    // Appends a note; chained onto a freshly built error.
    Error note(std::string text) &&;
    // Label, message, then the source line and carets when the span can be placed, then notes.
    std::string render(std::string_view source) const;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

Error make_error(ErrorKind kind, std::string msg, std::optional<Span> span = {});
// The same, wrapped for `return fail(...)` from a function returning Result.
std::unexpected<Error> fail(ErrorKind kind, std::string msg, std::optional<Span> span = {});

// Field-by-field debug forms; nothing user-visible depends on them.
std::string debug(const Span& span);
std::string debug(const Error& error);
std::ostream& operator<<(std::ostream& os, ErrorKind kind);
std::ostream& operator<<(std::ostream& os, const Span& span);
std::ostream& operator<<(std::ostream& os, const Error& error);

// A broken internal invariant: the only exception besides std::bad_alloc that leaves the
// engine; the Python boundary catches it.
struct Invariant : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] void invariant(const char* msg);

}  // namespace vorn
