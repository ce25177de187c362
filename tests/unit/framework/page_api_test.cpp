// The texts that pass between the page API and the core.

#include "framework/page_api.hpp"

#include <gtest/gtest.h>

namespace vantu::framework::page_api {
namespace {

TEST(PageApiWire, RequestsParseOrFailAsAWhole) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only for texts that parse, so the failing rows leave it empty.
    const char* command;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"ping","args":{"n":1}})", true, "ping"},
      {R"({"id":2,"cmd":"ping"})", true, "ping"},  // no args: an empty object
      {R"({"id":3,"cmd":"ping","args":null})", true, "ping"},
      {R"({"id":4,"cmd":"raw","bytes":"AAEC/w=="})", true, "raw"},
      {R"({"cmd":"ping"})", false, ""},  // no id
      {R"({"id":-1,"cmd":"ping"})", false, ""},
      {R"({"id":1,"cmd":7})", false, ""},
      {R"({"id":1,"cmd":"x","bytes":"A"})", false, ""},  // not base64
      {R"([1,2])", false, ""},
      {"not json", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_request(c.text);
    // Stops the test on a mismatch, so the command below is never read from a failed result.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->command, c.command);
    }
  }
  auto raw = parse_request(R"({"id":4,"cmd":"raw","bytes":"AAEC/w=="})");
  // Eight base64 characters with two of padding give four bytes: AAEC is 0, 1, 2 and /w== is 255.
  EXPECT_EQ(std::get<Bytes>(raw->payload), (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(std::get<Json>(parse_request(R"({"id":2,"cmd":"ping"})")->payload), Json::object());
}

// JSON from a page has one value per key; a text with a key twice names, per argument, the key it repeats.
TEST(PageApiWire, KeysGivenTwiceAreNamedPerArgument) {
  // In "a" the key k comes twice at the same level, while the k inside m is a separate object's
  // key and does not count. In "b" only the second element repeats j. "c" is itself given twice
  // and so names itself, and "d" repeats nothing and is absent from the map.
  auto r = parse_request(
      R"({"id":1,"cmd":"x","args":{"a":{"k":1,"m":{"k":3},"k":2},"b":[{"j":1},{"j":1,"j":2}],"c":1,"c":2,"d":{"e":1}}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repeated_args, (std::map<std::string, std::string>{{"a", "k"}, {"b", "j"}, {"c", "c"}}));
  EXPECT_EQ(std::get<Json>(r->payload)["c"], 2) << "the later value is kept";
  EXPECT_TRUE(parse_request(R"({"id":1,"cmd":"x","args":{"a":{"k":1}}})")->repeated_args.empty());
}

TEST(PageApiWire, RequestRoundTripKeepsKeyOrderAndBytes) {
  Request r;
  r.id = 9;
  r.command = "settings_save";
  // The keys are deliberately not in alphabetical order, so a step that sorted them would change
  // the dumped text.
  r.payload = Json::parse(R"({"z":1,"a":{"y":2,"b":3}})");
  auto back = parse_request(format_request(r));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::get<Json>(back->payload).dump(), R"({"z":1,"a":{"y":2,"b":3}})");
  // Base64 works in groups of three bytes. Lengths 0, 1, 2, 3 and 5 cover full groups and both
  // kinds of padding, and the zero bytes show that nothing stops at a null.
  for (const Bytes& b : {Bytes{}, Bytes{1}, Bytes{1, 2}, Bytes{1, 2, 3}, Bytes{0, 0, 0, 0, 255}}) {
    EXPECT_EQ(*base64_decode(base64_encode(b)), b);
  }
}

TEST(PageApiWire, ResponsesAndEventsAreValidJsonEvenForBrokenText) {
  EXPECT_EQ(response_value(3, Json::parse(R"({"b":1,"a":"한글"})")),
            R"({"id":3,"ok":true,"value":{"b":1,"a":"한글"}})");
  EXPECT_EQ(response_error(4, "Command x not found"), R"({"id":4,"ok":false,"error":"Command x not found"})");
  EXPECT_EQ(response_bytes(5, Bytes{255}), R"({"id":5,"ok":true,"bytes":"/w=="})");
  // Invalid UTF-8 in an error text must not break the page's parser.
  EXPECT_FALSE(Json::parse(response_error(6, "bad \xff byte"), nullptr, false).is_discarded());
  // Only the quote is escaped; the slash and the angle brackets pass through as they are.
  EXPECT_EQ(event_message("palette://shown", Json{{"q", "\"</script>"}}),
            R"({"event":"palette://shown","payload":{"q":"\"</script>"}})");
}

TEST(PageApiWire, DispatchScriptCarriesTheTextAsOneStringLiteral) {
  // The payload holds quotes and brackets that would end a JavaScript call if pasted in bare.
  // Dumping the whole text as a JSON string escapes its double quotes, so the page receives it as
  // a single value in detail.
  const std::string text = R"({"event":"a","payload":"'); alert(1); ('"})";
  const std::string script = dispatch_script(kEventEvent, text);
  EXPECT_EQ(script,
            "document.dispatchEvent(new CustomEvent(\"__vantu_ipc_evt\", { detail: " + Json(text).dump() + " }));");
}

}  // namespace
}  // namespace vantu::framework::page_api
