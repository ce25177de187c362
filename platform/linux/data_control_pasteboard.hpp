#pragma once
// The clipboard as the Wayland compositor itself holds it, followed through its data-control protocol (the one
// clipboard managers use): every copy, from a Wayland program or an X11 one, whichever window has the keyboard.
// Our GTK side runs on XWayland, where a Wayland program's copy shows only once the compositor hands the
// clipboard to X11 (KWin: while an X11 window is active), so the history watches here where the compositor
// offers the protocol. Writing and plain reads stay with the board it wraps.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pasteboard.hpp"

namespace vantu::platform::wayland {

using Post = std::function<void(std::function<void()>)>;

// `inner` watched through data-control on the session's Wayland display, when there is one and its compositor
// offers the protocol with a seat; else `inner` itself. `post` runs the answers on the main thread.
std::shared_ptr<Pasteboard> watch_through_data_control(std::shared_ptr<Pasteboard> inner, Post post);

// The size a PNG's header gives, none for anything that is not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png);
// Which of the offered types to read text from: UTF-8 text first, then the older names; none without text.
std::optional<std::string> text_type(const std::vector<std::string>& offered);

}  // namespace vantu::platform::wayland
