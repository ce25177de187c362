#pragma once
// Screen captures handed to the quick launcher (capture module; a stand-in until it lands).

namespace vantu::framework {
class App;
}

namespace vantu::capture {

// Starts a capture on a thread of its own and returns at once: the whole screen, or a region the user picks
// (stand-in).
void spawn_capture(framework::App& app, bool whole_screen);
// Copies the recognised text of a region the user picks, on a thread of its own (stand-in).
void spawn_capture_text(framework::App& app);
// Lets the user pick a colour from the screen and copies it (stand-in).
void spawn_pick_color(framework::App& app);

}  // namespace vantu::capture
