// The microphone module: the PulseAudio client libraries, opened when the microphone is first asked about.
#include "platform/linux/service_modules.hpp"

extern "C" void vantu_audio_input_new(std::shared_ptr<vantu::platform::AudioInput>* out) {
  *out = vantu::platform::pulse_audio_input();
}
