// The headless host's recording at the ends of virtual time: a tone of 49 days, or a tone after
// a pause that long, is written as far as the recording's sound goes (its first ten minutes)
// and said so on stderr, instead of being rendered whole into memory.
#include <gtest/gtest.h>
#include <pm.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host/headless/headless_host.h"
#include "host/program_name.h"

namespace pm::host {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(HeadlessRecording, TheLongestPausesAndTonesAreCutToTheRecordingsLength) {
    struct Case {
        const char* name;
        std::function<void()> program;
        uintmax_t sound_bytes;  // of sound.wav: a 44-byte header and 16-bit samples
        const char* timeline;
    };
    const uintmax_t ten_minutes = 44 + kRecordedSoundFrames * 2;
    const Case cases[] = {
        {"DosBeep(440, 0xFFFFFFFF)", [] { DosBeep(440, 0xFFFFFFFF); }, ten_minutes,
         "0.000 tone 440 4294967295\n"},
        {"DosSleep(0xFFFFFFFF) and a tone",
         [] {
             DosSleep(0xFFFFFFFF);
             DosBeep(440, 100);
         },
         44, "4294967295.000 tone 440 100\n"},
        {"a tone, DosSleep(0xFFFFFFFF) and a tone",
         [] {
             DosBeep(880, 10);
             DosSleep(0xFFFFFFFF);
             DosBeep(440, 100);
         },
         44 + 480 * 2, "0.000 tone 880 10\n4294967305.000 tone 440 100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) /
                                          ("recording_" + std::to_string(&c - cases));
        std::filesystem::remove_all(directory);
        std::string error;
        ASSERT_TRUE(prepare_record_directory(directory.string(), error)) << error;
        auto owned = std::make_unique<HeadlessHost>();
        HeadlessHost* host = owned.get();
        host->set_record_directory(directory.string());
        install(std::move(owned));
        c.program();
        ::testing::internal::CaptureStderr();
        host->close();
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::filesystem::file_size(directory / "sound.wav"), c.sound_bytes);
        EXPECT_EQ(read_file(directory / "timeline.txt"), c.timeline);
        EXPECT_EQ(said, std::string(program_name()) +
                            ": headless: sound.wav holds the first ten minutes of sound only; timeline.txt "
                            "lists every tone\n");
        std::filesystem::remove_all(directory);
    }
}

}  // namespace
}  // namespace pm::host
