// The system font found through fontconfig, looked up ahead of time or on demand.
//
// Each case runs in a process of its own (the lookup happens once per process), against a
// fontconfig configuration of its own: a directory holding the test font, or an empty one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "gfx/font_lookup.h"
#include "gfx/gfx.h"

namespace {

using pm::gfx::Font;
namespace fs = std::filesystem;

enum class Fonts { TestFontOnly, None };
enum class Start { Ahead, AheadWithThreads, OnDemand };

// A fontconfig configuration whose only font directory holds the test font, or nothing.
fs::path write_configuration(Fonts fonts) {
    fs::path directory = fs::temp_directory_path() / ("tamsel-font-lookup-" + std::to_string(getpid()));
    fs::create_directories(directory / "fonts");
    if (fonts == Fonts::TestFontOnly)
        fs::copy_file(TAMSEL_TEST_FONT, directory / "fonts" / "only.ttf", fs::copy_options::overwrite_existing);
    std::ofstream(directory / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>"
                                            << (directory / "fonts").string() << "</dir>\n  <cachedir>"
                                            << (directory / "cache").string() << "</cachedir>\n</fontconfig>\n";
    return directory;
}

// Exits 0 when the system font is the test font, 2 when none was found with a clear message,
// and 1 otherwise.
[[noreturn]] void open_system_font(Fonts fonts, Start start) {
    fs::path directory = write_configuration(fonts);
    setenv("FONTCONFIG_FILE", (directory / "fonts.conf").c_str(), 1);
    unsetenv("TAMSEL_FONT");
    std::promise<void> finish;
    std::thread other;
    if (start == Start::AheadWithThreads) other = std::thread([done = finish.get_future()] { done.wait(); });
    if (start != Start::OnDemand) {
        pm::gfx::start_system_font_lookup();
        pm::gfx::start_system_font_lookup();  // a second start finds the lookup under way
    }
    std::string error, reference_error;
    auto font = Font::open_system(13, error);
    auto again = Font::open_system(13, error);  // the answer is kept, not looked up anew
    auto reference = Font::open_file(TAMSEL_TEST_FONT, 13, reference_error);
    fs::remove_all(directory);
    finish.set_value();
    if (other.joinable()) other.join();
    if (!font && !again && error.find("No sans-serif font was found") != std::string::npos) std::exit(2);
    bool same = font && again && reference && font->measure("Tamsel 12") == reference->measure("Tamsel 12") &&
                again->measure("Tamsel 12") == reference->measure("Tamsel 12") &&
                font->ascent() == reference->ascent();
    if (!same) std::fprintf(stderr, "font: %s\n", error.c_str());
    std::exit(same ? 0 : 1);
}

TEST(FontLookup, FindsTheConfiguredFaceWhetherStartedAheadOrNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        Fonts fonts;
        Start start;
        int status;
    } cases[] = {
        {Fonts::TestFontOnly, Start::Ahead, 0},
        {Fonts::TestFontOnly, Start::AheadWithThreads, 0},
        {Fonts::TestFontOnly, Start::OnDemand, 0},
        {Fonts::None, Start::Ahead, 2},
        {Fonts::None, Start::OnDemand, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fonts " << int(c.fonts) << ", start " << int(c.start));
        EXPECT_EXIT(open_system_font(c.fonts, c.start), testing::ExitedWithCode(c.status), "");
    }
}

}  // namespace
