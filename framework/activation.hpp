#pragma once
// The token a launcher hands the program it starts, so the desktop lets that program's window take the keyboard
// and ends the launch's busy cursor: DESKTOP_STARTUP_ID (X11 startup notification) or XDG_ACTIVATION_TOKEN
// (Wayland activation).

#include <string>

namespace vantu::framework {

// This start's token ("" when the launcher gave none). The first call reads it and takes both variables out of
// the environment, so that programs we start do not pass our launch off as theirs; call it before the toolkit
// starts, which takes DESKTOP_STARTUP_ID away for itself.
const std::string& launch_activation_token();

}  // namespace vantu::framework
