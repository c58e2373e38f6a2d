/*
 * Builds Error values and turns them into text. Two forms exist: render gives the message with the
 * offending source line and carets beneath it, and debug spells out the fields. Both take the name
 * of the kind from one table indexed by the enum's value. Spans are byte offsets while carets are
 * counted in characters, so the UTF-8 helpers translate between the two and keep a caret from
 * starting inside a character.
 */
#include "error/error.hpp"

#include <algorithm>
#include <ostream>

namespace vorn {

namespace {

struct KindNames {
    const char* label;
    const char* variant;
};

// Rows must stay in the order of ErrorKind, because names_of indexes them by the enum's value.
// Internal stays last, as the last row also serves values out of range.
constexpr KindNames KIND_NAMES[] = {
    {"parse error", "Parse"},
    {"rank error", "Rank"},
    {"length error", "Length"},
    {"shape error", "Shape"},
    {"domain error", "Domain"},
    {"type error", "Type"},
    {"value error", "Value"},
    {"NaN error", "Nan"},
    {"not supported yet", "NotYet"},
    {"not in the language", "Language"},
    {"closed by the sandbox", "Sandbox"},
    {"limit error", "Limit"},
    {"uncaught throw", "Throw"},
    {"internal error", "Internal"},
};

constexpr std::size_t KIND_COUNT = sizeof KIND_NAMES / sizeof KIND_NAMES[0];

const KindNames& names_of(ErrorKind kind) {
    auto i = static_cast<std::size_t>(kind);
    // An out-of-range byte can only come from a bad cast; render it as internal.
    return KIND_NAMES[i < KIND_COUNT ? i : KIND_COUNT - 1];
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A position is a character boundary when it is an end of the text or starts a sequence.
bool on_boundary(std::string_view s, std::size_t pos) {
    return pos == 0 || pos >= s.size() || !is_continuation(static_cast<unsigned char>(s[pos]));
}

// Counts the bytes that begin a character, so a two-byte letter such as C3 A9 adds one. The range
// must lie within `s`, as the indexing is unchecked.
std::size_t chars_between(std::string_view s, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += !is_continuation(static_cast<unsigned char>(s[i]));
    return n;
}

// Only quotes and backslashes are escaped; a newline in the text is copied as it is.
void append_escaped(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

const char* label(ErrorKind kind) { return names_of(kind).label; }

const char* variant_name(ErrorKind kind) { return names_of(kind).variant; }

Error Error::not_yet(std::string_view what, Span span) {
    std::string msg(what);
    msg += " is not supported yet";
    return Error{ErrorKind::NotYet, std::move(msg), span, {}};
}

// Moves the whole error out, so the object it was called on must not be read afterwards.
Error Error::note(std::string text) && {
    notes.push_back(std::move(text));
    return std::move(*this);
}

std::string Error::render(std::string_view source) const {
    std::string out = label(kind);
    out += ": ";
    out += msg;
    // A start equal to the source size is accepted, which lets an error at the end of input put
    // its caret just past the last character. A start beyond the text or inside a character drops
    // the excerpt, but the message and notes are still rendered.
    if (span && span->start <= source.size() && on_boundary(source, span->start)) {
        const std::size_t start = span->start;
        std::size_t line_start = 0;
        // At offset 0, start - 1 would wrap round and make rfind search the whole text. Searching
        // from start - 1 also means that a start on a newline belongs to the line which that
        // newline ends.
        if (start > 0) {
            const std::size_t lf = source.rfind('\n', start - 1);
            if (lf != std::string_view::npos) line_start = lf + 1;
        }
        std::size_t line_end = source.find('\n', start);
        if (line_end == std::string_view::npos) line_end = source.size();
        const std::size_t column = chars_between(source, line_start, start);
        // Clamps the end to the first line and never before the start. In "x = 1\ny" a span of 4
        // to 20 has line_end 5, so the caret end is 5 and one caret appears under the 1.
        const std::size_t caret_end =
            static_cast<std::size_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(span->end, line_end), start));
        std::size_t width = on_boundary(source, caret_end) ? chars_between(source, start, caret_end) : 1;
        // An empty span, or one that starts on a newline, has width 0 and still gets one caret.
        width = std::max<std::size_t>(width, 1);
        out += "\n  ";
        out += source.substr(line_start, line_end - line_start);
        out += "\n  ";
        out.append(column, ' ');
        out.append(width, '^');
    }
    for (const auto& n : notes) {
        out += "\nnote: ";
        out += n;
    }
    return out;
}

Error make_error(ErrorKind kind, std::string msg, std::optional<Span> span) {
    return Error{kind, std::move(msg), span, {}};
}

std::unexpected<Error> fail(ErrorKind kind, std::string msg, std::optional<Span> span) {
    return std::unexpected<Error>(make_error(kind, std::move(msg), span));
}

std::string debug(const Span& span) {
    return "Span { start: " + std::to_string(span.start) + ", end: " + std::to_string(span.end) + " }";
}

std::string debug(const Error& error) {
    std::string out = "Error { kind: ";
    out += variant_name(error.kind);
    out += ", msg: ";
    append_escaped(out, error.msg);
    out += ", span: ";
    out += error.span ? "Some(" + debug(*error.span) + ")" : std::string("None");
    out += ", notes: [";
    for (std::size_t i = 0; i < error.notes.size(); ++i) {
        if (i) out += ", ";
        append_escaped(out, error.notes[i]);
    }
    out += "] }";
    return out;
}

std::ostream& operator<<(std::ostream& os, ErrorKind kind) { return os << variant_name(kind); }
std::ostream& operator<<(std::ostream& os, const Span& span) { return os << debug(span); }
std::ostream& operator<<(std::ostream& os, const Error& error) { return os << debug(error); }

void invariant(const char* msg) { throw Invariant(msg); }

}  // namespace vorn
