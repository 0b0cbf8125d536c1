// The recording's sound file that the pictures command publishes: the tones at their times,
// pitches and level, as a WAV file any player reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"

namespace pm::test {
namespace {

std::vector<int16_t> samples_of_wav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return samples;
}

// Zero crossings upward in [from, to): a sine of f Hz over n samples crosses about f * n / 48000 times.
int rising_crossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i)
        count += samples[i - 1] < 0 && samples[i] >= 0;
    return count;
}

TEST(RecordingTest, SoundFileHoldsTheTonesAtTheirTimesPitchesAndLevel) {
    // Two gapless tones, a pause, then one more.
    std::vector<host::ToneRecord> tones = {{10'000, 1000, 20}, {30'000, 2000, 20}, {100'000, 500, 40}};
    std::string path = ::testing::TempDir() + "/sound_file.wav";
    std::string error;
    ASSERT_TRUE(host::write_wav(path, host::render_tones(tones), error)) << error;

    std::ifstream file(path, std::ios::binary);
    char header[44];
    ASSERT_TRUE(file.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
    auto u16 = [&](int at) { return uint8_t(header[at]) | (uint8_t(header[at + 1]) << 8); };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16);             // bits per sample
    EXPECT_EQ(u32(40), 140u * 48 * 2);  // up to the end of the last tone, 140 ms

    std::vector<int16_t> samples = samples_of_wav(path);
    ASSERT_EQ(samples.size(), 140u * 48);
    EXPECT_EQ(rising_crossings(samples, 0, 480), 0) << "silence before the first tone";
    EXPECT_NEAR(rising_crossings(samples, 480, 1440), 20, 1) << "1000 Hz for 20 ms";
    EXPECT_NEAR(rising_crossings(samples, 1440, 2400), 40, 1) << "2000 Hz for 20 ms";
    EXPECT_EQ(rising_crossings(samples, 2400, 4800), 0) << "silence between the runs";
    EXPECT_NEAR(rising_crossings(samples, 4800, 6720), 20, 1) << "500 Hz for 40 ms";
    auto loudest = [&](size_t from, size_t to) {
        int level = 0;
        for (size_t i = from; i < to; ++i) level = std::max(level, std::abs(int(samples[i])));
        return level;
    };
    // A quarter of a millisecond holds a whole peak at these pitches; faded, it stays low.
    EXPECT_LT(loudest(480, 492), 8192 / 3) << "a run fades in";
    EXPECT_LT(loudest(2388, 2400), 8192 / 3) << "and fades out";
    EXPECT_NEAR(loudest(1440 - 96, 1440 + 96), 8192, 100)
        << "no fade where one tone of a run follows another";
}

TEST(RecordingTest, UnwritableSoundFileIsAnError) {
    std::string error;
    EXPECT_FALSE(host::write_wav("/nonexistent-directory/sound.wav", {0, 1, 2}, error));
    EXPECT_NE(error.find("/nonexistent-directory/sound.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace pm::test
