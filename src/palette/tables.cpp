/*
 * Holds the palette's constant tables and the small text functions that work on them. The tables
 * are constexpr arrays handed out as spans, so callers read them in place, in the order written
 * here, and nothing has to be set up first. A web search typed in the palette passes through two
 * of the functions: parse_search_prefix picks an engine from the first word of the query, and
 * fill_search_template then puts the remaining words into that engine's address. No function here
 * changes shared state.
 */
#include "src/palette/tables.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace vantu::palette {
namespace {

// The size is written out: a row more than 8 does not compile, while a size raised without a row
// adds an entry of empty strings. The four rows with needs_agent set are the same four ids that
// takes_text accepts, so a new action that takes text needs its id added there too.
constexpr std::array<QuickAction, 8> kQuickActions{{
    {"new-chat", "신규 대화", "New chat", "1", true, "새 대화 채팅 new chat conversation"},
    {"ask-agent", "에이전트에게 물어보기", "Ask an agent", "2", true, "물어보기 질문 ask agent"},
    {"new-routine", "신규 루틴", "New routine", "3", true, "루틴 예약 반복 스케줄 routine schedule cron"},
    {"new-project", "신규 프로젝트", "New project", "", true, "프로젝트 project"},
    {"new-agent", "신규 에이전트", "New agent", "", false, "에이전트 생성 create agent"},
    {"new-skill", "신규 스킬", "New skill", "", false, "스킬 능력 skill ability"},
    {"new-connector", "신규 커넥터", "New connector", "", false, "커넥터 연동 connector integration"},
    {"new-space", "신규 스페이스", "New space", "", false, "스페이스 space"},
}};

constexpr std::array<PaletteCommand, 8> kCommands{{
    {"new-task", "새 작업", "New task"},
    {"open-console", "vantu 열기", "Open vantu"},
    {"settings", "vantu 설정", "vantu Settings"},
    {"this-computer", "이 컴퓨터 설정", "This computer"},
    {"capture", "화면 캡처해 맡기기", "Capture screen"},
    {"quick-launcher", "빠른 실행 창", "Quick launcher"},
    {"pick-color", "화면에서 색 고르기", "Pick a color from the screen"},
    {"copy-screen-text", "화면 글자 가져오기", "Copy text from the screen"},
}};

// The hyphen of "Wi‑Fi" is U+2011 (non-breaking), in both titles.
constexpr std::array<SettingsPane, 34> kPanes{{
    {"com.apple.wifi-settings-extension", "Wi\u2011Fi", "Wi\u2011Fi", "와이파이 무선 네트워크 wireless"},
    {"com.apple.BluetoothSettings", "Bluetooth", "Bluetooth", "블루투스"},
    {"com.apple.Network-Settings.extension", "네트워크", "Network", "vpn 이더넷 ethernet"},
    {"com.apple.Notifications-Settings.extension", "알림", "Notifications", "notification"},
    {"com.apple.Sound-Settings.extension", "사운드", "Sound", "소리 볼륨 volume audio"},
    {"com.apple.Focus-Settings.extension", "집중 모드", "Focus", "방해 금지 dnd"},
    {"com.apple.Screen-Time-Settings.extension", "스크린 타임", "Screen Time", ""},
    {"com.apple.systempreferences.GeneralSettings", "일반", "General", ""},
    {"com.apple.Appearance-Settings.extension", "화면 모드", "Appearance", "다크 모드 dark mode 강조색 accent"},
    {"com.apple.Accessibility-Settings.extension", "접근성", "Accessibility", "손쉬운 사용"},
    {"com.apple.ControlCenter-Settings.extension", "제어 센터", "Control Center", "메뉴 막대 menu bar"},
    {"com.apple.Siri-Settings.extension", "Siri", "Siri", "apple intelligence"},
    {"com.apple.settings.PrivacySecurity.extension", "개인정보 보호 및 보안", "Privacy & Security",
     "권한 permission 보안 security"},
    {"com.apple.Desktop-Settings.extension", "멀티태스킹", "Multitasking",
     "독 미션 컨트롤 mission control 작업 공간 workspace"},
    {"com.apple.Displays-Settings.extension", "디스플레이", "Displays", "모니터 해상도 resolution monitor"},
    {"com.apple.Wallpaper-Settings.extension", "배경화면", "Wallpaper", "바탕화면"},
    {"com.apple.ScreenSaver-Settings.extension", "화면 보호기", "Screen Saver", ""},
    {"com.apple.Battery-Settings.extension*BatteryPreferences", "배터리", "Battery", "전원 power"},
    {"com.apple.Lock-Screen-Settings.extension", "잠금 화면", "Lock Screen", ""},
    {"com.apple.Touch-ID-Settings.extension*TouchIDPasswordPrefs", "지문 및 암호", "Fingerprint & Password",
     "지문 비밀번호 password touch id"},
    {"com.apple.Users-Groups-Settings.extension", "사용자 및 그룹", "Users & Groups", "계정 account"},
    {"com.apple.Passwords-Settings.extension", "암호", "Passwords", "password"},
    {"com.apple.Internet-Accounts-Settings.extension", "인터넷 계정", "Internet Accounts", "메일 mail"},
    {"com.apple.Keyboard-Settings.extension", "키보드", "Keyboard", "단축키 shortcut 입력 소스 input source"},
    {"com.apple.Trackpad-Settings.extension", "터치패드", "Touchpad", "트랙패드 trackpad"},
    {"com.apple.Mouse-Settings.extension", "마우스", "Mouse", ""},
    {"com.apple.Printers-Scanners-Settings.extension", "프린터 및 스캐너", "Printers & Scanners", "printer"},
    {"com.apple.Date-Time-Settings.extension", "날짜 및 시간", "Date & Time", "시계 clock"},
    {"com.apple.Localization-Settings.extension", "언어 및 지역", "Language & Region", "언어 language"},
    {"com.apple.LoginItems-Settings.extension", "로그인 항목", "Login Items", "시작 프로그램 startup"},
    {"com.apple.Software-Update-Settings.extension", "소프트웨어 업데이트", "Software Update", "업데이트 update"},
    {"com.apple.settings.Storage", "저장 공간", "Storage", "디스크 disk"},
    {"com.apple.Sharing-Settings.extension", "공유", "Sharing", "airdrop 에어드롭"},
    {"com.apple.Time-Machine-Settings.extension", "Time Machine", "Time Machine", "백업 backup"},
}};

// Keys are compared whole, so "g" and "gh" do not collide. Two rows with the same key would leave
// the second unreachable, since the first match wins.
constexpr std::array<SearchEngine, 6> kEngines{{
    {"g", "Google", "https://www.google.com/search?q={q}"},
    {"n", "네이버", "https://search.naver.com/search.naver?query={q}"},
    {"yt", "YouTube", "https://www.youtube.com/results?search_query={q}"},
    {"gh", "GitHub", "https://github.com/search?q={q}"},
    {"w", "Wikipedia", "https://ko.wikipedia.org/w/index.php?search={q}"},
    {"map", "Google 지도", "https://www.google.com/maps/search/{q}"},
}};

// Folds A to Z and leaves other bytes alone, so UTF-8 text outside ASCII has to match byte for
// byte. The sizes are compared first because std::equal reads as many bytes from b as a has.
bool equal_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// The spans point at arrays with static storage, so they and the string views in their rows stay
// valid for the whole run.
std::span<const QuickAction> quick_actions() { return kQuickActions; }
std::span<const PaletteCommand> palette_commands() { return kCommands; }
std::span<const SettingsPane> settings_panes() { return kPanes; }
std::span<const SearchEngine> search_engines() { return kEngines; }

// An unknown id gives false, as do the ids of the actions that need no agent.
bool takes_text(std::string_view quick_id) {
  return quick_id == "new-chat" || quick_id == "ask-agent" || quick_id == "new-routine" || quick_id == "new-project";
}

// "GH  open issues" splits at the first space into the key "GH" and the terms "open issues", and
// the key matches "gh". A query with a leading space has an empty key and so finds no engine. The
// engine pointer in the result refers to kEngines and does not dangle.
std::optional<SearchPrefix> parse_search_prefix(std::string_view query) {
  const std::size_t space = query.find(' ');
  // A key alone, such as "g", is still an ordinary query.
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view key = query.substr(0, space);
  const std::string_view terms = text::trim(query.substr(space + 1));
  if (terms.empty()) return std::nullopt;
  for (const SearchEngine& engine : kEngines)
    if (equal_ascii_case(key, engine.key)) return SearchPrefix{&engine, std::string(terms)};
  // An ordinary query of several words ends here: "new chat" has the key "new", which no engine
  // uses.
  return std::nullopt;
}

// With the terms "abc", a template "/search/{q}/x" becomes "/search/" + "abc" + "/x". The terms
// are encoded once, before the loop, and reused for each placeholder.
std::string fill_search_template(std::string_view url_template, std::string_view terms) {
  static constexpr std::string_view kPlaceholder = "{q}";
  const std::string encoded = text::form_urlencode(terms);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = url_template.find(kPlaceholder); at != std::string_view::npos;
       at = url_template.find(kPlaceholder, from)) {
    out.append(url_template.substr(from, at - from)).append(encoded);
    // The search goes on behind the placeholder in the template, not in the output, so a "{q}"
    // inside the inserted terms could not be replaced again.
    from = at + kPlaceholder.size();
  }
  // What follows the last placeholder, or the whole template when it has none.
  out.append(url_template.substr(from));
  return out;
}

// Both ids go in as they are, without percent-encoding.
std::string conversation_path(std::string_view agent_id, std::string_view conversation_id) {
  std::string out = "/agents/";
  out.append(agent_id).append("/conversations/").append(conversation_id);
  return out;
}

}  // namespace vantu::palette
