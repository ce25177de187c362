#pragma once
// Text recognition, the desktop's calendars and the microphone each pull in libraries of their own (tesseract with
// its image formats; the calendar server's with NSS and LDAP; PulseAudio with its codecs): some fifty in all, whose
// loading every start of the program paid before `main`, and which most starts never use. Each lives in a module of
// its own, opened the first time the service is used; until then these stand in for them.
//
// The modules are found in <prefix>/lib beside <prefix>/bin/vantu: lib/ of the build tree, /usr/lib/vantu/lib
// installed (the folder a self-update replaces as a whole, so a module always matches its program). A module that
// is missing or cannot be opened leaves its service unavailable, as on a computer without it, and says so in the
// log once.

#include <filesystem>
#include <memory>

#include "platform/audio_input.hpp"
#include "platform/calendar_store.hpp"
#include "platform/text_recognizer.hpp"

namespace vantu::platform {

// The modules' files.
inline constexpr const char* kTextRecognitionModule = "vantu-text-recognition.so";
inline constexpr const char* kCalendarModule = "vantu-calendar.so";
inline constexpr const char* kAudioModule = "vantu-audio.so";

// <prefix>/lib for the running program (<prefix>/bin/vantu); empty when the program's path cannot be read.
std::filesystem::path program_module_dir();

// Services whose module is opened from `dir` on their first use (any thread); the engine itself is made then too.
std::shared_ptr<TextRecognizer> text_recognizer_module(std::filesystem::path dir = program_module_dir());
std::shared_ptr<CalendarStore> calendar_module(std::filesystem::path dir = program_module_dir());
std::shared_ptr<AudioInput> audio_input_module(std::filesystem::path dir = program_module_dir());

}  // namespace vantu::platform

// What each module exports (C names, so that the program finds them by name): the service, made into `out`. The
// module and the program are built together from one tree, so C++ types cross between them.
// The modules are built with hidden symbols but these.
#define VANTU_MODULE_ENTRY __attribute__((visibility("default")))
extern "C" {
VANTU_MODULE_ENTRY void vantu_text_recognizer_new(std::shared_ptr<vantu::platform::TextRecognizer>* out);
VANTU_MODULE_ENTRY void vantu_calendar_store_new(std::shared_ptr<vantu::platform::CalendarStore>* out);
VANTU_MODULE_ENTRY void vantu_audio_input_new(std::shared_ptr<vantu::platform::AudioInput>* out);
}
