// Fuzz target: decoding the release record the update check fetches, and the steps that read
// a decoded record: finding this build's package and comparing versions.
#include "app/release_record.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vex;
  auto release = decodeRelease(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!release.ok()) return 0;
  (void)findAsset(release.value(), expectedAssetName());
  const int order = compareVersion(release.value().TagName, "0.26.42");
  if (order != -compareVersion("0.26.42", release.value().TagName)) {
    std::fprintf(stderr, "fuzz: version comparison is not antisymmetric\n");
    std::abort();
  }
  return 0;
}
