#pragma once
// The palette's fixed vocabularies: quick actions, built-in commands, the system settings panes and the web
// search engines reached by a short key in front of the query.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantu::palette {

struct QuickAction {
  std::string_view id;
  std::string_view title_ko;
  std::string_view title_en;
  std::string_view shortcut;  // empty for none
  bool needs_agent;
  std::string_view keywords;
};

struct PaletteCommand {
  std::string_view id;
  std::string_view title_ko;
  std::string_view title_en;
};

struct SettingsPane {
  std::string_view id;
  std::string_view title_ko;
  std::string_view title_en;
  std::string_view keywords;  // empty for none
};

struct SearchEngine {
  std::string_view key;
  std::string_view name;
  std::string_view url_template;  // "{q}" stands for the encoded terms
};

std::span<const QuickAction> quick_actions();
std::span<const PaletteCommand> palette_commands();
std::span<const SettingsPane> settings_panes();
std::span<const SearchEngine> search_engines();

// The address a settings pane row runs: this prefix and the pane id.
inline constexpr std::string_view kSettingsUrlPrefix = "x-apple.systempreferences:";

// The quick actions that put the typed text into what they start.
bool takes_text(std::string_view quick_id);

struct SearchPrefix {
  const SearchEngine* engine;
  std::string terms;
};
// "<key> <terms>" with a known engine key (ASCII case ignored) and terms that are not blank; the query is trimmed.
std::optional<SearchPrefix> parse_search_prefix(std::string_view query);
// The template with every "{q}" replaced by the form-encoded terms.
std::string fill_search_template(std::string_view url_template, std::string_view terms);

// "/agents/<agent id>/conversations/<id>"
std::string conversation_path(std::string_view agent_id, std::string_view conversation_id);

}  // namespace vantu::palette
