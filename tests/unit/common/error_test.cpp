// Error values: the texts users and peers read, and codes that survive wrapping.
#include "common/error.hpp"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

namespace vex {
namespace {

// Checks the message of each kind of error value, and that wrapping an error adds a prefix to its
// text without losing its code. The texts are compared exactly, so rewording one breaks the test.
TEST(ErrorTest, EngineErrorsCarryTheirFixedTexts) {
  const std::pair<Error, std::string> cases[] = {
      {Error(), "<nil>"},
      {Error(eofCode()), "EOF"},
      {Error(errc::unexpected_eof), "unexpected EOF"},
      {Error(errc::closed), "use of closed network connection"},
      {Error(errc::timeout), "i/o timeout"},
      {Error::Message("read length error"), "read length error"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(ErrorTest, WrappingKeepsTheCauseCodeAndPrefixesItsText) {
  const Error wrapped = Error::Wrap("Error reading specified length ", Error(eofCode()));
  EXPECT_EQ(wrapped.message(), "Error reading specified length EOF");
  // IsEof still answers yes although the text has changed, so callers can test a wrapped error for
  // the end of a stream.
  EXPECT_TRUE(wrapped.IsEof());
  EXPECT_TRUE(static_cast<bool>(wrapped));
}

TEST(ErrorTest, SuccessIsFalse) {
  // An Error converts to true when it holds a failure, so "if (err)" reads as "if it failed".
  EXPECT_FALSE(static_cast<bool>(Error()));
}

}  // namespace
}  // namespace vex
