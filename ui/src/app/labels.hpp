#pragma once
// Fixed tables and small text rules of the shell: the characters, the stars, names and the platform label.

#include "ui/src/ipc/records.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::shell {

enum class Scene { Splash = 0, Tour = 1, Login = 2, Console = 3, Ready = 4 };

// The scene's name in the page address ("#splash", "#tour", …), where the shell records where the user is, so that
// a reload (the window's web process ended and came back) resumes there. None for a name that is no scene.
std::string_view scene_key(Scene scene);
std::optional<Scene> scene_of_key(std::string_view key);

struct Character {
  std::string_view name;
  std::string_view lower;
  std::string_view image;
  std::string_view role;
};

inline constexpr std::array<Character, 3> kCharacters{{
    {"Bix", "bix", "/assets/characters/bix.webp", "일상의 동반자"},
    {"Wren", "wren", "/assets/characters/wren.webp", "리서치 파트너"},
    {"Lyra", "lyra", "/assets/characters/lyra.webp", "크리에이티브 파트너"},
}};
inline constexpr int kBix = 0;
inline constexpr int kWren = 1;
inline constexpr int kLyra = 2;

struct Star {
  int left;          // percent of the stage
  int top;           // percent of the stage
  int size;          // pixels
  int delay_tenths;  // tenths of a second
};

inline constexpr std::array<Star, 12> kStars{{
    {6, 14, 3, 0},
    {18, 62, 2, 11},
    {27, 24, 4, 5},
    {41, 9, 2, 20},
    {55, 30, 3, 8},
    {63, 12, 4, 16},
    {72, 48, 2, 3},
    {81, 20, 3, 24},
    {90, 58, 2, 10},
    {12, 40, 2, 18},
    {47, 52, 2, 6},
    {95, 8, 3, 13},
}};

// The star's inline style; the delay in its shortest decimal form ("0", "1.1", "2").
std::string star_style(const Star& star);

// The account's name, else its email, else its subject.
std::string display_name(const ipc::UserInfo& user);

// The word after "for" in the splash word mark.
std::string platform_label(const std::optional<ipc::AppStateView>& state);

// The number of Unicode scalar values in UTF-8 text, and the byte length of its first `count` of them.
std::size_t scalar_count(std::string_view utf8);
std::size_t scalar_prefix_bytes(std::string_view utf8, std::size_t count);

}  // namespace vantu::shell
