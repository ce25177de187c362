#pragma once
// Screen captures handed to the quick launcher (capture module; a stand-in until it lands).

namespace vantu::framework {
class App;
}

namespace vantu::capture {

// Starts a capture on a thread of its own and returns at once: the whole screen, or a region the user picks
// (stand-in).
void spawn_capture(framework::App& app, bool whole_screen);

}  // namespace vantu::capture
