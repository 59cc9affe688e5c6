// Precompiled header: the heavy, stable library headers that almost every file includes.
// Only third-party and standard headers belong here, never the project's own. Builds with
// OpenSSL add pch_with_tls.hpp, Windows builds pch_windows.hpp (cmake/VexTarget.cmake).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
