#pragma once
// The stage and its five screens: splash, tour, sign-in guide, console guide and the closing screen.

#include "ui/src/app/setup.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantu::shell::scenes {

std::shared_ptr<Screen> make_screen(Scene scene, Setup& setup);

// The stage around the current screen: the sky, the screen and, past the splash, the progress list.
Node render_stage(const Setup& setup, Node screen);

// The layout of the guide screens: a character's portrait beside its eyebrow, the title and the body.
Node guide(int character, const std::string& title, std::vector<Node> body);

// A character's picture with its name as the alternative text.
Node character_image(int character);

// A button of the given classes; a disabled one carries the attribute.
Node button(std::string classes, std::string label, bool disabled, std::function<void()> on_click);

std::shared_ptr<Screen> make_splash(Setup& setup);
std::shared_ptr<Screen> make_tour(Setup& setup);
std::shared_ptr<Screen> make_login(Setup& setup);
std::shared_ptr<Screen> make_console(Setup& setup);
std::shared_ptr<Screen> make_ready(Setup& setup);

}  // namespace vantu::shell::scenes
