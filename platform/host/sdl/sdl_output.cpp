// SDL's audio device as a tone output; see sdl_output.h.
#include "host/sdl/sdl_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "host/precise_clock.h"

namespace pm::host {

namespace {

constexpr double kBufferUs = 1e6 * SdlOutput::kBufferFrames / ToneDevice::kSampleRate;

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library prints its errors (no card, no server behind its default device) straight
// to stderr, several lines per attempt. SDL loads the library at run time; loading it here
// first gives both the same instance, and its error handler is set to one that says nothing.
void silence_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&ignore_alsa_error);
}

// Opens a device of the audio subsystem as it has been started; 0 and SDL's reason if none.
SDL_AudioDeviceID open_device(void* self, void (*callback)(void*, uint8_t*, int), std::string& reason) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "dummy") == 0) {
        reason = "SDL's dummy audio driver makes no sound";
        return 0;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = ToneDevice::kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = SdlOutput::kBufferFrames;
    wanted.callback = callback;
    wanted.userdata = self;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts for the hardware, and a capture holds our format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) reason = SDL_GetError();
    return device;
}

// Adds "driver: why" to the list of failures, the driver's name only where SDL's own words do
// not begin with it already ("ALSA: ...", "dsp: ...").
void note_failure(std::string& failures, const std::string& driver, const std::string& why) {
    if (!failures.empty()) failures.append("; ");
    if (!driver.empty() && strncasecmp(why.c_str(), driver.c_str(), driver.size()) != 0) {
        failures.append(driver).append(": ");
    }
    failures.append(why);
}

}  // namespace

std::unique_ptr<SdlOutput> SdlOutput::open(ToneRenderer& renderer, bool fallback, std::string& reason) {
    std::unique_ptr<SdlOutput> output(new SdlOutput(renderer));
    std::vector<std::string> drivers;
    if (fallback) {
        // A sound server's drivers have had their answer; the disk and dummy ones make no sound;
        // sndio's library prints its failure itself ("couldn't open play stream").
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            const std::string name = SDL_GetAudioDriver(i);
            if (name != "pulseaudio" && name != "pipewire" && name != "sndio" && name != "disk" &&
                name != "dummy") {
                drivers.push_back(name);
            }
        }
        if (drivers.empty()) {
            reason = "no sound server answered, and SDL has no device driver";
            return nullptr;
        }
    } else {
        drivers.emplace_back();  // SDL_AUDIODRIVER, or SDL's own choice
    }
    silence_alsa();
    std::string failures;
    for (const std::string& driver : drivers) {
        if (!driver.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
        std::string why;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
        } else if ((output->device_ = open_device(output.get(), &SdlOutput::audio_callback, why)) == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (output->device_ != 0) break;
        note_failure(failures, driver, why);
    }
    if (fallback) SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);
    if (output->device_ == 0) {
        reason = fallback ? "no sound server answered; " + failures : failures;
        return nullptr;
    }
    output->anchor_us_ = double(monotonic_us());
    output->keeper_ = std::thread(&SdlOutput::park_while_idle, output.get());
    // The device runs from now on; between runs the keeper parks its thread instead.
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

SdlOutput::~SdlOutput() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (keeper_.joinable()) keeper_.join();  // it lets SDL's thread go before it ends
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlOutput::start() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_) return;
        wanted_ = true;
    }
    changed_.notify_all();
}

double SdlOutput::heard_us(uint64_t frame) {
    std::lock_guard lock(mutex_);
    const double after_anchor = (double(frame) - double(anchor_frame_)) * 1e6 / ToneDevice::kSampleRate;
    // Parked, the frame after the last one rendered plays as soon as the thread runs again.
    if (parked_)
        return double(monotonic_us()) +
               (double(frame) - double(rendered_end_)) * 1e6 / ToneDevice::kSampleRate;
    return anchor_us_ + after_anchor;
}

void SdlOutput::audio_callback(void* self, uint8_t* stream, int length_bytes) {
    auto& output = *static_cast<SdlOutput*>(self);
    const double now = double(monotonic_us());
    bool keep_asking = true;
    const size_t frames = size_t(length_bytes) / sizeof(int16_t);
    const uint64_t first = output.renderer_.render(reinterpret_cast<int16_t*>(stream), frames, keep_asking);
    std::lock_guard lock(output.mutex_);
    output.anchor_us_ = now + kBufferUs;
    output.anchor_frame_ = first;
    output.rendered_end_ = first + frames;
    if (!keep_asking && !output.idle_) {
        output.idle_ = true;
        output.changed_.notify_all();
    }
}

void SdlOutput::park_while_idle() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return idle_ || closing_; });
        if (closing_) return;
        lock.unlock();
        SDL_LockAudioDevice(device_);
        lock.lock();
        parked_ = true;
        changed_.wait(lock, [&] { return wanted_ || closing_; });
        parked_ = false;
        idle_ = false;
        wanted_ = false;
        anchor_us_ = double(monotonic_us()) + kBufferUs;
        SDL_UnlockAudioDevice(device_);
    }
}

}  // namespace pm::host
