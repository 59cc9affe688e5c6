// Registers the logging tests' process-wide set-up with the test runner.
#include "logging_test_env.hpp"

namespace {

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new vex::test::LoggingEnvironment);

}  // namespace
