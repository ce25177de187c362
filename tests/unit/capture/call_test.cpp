// The call record's pure rules: reading the console's report, what a report may change, the checks on its
// character and path, the JSON pages read, and the island's scripts.
#include <gtest/gtest.h>

#include <string>

#include "src/capture/call.hpp"

namespace vantu::call {
namespace {

// A stored call with its required fields and fixed values. Its id matches the default one in
// report(), so a report made without an id is taken as being about this call.
LiveCall live(std::string phase = "listening") {
  LiveCall c;
  c.call_id = "call-00000000000000aa";
  c.agent_id = "a1";
  c.agent_name = "Ari";
  c.avatar = "https://img.example/a1.png";
  c.phase = std::move(phase);
  return c;
}

// A console report with just an id and a phase; tests add the other fields or pass another id to
// make it stale.
ConsoleCallState report(std::string phase, std::string id = "call-00000000000000aa") {
  ConsoleCallState r;
  r.call_id = std::move(id);
  r.phase = std::move(phase);
  return r;
}

TEST(CallRecordTest, AFreshCallIsWrittenWithItsKeysInOrder) {
  LiveCall c = live("connecting");
  // The field automatic is written under the key "auto". The character, error and path are left
  // out while unset, not written as null.
  c.automatic = true;
  EXPECT_EQ(json::dump_compact(to_json(c)),
            R"({"callId":"call-00000000000000aa","agentId":"a1","agentName":"Ari",)"
            R"("avatar":"https://img.example/a1.png","auto":true,"phase":"connecting"})");
  c.character = CallCharacter{"speaking", "https://img.example/c.png"};
  c.error = "e";
  c.path = "/tasks/1";
  EXPECT_EQ(
      json::dump_compact(to_json(c)),
      R"({"callId":"call-00000000000000aa","agentId":"a1","agentName":"Ari",)"
      R"("avatar":"https://img.example/a1.png","character":{"state":"speaking",)"
      R"("imageUrl":"https://img.example/c.png"},"auto":true,"phase":"connecting","error":"e","path":"/tasks/1"})");
  EXPECT_EQ(json::dump_compact(to_json(std::optional<LiveCall>())), "null");
}

TEST(CallRecordTest, TheConsolesReportIsReadStrictly) {
  struct Case {
    const char* json;
    const char* error;  // empty: read
  };
  // Null counts the same as an absent field and unknown keys are ignored. A character that is
  // present must be complete: leaving out either of its fields fails the whole report and names
  // that field.
  const Case cases[] = {
      {R"({"callId":"c","phase":"speaking"})", ""},
      {R"({"callId":"c","phase":"speaking","error":null,"path":null,"character":null,"extra":1})", ""},
      {R"({"phase":"speaking"})", "missing field `callId`"},
      {R"({"callId":"c","phase":"speaking","character":{"state":"idle"}})", "missing field `imageUrl`"},
      {R"({"callId":"c","phase":"speaking","character":{"imageUrl":"https://x/y"}})", "missing field `state`"},
      {R"({"callId":"c","phase":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.json);
    // Separates text that is not JSON from JSON of the wrong shape, which is what the rows are
    // about.
    ASSERT_TRUE(parsed.ok()) << c.json;
    auto read = console_call_state_from_json(*parsed);
    if (*c.error == '\0') {
      EXPECT_TRUE(read.ok()) << c.json << ": " << read.error().text();
    } else {
      // Stops here when the read succeeded, because there would be no error to look at on the next
      // line.
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.error().text(), c.error) << c.json;
    }
  }
}

TEST(CallRecordTest, APhaseIsOneOfThirteenNamesAndFourAreFinal) {
  for (const char* p :
       {"connecting", "consent", "preparing", "listening", "holding", "working", "speaking", "attention", "asking"}) {
    EXPECT_TRUE(is_phase(p)) << p;
    EXPECT_FALSE(is_final_phase(p)) << p;
  }
  for (const char* p : {"unavailable", "busy", "error", "ended"}) {
    EXPECT_TRUE(is_phase(p)) << p;
    EXPECT_TRUE(is_final_phase(p)) << p;
  }
  // Names match exactly, so a capital letter or a trailing blank makes them unknown, and an
  // unknown name is not final either.
  for (const char* p : {"Speaking", "connected", "", "ended "}) {
    EXPECT_FALSE(is_phase(p)) << p;
    EXPECT_FALSE(is_final_phase(p)) << p;
  }
}

TEST(CallRecordTest, ACharacterNeedsAKnownStateAndAPlainWebAddress) {
  const std::string head = "https://img.example/";
  // The limit covers the whole address: the head takes 20 characters and the filling the other
  // 8172. One more character gets it refused.
  const std::string at_limit = head + std::string(8192 - head.size(), 'a');
  const std::string over_limit = at_limit + "a";
  struct Case {
    std::string state;
    std::string url;
    bool kept;
  };
  const Case cases[] = {
      {"speaking", "https://img.example/c.png", true},
      {"idle", "http://img.example:8080/c.png?x=1", true},
      {"dancing", "https://img.example/c.png", false},
      {"Idle", "https://img.example/c.png", false},
      {"idle", "ftp://img.example/c.png", false},
      {"idle", "https://user@img.example/c.png", false},
      {"idle", "https://:secret@img.example/c.png", false},
      {"idle", "https:///c.png", false},
      {"idle", "/c.png", false},
      {"idle", "data:image/png;base64,AAAA", false},
      {"idle", at_limit, true},
      {"idle", over_limit, false},
  };
  for (const auto& c : cases) {
    auto out = checked_character(CallCharacter{c.state, c.url});
    // The address is cut to 60 characters to keep a failure message short, and the printed size
    // tells the two long rows apart.
    EXPECT_EQ(out.has_value(), c.kept) << c.state << " " << c.url.substr(0, 60) << " (" << c.url.size() << ")";
  }
  EXPECT_FALSE(checked_character(std::nullopt));
}

TEST(CallRecordTest, APathIsAConsolePathOrNone) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> kept;
  };
  // A path has to start with a single slash. Two slashes are refused because a browser would read
  // what follows as the name of another host.
  const Case cases[] = {
      {"", std::nullopt}, {"a", std::nullopt}, {"//x", std::nullopt},
      {"/", "/"},         {"/x", "/x"},        {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_path(c.path), c.kept) << c.path.value_or("(none)");
}

TEST(CallRecordTest, AReportChangesOnlyTheStoredCallAndNeverRevivesIt) {
  struct Case {
    const char* name;
    std::string stored;  // the live call's phase; empty: no call
    ConsoleCallState report;
    bool changed;
    std::string phase_after;
  };
  // The id has to match before anything else counts. A call that has ended does not return to
  // speaking, though it can still turn into an error. A report that alters nothing gives false, so
  // the result says whether the stored call is different now.
  const Case cases[] = {
      {"a live call moves on", "listening", report("speaking"), true, "speaking"},
      {"a stale id", "listening", report("speaking", "call-00000000000000bb"), false, "listening"},
      {"no call", "", report("speaking"), false, ""},
      {"speaking after ended", "ended", report("speaking"), false, "ended"},
      {"error after ended", "ended", report("error"), true, "error"},
      {"the same phase again", "listening", report("listening"), false, "listening"},
  };
  for (const auto& c : cases) {
    std::optional<LiveCall> stored;
    // An empty phase in the table leaves the optional empty, which stands for no call being
    // stored.
    if (!c.stored.empty()) stored = live(c.stored);
    EXPECT_EQ(apply_report(stored, c.report), c.changed) << c.name;
    EXPECT_EQ(stored ? stored->phase : "", c.phase_after) << c.name;
  }
}

TEST(CallRecordTest, ARepeatedReportIsComparedAsItWouldBeStored) {
  std::optional<LiveCall> stored = live();
  ConsoleCallState r = report("error");
  // 200 characters are cut to 120 on storing. The comparison must use the cut text, or the same
  // report would count as a change whenever it was repeated.
  r.error = std::string(200, 'x');
  r.path = "//elsewhere";
  ASSERT_TRUE(apply_report(stored, r));
  EXPECT_EQ(stored->error, std::string(120, 'x'));
  EXPECT_EQ(stored->path, std::nullopt);
  EXPECT_FALSE(apply_report(stored, r)) << "the cut error and the refused path are what is stored";

  // Characters are cut by scalar value, never inside one.
  r.error = std::string(130, 'x').replace(119, 1, "가");
  // The stored phase is already the final "error", and the same phase with another error text
  // still counts as a change.
  ASSERT_TRUE(apply_report(stored, r));
  // The Hangul syllable is the 120th character and survives whole, so 120 characters take 119 + 3
  // = 122 bytes.
  EXPECT_EQ(stored->error, std::string(119, 'x') + "가");

  // A report without a character takes the stored one away.
  r.character = CallCharacter{"idle", "https://img.example/c.png"};
  ASSERT_TRUE(apply_report(stored, r));
  // Here a missing character means that there is none now, not that the old one should stay.
  r.character.reset();
  ASSERT_TRUE(apply_report(stored, r));
  EXPECT_FALSE(stored->character);
}

TEST(CallRecordTest, IdsAndScripts) {
  const std::string a = new_call_id();
  const std::string b = new_call_id();
  // Five characters of prefix and sixteen hex digits.
  ASSERT_EQ(a.size(), 21u);
  EXPECT_TRUE(a.starts_with("call-"));
  // The search starts at 5 to pass over the prefix, whose letters are not all hex digits.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 5), std::string::npos) << a;
  EXPECT_NE(a, b);

  EXPECT_EQ(level_script(1), "window.__vantuCall?.level(1.000)");
  EXPECT_EQ(level_script(0.5), "window.__vantuCall?.level(0.500)");
  // Levels are written with three decimals, so 0.12345 becomes 0.123.
  EXPECT_EQ(level_script(0.12345), "window.__vantuCall?.level(0.123)");
  // The question mark before the dot makes the script do nothing in a page that has not defined
  // the object.
  EXPECT_EQ(state_script(std::nullopt), "window.__vantuCall?.set(null)");
  EXPECT_EQ(state_script(live()), "window.__vantuCall?.set(" + json::dump_compact(to_json(live())) + ")");
}

}  // namespace
}  // namespace vantu::call
