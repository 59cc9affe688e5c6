// Tests of the Go-style formatter against what Go's fmt prints: each verb on each kind of
// argument, Go's error markers, %q's escapes and UTF-8 handling, the %v form of floating
// point, and the conversion of C++ argument types to the kinds that the verbs tell apart.
#include "common/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vex {
namespace {

struct FormatCase {
  std::string_view format;
  std::vector<FormatArg> args;
  std::string_view expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << "Format(\"" << c.format << "\", " << c.args.size() << " args)";
}

// The arguments of one case. Text arguments must be literals: FormatArg refers to text.
template <class... Args>
std::vector<FormatArg> With(const Args&... args) {
  return {FormatArg(args)...};
}

const Error kBoom = Error::Message("boom");
const Error kNil;  // a success: Go's nil error
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

class FormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, PrintsAsGoDoes) {
  EXPECT_EQ(FormatV(GetParam().format, GetParam().args), GetParam().expected);
}

const std::vector<FormatCase> kVerbCases = {
    {"", {}, ""},
    {"no verbs at all", {}, "no verbs at all"},
    {"%s", With("hello"), "hello"},
    {"%v", With("hello"), "hello"},
    {"[%s]", With(""), "[]"},
    // Text in arguments is never read as a format.
    {"%s and %v", With("50%d", "%%!"), "50%d and %%!"},
    {"%s", With(kBoom), "boom"},
    {"%v", With(kBoom), "boom"},
    {"%w", With(kBoom), "boom"},
    {"%v", With(kNil), "<nil>"},
    {"%d", With(42), "42"},
    {"%v", With(-7), "-7"},
    {"%d", With(kInt64Min), "-9223372036854775808"},
    {"%v", With(kUint64Max), "18446744073709551615"},
    {"%v", With(true), "true"},
    {"%t", With(false), "false"},
    {"%v", With(2.5), "2.5"},
    {"100%%", {}, "100%"},
    {"%d%%", With(5), "5%"},
    {"%s=%d ok=%t after %v: %w", With("n", 3u, true, 1.5, kBoom), "n=3 ok=true after 1.5: boom"},
};
INSTANTIATE_TEST_SUITE_P(Verbs, FormatTest, testing::ValuesIn(kVerbCases));

const std::vector<FormatCase> kMarkerCases = {
    {"%d", {}, "%!d(MISSING)"},
    {"%s %s", With("a"), "a %!s(MISSING)"},
    {"%d %s", With("a"), "%!d(string=a) %!s(MISSING)"},
    {"%d", With("100%"), "%!d(string=100%)"},
    {"%t", With("yes"), "%!t(string=yes)"},
    {"%w", With("text"), "%!w(string=text)"},
    {"%s", With(3), "%!s(int=3)"},
    {"%t", With(-1), "%!t(int=-1)"},
    {"%s", With(3u), "%!s(uint=3)"},
    {"%w", With(3u), "%!w(uint=3)"},
    {"%d", With(true), "%!d(bool=true)"},
    {"%s", With(false), "%!s(bool=false)"},
    {"%q", With(false), "%!q(bool=false)"},
    {"%d", With(1.5), "%!d(float64=1.5)"},
    {"%s", With(1e21), "%!s(float64=1e+21)"},
    {"%q", With(0.5f), "%!q(float32=0.5)"},
    {"%d", With(kBoom), "%!d(error=boom)"},
    {"%t", With(kBoom), "%!t(error=boom)"},
    // A nil error has no type or value to show.
    {"%s", With(kNil), "%!s(<nil>)"},
    {"%w", With(kNil), "%!w(<nil>)"},
    {"%q", With(kNil), "%!q(<nil>)"},
    {"%z", With(3), "%!z(int=3)"},
    {"%!", With(3), "%!!(int=3)"},
    // A verb is a whole rune; a byte that is not UTF-8 shows as U+FFFD.
    {"%\u00e9", With(3), "%!\u00e9(int=3)"},
    {"%\u00e9", {}, "%!\u00e9(MISSING)"},
    {"%\xff", With(3), "%!\uFFFD(int=3)"},
    {"%", {}, "%!(NOVERB)"},
    {"end %", {}, "end %!(NOVERB)"},
    {"%", With(3), "%!(NOVERB)%!(EXTRA int=3)"},
    {"x", With("foo", 3), "x%!(EXTRA string=foo, int=3)"},
    {"%d", With(1, 2u), "1%!(EXTRA uint=2)"},
    {"%%", With(1), "%%!(EXTRA int=1)"},
    {"", With(kNil, kBoom, true, 2.5f), "%!(EXTRA <nil>, error=boom, bool=true, float32=2.5)"},
};
INSTANTIATE_TEST_SUITE_P(Markers, FormatTest, testing::ValuesIn(kMarkerCases));

