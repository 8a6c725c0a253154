// Profile-file parser on arbitrary bytes: parsing never crashes, and every
// entry the parser kept can be found again through the look-up path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frame/platform/common/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profile = zam::platform::ParseProfile(text);
  for (const auto& section : profile->sections) {
    if (profile->FindSection(section.name) == nullptr) std::abort();
    for (const auto& entry : section.entries) {
      const std::string* v = profile->Find(section.name, entry.first);
      if (v == nullptr) std::abort();
      // Names and values never carry line ends or surrounding blanks.
      for (std::string_view s : {std::string_view(entry.first), std::string_view(*v)}) {
        if (s.find_first_of("\r\n") != std::string_view::npos) std::abort();
        if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) std::abort();
      }
    }
  }
  return 0;
}
