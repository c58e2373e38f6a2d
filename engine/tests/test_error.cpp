/*
 * Pins the public behaviour of errors: the exact text they render to, their labels, and how they
 * travel through a Result. The same offsets run through the tests: a Span is a half-open range of
 * byte positions in the source, while carets are counted in characters. Rendering yields the label
 * and message, then the source line and carets if the span can be placed, then the notes, with no
 * line feed at the end.
 */
#include <gtest/gtest.h>

#include "error/error.hpp"

namespace vorn {
namespace {

struct RenderCase {
    const char* what;
    std::string source;
    std::optional<Span> span;
    std::vector<std::string> notes;
    std::string expected;
};

TEST(ErrorRender, PlacesLineAndCarets) {
    // Source line and caret line are both indented by two spaces. For "ab\ncd\nef" and Span{3, 5},
    // byte 3 starts the second line, so "cd" gets two carets in column 0. Carets stop at the end
    // of the first line and there is at least one, even for an empty or reversed span. A start
    // past the end or inside a character drops the source lines but keeps the notes.
    const RenderCase cases[] = {
        {"no span, notes follow directly", "x", std::nullopt, {"first", "second"},
         "domain error: m\nnote: first\nnote: second"},
        {"middle of a line", "ab\ncd\nef", Span{3, 5}, {}, "domain error: m\n  cd\n  ^^"},
        {"start at the end of the source", "ab\ncd", Span{5, 9}, {}, "domain error: m\n  cd\n    ^"},
        {"start at the end after a final line feed", "ab\n", Span{3, 3}, {}, "domain error: m\n  \n  ^"},
        {"start past the end", "ab", Span{3, 4}, {"n"}, "domain error: m\nnote: n"},
        {"start inside a character", "\xC3\xA9x", Span{1, 2}, {}, "domain error: m"},
        {"several lines show the first only", "ab\ncd\nef", Span{1, 7}, {}, "domain error: m\n  ab\n   ^"},
        {"start on a line feed", "ab\ncd", Span{2, 4}, {}, "domain error: m\n  ab\n    ^"},
        {"empty span", "abc", Span{1, 1}, {}, "domain error: m\n  abc\n   ^"},
        {"end before start", "abc", Span{2, 0}, {}, "domain error: m\n  abc\n    ^"},
        {"end inside a character", "a\xC3\xA9" "b", Span{0, 2}, {}, "domain error: m\n  a\xC3\xA9" "b\n  ^"},
        {"columns count characters", "\xE2\x82\xAC\xE2\x82\xAC" "xy", Span{6, 8}, {},
         "domain error: m\n  \xE2\x82\xAC\xE2\x82\xAC" "xy\n    ^^"},
        {"a two-byte character is one caret", "a\xC3\xA9" "b", Span{1, 3}, {}, "domain error: m\n  a\xC3\xA9" "b\n   ^"},
        {"tab is one column, carriage return copied", "\tx\r\ny", Span{1, 9}, {"n"},
         "domain error: m\n  \tx\r\n   ^^\nnote: n"},
        {"whole source", "abc", Span{0, 3}, {}, "domain error: m\n  abc\n  ^^^"},
    };
    for (const auto& c : cases) {
        Error e{ErrorKind::Domain, "m", c.span, c.notes};
        // The loop goes on after a mismatch, so the case's description is what identifies each
        // failure.
        EXPECT_EQ(e.render(c.source), c.expected) << c.what;
    }
}

TEST(ErrorRender, LimitWithoutSpanIsOneLine) {
    EXPECT_EQ(make_error(ErrorKind::Limit, "too big").render("abc"), "limit error: too big");
}

TEST(Error, LabelsInCodeOrder) {
    // The position in this array is the enumerator's numeric value, so both orders must change
    // together.
    const char* labels[] = {"parse error",       "rank error",          "length error",
                            "shape error",       "domain error",        "type error",
                            "value error",       "NaN error",           "not supported yet",
                            "not in the language", "closed by the sandbox", "limit error",
                            "uncaught throw",    "internal error"};
    for (int i = 0; i < 14; ++i) EXPECT_STREQ(label(static_cast<ErrorKind>(i)), labels[i]) << i;
    EXPECT_EQ(static_cast<int>(ErrorKind::Internal), 13);
}

TEST(Error, NotYetAndNotes) {
    Error e = Error::not_yet("sparse boxes", Span{0, 3}).note("one").note("two");
    EXPECT_EQ(e.kind, ErrorKind::NotYet);
    EXPECT_EQ(e.msg, "sparse boxes is not supported yet");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(e.span, (Span{0, 3}));
    EXPECT_EQ(e.notes, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(e.render("abcd"),
              "not supported yet: sparse boxes is not supported yet\n  abcd\n  ^^^\nnote: one\nnote: two");
}

TEST(Error, ResultCarriesError) {
    auto f = [](bool ok) -> Result<int> {
        if (!ok) return fail(ErrorKind::Rank, "bad rank", Span{1, 2});
        return 7;
    };
    EXPECT_EQ(f(true).value(), 7);
    auto r = f(false);
    // Stops the test here on a value, since the next check reads the error.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), make_error(ErrorKind::Rank, "bad rank", Span{1, 2}));
}

TEST(Error, DebugForm) {
    // The quotes in the message show that the debug form escapes them.
    Error e = make_error(ErrorKind::Nan, "a \"q\"", Span{1, 2}).note("n");
    EXPECT_EQ(debug(e), "Error { kind: Nan, msg: \"a \\\"q\\\"\", span: Some(Span { start: 1, end: 2 }), "
                        "notes: [\"n\"] }");
}

TEST(Error, InvariantThrowsItsOwnType) {
    try {
        invariant("symbol table");
        // Reached only if the call returns normally; an exception of another type passes the
        // handler and fails the test too.
        FAIL() << "no throw";
    } catch (const Invariant& e) {
        EXPECT_STREQ(e.what(), "symbol table");
    }
}

}  // namespace
}  // namespace vorn
