// The sound of a headless recording: the tones a program played, rendered as the tone device
// renders them (host/sine.h), and the WAV file that holds them; see headless_host.h.
#include "host/headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/sine.h"

namespace pm::host {
namespace {

// The tone device's own sound (host/sine.h), so a recording sounds as the program did.
uint64_t frame_at(uint64_t time_us) {
    return time_us * sine::kSampleRate / 1'000'000;
}

// One run of gapless tones, with a continuous phase and a millisecond's fade at either end.
void render_run(const ToneRecord* first, const ToneRecord* last, uint64_t max_frames,
                std::vector<int16_t>& out) {
    uint64_t start = frame_at(first->start_us), run_frames = 0;
    if (start >= max_frames) return;
    for (const ToneRecord* tone = first; tone != last; ++tone) run_frames += uint64_t(tone->duration_ms) * 48;
    uint64_t end = std::min(start + run_frames, max_frames);  // the fade stays where the run ends
    if (out.size() < end) out.resize(end, 0);
    sine::Sine voice;
    uint64_t at = 0;
    for (const ToneRecord* tone = first; tone != last && start + at < end; ++tone) {
        for (uint64_t i = 0; i < uint64_t(tone->duration_ms) * 48 && start + at < end; ++i, ++at) {
            double gain = std::min(sine::fade_in(at), sine::fade_out(run_frames - at));
            out[start + at] = voice.next(tone->frequency_hz, gain);
        }
    }
}

void put_le(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<int16_t> render_tones(const std::vector<ToneRecord>& tones, uint64_t max_frames) {
    std::vector<int16_t> samples;
    size_t begin = 0;
    for (size_t i = 1; i <= tones.size(); ++i) {
        bool gapless = i < tones.size() &&
                       tones[i].start_us == tones[i - 1].start_us + uint64_t(tones[i - 1].duration_ms) * 1000;
        if (gapless) continue;
        render_run(tones.data() + begin, tones.data() + i, max_frames, samples);
        begin = i;
    }
    return samples;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    const uint32_t data_bytes = uint32_t(samples.size() * 2);
    std::string header = "RIFF";
    put_le(header, 36 + data_bytes, 4);
    header += "WAVEfmt ";
    put_le(header, 16, 4);  // format chunk size
    put_le(header, 1, 2);   // PCM
    put_le(header, 1, 2);   // mono
    put_le(header, sine::kSampleRate, 4);
    put_le(header, sine::kSampleRate * 2, 4);  // bytes per second
    put_le(header, 2, 2);                      // bytes per frame
    put_le(header, 16, 2);                     // bits per sample
    header += "data";
    put_le(header, data_bytes, 4);
    std::ofstream file(path, std::ios::binary);
    file.write(header.data(), std::streamsize(header.size()));
    for (int16_t sample : samples) {
        char le[2] = {char(uint16_t(sample) & 0xFF), char(uint16_t(sample) >> 8)};
        file.write(le, 2);
    }
    file.close();
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace pm::host
