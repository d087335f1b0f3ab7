// Fuzz target: any bytes as nlupdate.conf. No crash, no hang; a file that is taken gives only networks
// with valid, distinct names and name patterns, and every pattern gives each day a name that it matches
// again as that day (or its last two digits). The input's names are also held against every pattern.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nlupdate/config.h"
#include "nlupdate/list_names.h"

namespace {

void CheckRoundTrip(const std::string& pattern) {
  if (!nlupdate::ValidPattern(pattern)) std::abort();
  const bool three = pattern.find("###") != std::string::npos;
  for (int day = 1; day <= 366; ++day) {
    const nlupdate::PatternMatch m = nlupdate::MatchPattern(pattern, nlupdate::NameForDay(pattern, day));
    if (!m.matched || m.packed) std::abort();
    if (three ? m.day != day : m.lastTwo != day % 100) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlupdate::Config config;
  std::string error;
  if (!nlupdate::ParseConfig(text, &config, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (size_t i = 0; i < config.networks.size(); ++i) {
    const nlupdate::Network& n = config.networks[i];
    if (n.name.empty() || n.listPattern.empty()) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (config.networks[j].name == n.name) std::abort();
    CheckRoundTrip(n.listPattern);
    if (!n.diffPattern.empty()) CheckRoundTrip(n.diffPattern);
    // Every line of the input as a file name.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view name = text.substr(start, end - start);
      const nlupdate::PatternMatch m = nlupdate::MatchPattern(n.listPattern, name);
      if (m.matched && !m.packed && m.day == 0 && m.lastTwo < 0) std::abort();
      start = end + 1;
    }
  }
  if (config.keep && (*config.keep < 1 || *config.keep > 999)) std::abort();
  return 0;
}
