/*
 * Checks how extension bits are read from a list of names and from environment lookups, and how
 * text is escaped inside double quotes. The list parser can fail and fill an error string, while
 * the lookup turns a value it does not accept into "off". An unknown name appears in the error
 * between the same kind of quotes that the last test checks.
 */
#include <gtest/gtest.h>

#include <map>

#include "extensions/extensions.hpp"
#include "fmt/quoted.hpp"

using vorn::extensions::Extensions;

TEST(Extensions, ParseNames) {
  struct Row {
    const char* text;
    std::uint32_t bits;
  };
  // Commas, bars and blanks separate names and empty pieces are skipped, so " , | ," gives no
  // bits. A repeated name sets the same bit again.
  for (Row r : {Row{"", 0}, Row{" , | ,", 0}, Row{"J_UNICODE_STRINGS", 1}, Row{"ririvud_j_unicode_strings", 1},
                Row{"j_unicode_strings,,j_unicode_strings", 1}, Row{" J_Unicode_Strings \r", 1}}) {
    std::string err;
    auto e = Extensions::parse(r.text, &err);
    ASSERT_TRUE(e) << r.text << ": " << err;
    EXPECT_EQ(e->bits, r.bits) << r.text;
  }
}

TEST(Extensions, UnknownNamesAreRefusedWithTheirCase) {
  std::string err;
  EXPECT_FALSE(Extensions::parse("j_unicode_strings foo", &err));
  EXPECT_EQ(err, "unknown extension: \"foo\" (this build has: j_unicode_strings)");
  EXPECT_FALSE(Extensions::parse("j-unicode-strings", &err));
  // One bad name refuses the whole list, whichever side of the known name it stands on.
  EXPECT_FALSE(Extensions::parse("Foo|j_unicode_strings", &err));
  EXPECT_EQ(err, "unknown extension: \"Foo\" (this build has: j_unicode_strings)");
}

TEST(Extensions, EnvironmentValues) {
  // Blanks and letter case around an accepted word do not matter.
  for (auto [value, on] : std::vector<std::pair<std::string, bool>>{
           {" Yes ", true}, {"1", true}, {"ON", true}, {"true", true}, {"y", false},
           {"2", false}, {"enabled", false}, {"", false}, {"off", false}}) {
    auto e = Extensions::from_lookup([&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "RIRIVUD_J_UNICODE_STRINGS") return value;
      return std::nullopt;
    });
    EXPECT_EQ(e.j_unicode_strings(), on) << value;
  }
  auto unset = Extensions::from_lookup([](const char*) { return std::optional<std::string>(); });
  EXPECT_EQ(unset.bits, 0u);
}

TEST(Extensions, Catalogue) {
  auto c = Extensions::catalogue();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].name, "j_unicode_strings");
  EXPECT_EQ(c[0].env_var, "RIRIVUD_J_UNICODE_STRINGS");
  EXPECT_EQ(c[0].description, "a J quoted literal holds Unicode characters instead of bytes");
}

TEST(Quoted, Escapes) {
  using vorn::fmt::quoted_literal;
  EXPECT_EQ(quoted_literal("axis_vectors"), "\"axis_vectors\"");
  EXPECT_EQ(quoted_literal(""), "\"\"");
  // The length 10 is needed because the text holds a NUL, where a plain C string would end.
  EXPECT_EQ(quoted_literal(std::string("a\"b\\c\t\r\n\0d", 10)), "\"a\\\"b\\\\c\\t\\r\\n\\0d\"");
  EXPECT_EQ(quoted_literal("\x01"), "\"\\u{1}\"");
  EXPECT_EQ(quoted_literal("e\xCC\x81"), "\"e\\u{301}\"");  // a combining acute accent
  EXPECT_EQ(quoted_literal("\xC3\xA9\xE2\x8D\xB3"), "\"\xC3\xA9\xE2\x8D\xB3\"");
}
