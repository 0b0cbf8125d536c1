// Replays resource scripts, the rc fuzzer's corpus above all, through the compiler with and
// without the include cache, and fails on any difference in the resources, the files read or
// the error. The fuzzer itself always compiles with the cache, so this is what shows that the
// cache changes nothing but the speed.
//
//   rc_cache_check DIR...
//
// Every script is compiled once without a cache and twice with one cache shared by all
// scripts, so that the second pass replays states the whole corpus left in the cache.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rc_inputs.h"

namespace {

// Everything a caller can observe of one compilation, as text.
std::string outcome(const std::string& script, rc::IncludeCache* cache) {
    rc::Error error;
    auto compilation = rc::compile(script, fuzz::kScriptName, fuzz::rc_options(cache), error);
    if (!compilation) return "error " + error.to_string();
    std::string text;
    for (const rc::Resource& resource : compilation->resources) {
        text += std::to_string(resource.type) + " " + std::to_string(resource.id) + " " +
                std::to_string(resource.memory_flags) + " ";
        text.append(resource.data.begin(), resource.data.end());
        text += "\n";
    }
    for (const std::string& input : compilation->inputs) text += "input " + input + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names, scripts;
    for (int i = 1; i < argc; ++i) {
        std::error_code failure;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], failure)) {
            if (!entry.is_regular_file()) continue;
            std::optional<std::string> script = rc::read_file(entry.path());
            if (script) names.push_back(entry.path()), scripts.push_back(std::move(*script));
        }
        if (failure) std::fprintf(stderr, "rc_cache_check: cannot read %s\n", argv[i]);
    }
    std::vector<std::string> expected;
    for (const std::string& script : scripts) expected.push_back(outcome(script, nullptr));
    rc::IncludeCache cache;
    int differences = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (outcome(scripts[i], &cache) == expected[i]) continue;
            std::fprintf(stderr, "rc_cache_check: %s compiles differently with the cache\n",
                         names[i].c_str());
            ++differences;
        }
    }
    std::printf("rc_cache_check: %zu scripts, %d differences\n", scripts.size(), differences);
    return differences == 0 && !scripts.empty() ? 0 : 1;
}