const std::vector<FormatCase> kQuotedTextCases = {
    {"%q", With(""), R"("")"},
    {"%q", With("hello"), R"("hello")"},
    {"%q", With("say \"hi\" \\ it's"), R"("say \"hi\" \\ it's")"},
    {"%q", With("\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")"},
    {"%q", With(std::string_view("\0\x1f\x7f", 3)), R"("\x00\x1f\x7f")"},
    {"%q", With(Error::Message("bad \"x\"")), R"("bad \"x\"")"},
    // Printable runes stay as they are, also outside the Basic Multilingual Plane, also
    // combining marks, also an encoded U+FFFD.
    {"%q", With("h\u00e9llo \u4e16\u754c \U0001F600 e\u0301 \uFFFD"),
     "\"h\u00e9llo \u4e16\u754c \U0001F600 e\u0301 \uFFFD\""},
    {"%q", With("\U00030000 \U00031350"), "\"\U00030000 \U00031350\""},
    // Unprintable runes: other spaces, C1 controls, format characters, private use,
    // unassigned code points.
    {"%q", With("\u00a0\u0085\u00ad"), R"("\u00a0\u0085\u00ad")"},
    {"%q", With("\u200b\u2028\u3000\ufeff"), R"("\u200b\u2028\u3000\ufeff")"},
    {"%q", With("\ue000\uffff"), R"("\ue000\uffff")"},
    {"%q", With("\U000323B0 \U000E0001 \U0010FFFF"), R"("\U000323b0 \U000e0001 \U0010ffff")"},
    // Bytes that are not valid UTF-8 are shown one by one.
    {"%q", With("\xff"), R"("\xff")"},
    {"%q", With("\x80"), R"("\x80")"},
    {"%q", With("a\xc3"), R"("a\xc3")"},
    {"%q",
     With("\xc3"
          "a"),
     R"("\xc3a")"},
    {"%q", With("\xc0\xaf"), R"("\xc0\xaf")"},
    {"%q", With("\xe0\x80\xaf"), R"("\xe0\x80\xaf")"},
    {"%q", With("\xed\xa0\x80"), R"("\xed\xa0\x80")"},
    {"%q", With("\xf4\x90\x80\x80"), R"("\xf4\x90\x80\x80")"},
};
INSTANTIATE_TEST_SUITE_P(QuotedText, FormatTest, testing::ValuesIn(kQuotedTextCases));

const std::vector<FormatCase> kQuotedRuneCases = {
    {"%q", With(0x78), "'x'"},
    {"%q", With(0x27), R"('\'')"},
    {"%q", With(0x22), R"('"')"},
    {"%q", With(0x5c), R"('\\')"},
    {"%q", With(0x0a), R"('\n')"},
    {"%q", With(0), R"('\x00')"},
    {"%q", With(0x7f), R"('\x7f')"},
    {"%q", With(0xa0), R"('\u00a0')"},
    {"%q", With(0x4e16u), "'\u4e16'"},
    {"%q", With(0x1F600), "'\U0001F600'"},
    {"%q", With(0xE0001), R"('\U000e0001')"},
    // Values that are not runes are quoted as U+FFFD.
    {"%q", With(0xD800), "'\uFFFD'"},
    {"%q", With(0x110000), "'\uFFFD'"},
    {"%q", With(-1), "'\uFFFD'"},
    {"%q", With(kUint64Max), "'\uFFFD'"},
};
INSTANTIATE_TEST_SUITE_P(QuotedRunes, FormatTest, testing::ValuesIn(kQuotedRuneCases));

const std::vector<FormatCase> kFloatingPointCases = {
    {"%v", With(1.0), "1"},
    {"%v", With(-1.5), "-1.5"},
    {"%v", With(0.0), "0"},
    {"%v", With(-0.0), "-0"},
    {"%v", With(123.456), "123.456"},
    {"%v", With(0.1 + 0.2), "0.30000000000000004"},
    // Plain notation for decimal exponents from -4 to 5, exponent notation beyond.
    {"%v", With(999999.0), "999999"},
    {"%v", With(1e6), "1e+06"},
    {"%v", With(1234567.8), "1.2345678e+06"},
    {"%v", With(123456700.0), "1.234567e+08"},
    {"%v", With(383260575764816448.0), "3.8326057576481645e+17"},
    {"%v", With(1e21), "1e+21"},
    {"%v", With(1e100), "1e+100"},
    {"%v", With(0.0001), "0.0001"},
    {"%v", With(0.000123), "0.000123"},
    {"%v", With(0.00001), "1e-05"},
    {"%v", With(2.2250738585072014e-308), "2.2250738585072014e-308"},
    {"%v", With(5e-324), "5e-324"},
    {"%v", With(std::numeric_limits<double>::quiet_NaN()), "NaN"},
    {"%v", With(kInfinity), "+Inf"},
    {"%v", With(-kInfinity), "-Inf"},
    // A float keeps its own shortest digits rather than those of its double value.
    {"%v", With(0.1f), "0.1"},
    {"%v", With(1.0f / 3), "0.33333334"},
    {"%v", With(16777216.0f), "1.6777216e+07"},
    {"%v", With(std::numeric_limits<float>::max()), "3.4028235e+38"},
};
INSTANTIATE_TEST_SUITE_P(FloatingPoint, FormatTest, testing::ValuesIn(kFloatingPointCases));

// Each C++ argument type lands in the right kind, which the %s marker's type name reveals.
struct ConversionCase {
  const char* type;
  std::string (*format)();
  std::string_view expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.type;
}

class ArgumentConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ArgumentConversionTest, KeepsKindAndValue) {
  EXPECT_EQ(GetParam().format(), GetParam().expected);
}

const std::vector<ConversionCase> kTypeCases = {
    {"int8_t", [] { return Format("%s", std::int8_t{-1}); }, "%!s(int=-1)"},
    {"short", [] { return Format("%s", short{-300}); }, "%!s(int=-300)"},
    {"long long", [] { return Format("%s", kInt64Min); }, "%!s(int=-9223372036854775808)"},
    {"uint8_t", [] { return Format("%s", std::uint8_t{255}); }, "%!s(uint=255)"},
    {"size_t", [] { return Format("%s", std::size_t{7}); }, "%!s(uint=7)"},
    {"uint64_t", [] { return Format("%s", kUint64Max); }, "%!s(uint=18446744073709551615)"},
    // A char is a byte whether or not char is signed.
    {"char", [] { return Format("%s %d", '\xff', 'A'); }, "%!s(uint=255) 65"},
    {"bool", [] { return Format("%s", true); }, "%!s(bool=true)"},
    {"float", [] { return Format("%s", 0.1f); }, "%!s(float32=0.1)"},
    {"double", [] { return Format("%s", 0.1); }, "%!s(float64=0.1)"},
    {"long double", [] { return Format("%s", 2.5L); }, "%!s(float64=2.5)"},
    {"string literal", [] { return Format("%d", "abc"); }, "%!d(string=abc)"},
    {"std::string", [] { return Format("%d", std::string("abc")); }, "%!d(string=abc)"},
    {"std::string_view", [] { return Format("%d", std::string_view("abcdef", 3)); },
     "%!d(string=abc)"},
    {"const char*", [] { return Format("%d", static_cast<const char*>("abc")); },
     "%!d(string=abc)"},
    {"null const char*", [] { return Format("[%s]", static_cast<const char*>(nullptr)); }, "[]"},
    {"Error", [] { return Format("%d", Error::Message("boom")); }, "%!d(error=boom)"},
    {"Error of a code", [] { return Format("%v", Error(errc::timeout)); }, "i/o timeout"},
    {"success Error", [] { return Format("%d", Error()); }, "%!d(<nil>)"},
    {"error_code", [] { return Format("%d", eofCode()); }, "%!d(error=EOF)"},
    {"success error_code", [] { return Format("%v", error_code()); }, "<nil>"},
};
INSTANTIATE_TEST_SUITE_P(Types, ArgumentConversionTest, testing::ValuesIn(kTypeCases));

}  // namespace
}  // namespace vex
