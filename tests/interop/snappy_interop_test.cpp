// Our Snappy framing against an independent implementation (python3-snappy's framing
// codec, run as a separate process by snappy_framing_peer.py): each side decodes what the
// other encodes.
#include "relay/snappy_conn.hpp"

#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::PipeStream;
using test::runTask;

// Sends one payload through two Snappy framing codecs, SnappyConn here and the Python one in a
// process of its own, and expects it back unchanged. The two meet only through files in dir_. For
// encoding, the writes recorded at the near end of a pipe are joined into a file that Python
// decodes; for decoding, Python's output goes in at the far end and is read through the
// connection.
constexpr const char* kPython = "/usr/bin/python3";

// Text with long repeats, then noise: both chunk kinds appear.
std::string payload() {
  std::string out;
  for (int i = 0; i < 4000; ++i) out += "line " + std::to_string(i % 37) + " of the payload\n";
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 150000; ++i) out += static_cast<char>(random());
  return out;
}

class SnappyInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The exit status is also nonzero when the interpreter itself is missing, so that case skips
    // the tests too.
    if (std::system((std::string(kPython) + " -c 'import snappy' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3-snappy is not installed";
    }
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("vex-snappy-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown also runs after a skip, when dir_ was never set.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the independent codec over file `in` into file `out`; `mode` is "-c" or "-d".
  void python(const char* mode, const fs::path& in, const fs::path& out) {
    const std::string command = std::string(kPython) + " '" VEX_SNAPPY_PEER "' " + mode + " '" +
                                in.string() + "' '" + out.string() + "'";
    // A failed assertion leaves only this helper; the test goes on and compares whatever the
    // output file holds.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, before Python opens
    // the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(SnappyInteropTest, TheyDecodeWhatWeEncode) {
  const std::string data = payload();
  auto [near, far] = PipeStream::Pair(engine().executor());
  auto conn = SnappyConn::New(near);
  runTask([&]() -> asio::awaitable<void> {
    // Writes of several sizes, as a relay makes them.
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1) {
      // The sizes grow as 1, 4, 13, 40 and so on; the last one is cut to what remains.
      piece = std::min(piece, data.size() - at);
      EXPECT_FALSE(co_await conn->Write(asio::buffer(data.data() + at, piece)));
    }
  });
  std::string encoded;
  for (const auto& write : near->writes()) encoded.append(write.begin(), write.end());
  writeFile(dir_ / "ours.sz", encoded);
  python("-d", dir_ / "ours.sz", dir_ / "decoded");
  EXPECT_TRUE(readFile(dir_ / "decoded") == data);
}

TEST_F(SnappyInteropTest, WeDecodeWhatTheyEncode) {
  const std::string data = payload();
  writeFile(dir_ / "plain", data);
  python("-c", dir_ / "plain", dir_ / "theirs.sz");
  const std::string encoded = readFile(dir_ / "theirs.sz");

  auto [near, far] = PipeStream::Pair(engine().executor());
  auto conn = SnappyConn::New(near);
  const std::string decoded = runTask([&]() -> asio::awaitable<std::string> {
    EXPECT_FALSE(co_await far->Write(asio::buffer(encoded)));
    // Without this end of stream, the loop below would wait for more data after the last chunk.
    far->CloseWrite();
    std::string out;
    std::array<char, 4096> buffer;
    for (;;) {
      auto [n, err] = co_await conn->Read(asio::buffer(buffer));
      // The bytes are kept before the error is examined, so data returned together with the end is
      // not lost.
      out.append(buffer.data(), n);
      if (err) {
        EXPECT_TRUE(err.IsEof()) << err.message();
        co_return out;
      }
    }
  });
  EXPECT_TRUE(decoded == data);
}

}  // namespace
}  // namespace vex
