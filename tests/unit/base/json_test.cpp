/*
 * Runs the JSON layer in three stages: text to values, values back to text, and values to typed
 * structs. Parsing comes in two strengths: parse() refuses a repeated key, while parse_document()
 * keeps the later value and notes the repeat, which a Node can then look up for one object. The
 * record tests feed texts through read_text(), whose Document supplies those notes to an
 * ObjectReader, so a repeat is an error for a field of a struct but harmless in a map or under an
 * unknown key.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantu::json {
namespace {

// ---- strict parsing -------------------------------------------------------------------------------------------

TEST(JsonParseTest, StrictRules) {
  using namespace std::string_literals;
  // Each row goes through parse(). error_part is searched for inside the error text instead of
  // compared with all of it, and stays empty in rows that parse.
  struct Case {
    std::string text;
    bool ok;
    std::string error_part;  // a piece of the error text
  };
  // Texts with a NUL carry the s suffix, because a plain literal would end at its first NUL:
  // "123\0"s is four bytes, and the fourth is the one reported at column 4.
  const Case cases[] = {
      {R"({"a":1})", true, ""},
      {" \t\r\n{\"a\":1}\n ", true, ""},
      {"\xEF\xBB\xBF{\"a\":1}", false, "byte-order mark"},
      {R"({"a":1} x)", false, "parse error"},
      {R"({"a":1}{})", false, "parse error"},
      {"", false, "parse error"},
      {R"({"a":1,"a":2})", false, "duplicate field `a`"},
      {R"({"x":[{"b":{"c":1,"c":1}}]})", false, "duplicate field `c`"},
      {R"({"a":{"k":1},"b":{"k":1}})", true, ""},  // the same key in two objects is fine
      {"{\"a\":\"\xff\"}", false, "parse error"},
      {R"([1e999])", false, "overflow"},
      // The parser would stop at a raw NUL as if the text ended there; it is stray content like any other byte.
      {"123\0"s, false,
       "line 1, column 4: syntax error while parsing value - invalid literal; last read: '123<U+0000>'; "
       "expected end of input"},
      {"{\"a\":1}\0{\"b\":"s, false,
       "column 8: syntax error while parsing value - invalid literal; last read: "
       "'1}<U+0000>'; expected end of input"},
      {"[1]\0\xff\xfe\x80"s, false,
       "column 4: syntax error while parsing value - invalid literal; last read: '1]<U+0000>'; expected end of input"},
      {"[\"a\0b\"]"s, false, "control character U+0000 (NUL) must be escaped"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok && !r.ok()) {
      EXPECT_NE(r.error().text().find(c.error_part), std::string::npos) << r.error().text();
    }
    // The document reader notes repeated keys instead of refusing them, and follows every other rule.
    if (!c.error_part.starts_with("duplicate")) {
      EXPECT_EQ(parse_document(c.text).ok(), c.ok) << c.text;
    }
  }
}

TEST(JsonParseTest, DocumentKeepsLaterValueAndRemembersRepeatedKeys) {
  auto doc = parse_document(R"({"m":{"k":1,"j":0,"k":2},"n":[{"z":1,"z":1}]})");
  ASSERT_TRUE(doc);
  const Value& root = doc->root();
  // The later value takes the place of the first: k is now 2 but still stands ahead of j.
  EXPECT_EQ(root["m"].dump(), R"({"k":2,"j":0})");
  EXPECT_EQ(doc->first_repeated(), "k");
  EXPECT_TRUE(Node(*doc).child(root["m"]).repeated("k"));
  EXPECT_FALSE(Node(*doc).child(root["m"]).repeated("j"));
  EXPECT_TRUE(Node(*doc).child(root["n"][0]).repeated("z"));
  // A note belongs to the object that holds the repeated key. m occurs once in the root, so the
  // repeat inside it does not count there.
  EXPECT_FALSE(Node(*doc).repeated("m"));
  // Repeats inside a value that a repeated key replaced are gone with it.
  auto replaced = parse_document(R"({"a":{"k":1,"k":2},"a":{"k":3}})");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(Node(*replaced).repeated("a"));
  EXPECT_FALSE(Node(*replaced).child(replaced->root()["a"]).repeated("k"));
  // The table survives moving the document.
  Document moved = std::move(*doc);
  // The value is fetched again from moved, because root was taken from the document that has been
  // moved from.
  EXPECT_TRUE(Node(moved).child(moved.root()["m"]).repeated("k"));
  // Each repeated key is listed once, in the order of its first repeat.
  auto twice = parse_document(R"({"a":1,"b":1,"c":1,"b":2,"a":2,"b":3})");
  ASSERT_TRUE(twice);
  ASSERT_NE(twice->repeated_keys(&twice->root()), nullptr);
  // b repeats before a does, so it leads although a appears first in the text, and its third
  // occurrence adds no second entry.
  EXPECT_EQ(*twice->repeated_keys(&twice->root()), (std::vector<std::string>{"b", "a"}));
}

// Objects with repeats keep their notes while the object and the array around them grow past them.
TEST(JsonParseTest, RepeatsStayWithTheirObjectsInGrowingContainers) {
  // Both objects with repeats come first in their containers, and 200 more entries follow in each.
  // A container that grows may move its elements, so a note tied to an old address would be lost
  // or land on another object.
  std::string text = R"({"first":{"k":1,"k":2},"list":[{"z":1,"z":2})";
  for (int i = 0; i < 200; ++i) text += R"(,{"i":)" + std::to_string(i) + "}";
  text += "]";
  for (int i = 0; i < 200; ++i) text += ",\"m" + std::to_string(i) + R"(":{"k":0})";
  text += "}";
  auto doc = parse_document(text);
  ASSERT_TRUE(doc);
  const Value& root = doc->root();
  const Node node(*doc);
  EXPECT_TRUE(node.child(root["first"]).repeated("k"));
  EXPECT_TRUE(node.child(root["list"][0]).repeated("z"));
  EXPECT_FALSE(node.child(root["list"][1]).repeated("i"));
  EXPECT_FALSE(node.child(root["m150"]).repeated("k"));
  EXPECT_EQ(root["first"]["k"], 2);
  // first, list and m0 to m199 make 202 members.
  EXPECT_EQ(root.size(), 202u);
}

TEST(JsonParseTest, NumberKindsStayApart) {
  // The refusal of 5.0 as a u8, tested further down, needs it to stay a float here even though its
  // value is whole.
  auto v = parse(R"([5, -1, 5.0, 2.5])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
}

// ---- writing --------------------------------------------------------------------------------------------------

TEST(JsonWriteTest, GoldenForms) {
  Value v = Value::object();
  v["name"] = "한국어 \"q\" \\ \n\t\x01\x7f/";
  v["one"] = 1.0;
  v["half"] = 0.5;
  v["int"] = 5;
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  v["inf"] = -std::numeric_limits<double>::infinity();
  v["none"] = nullptr;
  v["empty_obj"] = Value::object();
  v["empty_arr"] = Value::array();
  v["pair"] = Value::array({1.5, 2.0});
  v["z_before_a"] = true;
  v["a"] = false;

  // Control characters below 0x20 are escaped, while 0x7f, the slash and Korean text pass through
  // raw. 1.0 keeps its fraction, so it reads back as a float.
  EXPECT_EQ(dump_compact(v),
            "{\"name\":\"한국어 \\\"q\\\" \\\\ \\n\\t\\u0001\x7f/\",\"one\":1.0,\"half\":0.5,\"int\":5,"
            "\"nan\":null,\"inf\":null,\"none\":null,\"empty_obj\":{},\"empty_arr\":[],\"pair\":[1.5,2.0],"
            "\"z_before_a\":true,\"a\":false}");
  EXPECT_EQ(dump_pretty(v),
            "{\n"
            "  \"name\": \"한국어 \\\"q\\\" \\\\ \\n\\t\\u0001\x7f/\",\n"
            "  \"one\": 1.0,\n"
            "  \"half\": 0.5,\n"
            "  \"int\": 5,\n"
            "  \"nan\": null,\n"
            "  \"inf\": null,\n"
            "  \"none\": null,\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"pair\": [\n"
            "    1.5,\n"
            "    2.0\n"
            "  ],\n"
            "  \"z_before_a\": true,\n"
            "  \"a\": false\n"
            "}");
}

TEST(JsonWriteTest, ShortEscapesAndLowerCaseHex) {
  EXPECT_EQ(dump_compact(Value("\b\f\n\r\t\x1f")), R"("\b\f\n\r\t\u001f")");
  EXPECT_EQ(dump_compact(Value(0.1)), "0.1");
  EXPECT_EQ(dump_compact(Value(100.0)), "100.0");
  EXPECT_EQ(dump_compact(Value(-0.0)), "-0.0");
  // Invalid UTF-8 (a path from the system, say) is replaced instead of failing the write.
  EXPECT_EQ(dump_compact(Value("a\xff")), "\"a\xEF\xBF\xBD\"");
}

// ---- reading records ------------------------------------------------------------------------------------------

enum class Color { Red, Green, Blue };
// The order of this table is also the order in which a failed lookup lists the accepted names, so
// reordering it changes the error text.
constexpr std::array<std::pair<std::string_view, Color>, 3> kColors{
    {{"red", Color::Red}, {"green", Color::Green}, {"blue", Color::Blue}}};
enum class Side { Left, Right };
constexpr std::array<std::pair<std::string_view, Side>, 2> kSides{{{"left", Side::Left}, {"right", Side::Right}}};

struct Item {
  std::string id;
  bool on = false;
};

// The chained calls return the reader, not a result, so a failure surfaces only at finish(), which
// gives either the item or the error.
Result<Item> item_from_json(Node n) {
  ObjectReader r(n, "struct Item");
  Item i;
  r.required("id", i.id, as_string).required("on", i.on, as_bool);
  return r.finish(std::move(i));
}

// Defaults such as true, 3 and "Alt+Space" differ from a zeroed value, so a test can tell a
// default that was kept from a member that was reset.
struct Sample {
  std::string name;                                        // required
  bool flag = true;                                        // default
  std::optional<std::string> note;                         // optional
  std::optional<std::string> chord = "Alt+Space";          // default, null means none
  std::uint8_t count = 3;                                  // default
  std::uint32_t big = 0;                                   // default
  std::optional<double> level;                             // optional
  Color color = Color::Red;                                // default
  Side side = Side::Left;                                  // default
  std::vector<Item> items;                                 // default
  std::map<std::string, std::pair<double, double>> spots;  // default
};

// with_default leaves the member's initialiser in place when the key is absent and refuses null
// unless the converter accepts it, as as_optional does for chord. optional turns null into none.
// Converters nest: spots is read by a map of pairs of numbers.
Result<Sample> sample_from_json(Node n) {
  ObjectReader r(n, "struct Sample");
  Sample s;
  r.required("name", s.name, as_string)
      .with_default("flag", s.flag, as_bool)
      .optional("note", s.note, as_string)
      .with_default("chord", s.chord, as_optional(as_string))
      .with_default("count", s.count, as_int<std::uint8_t>)
      .with_default("big", s.big, as_int<std::uint32_t>)
      .optional("level", s.level, as_f64)
      .with_default("color", s.color, as_enum(kColors))
      .with_default("side", s.side, as_enum(kSides))
      .with_default("items", s.items, as_array(item_from_json))
      .with_default("spots", s.spots, as_map(as_pair(as_f64)));
  return r.finish(std::move(s));
}

// Uses the document reader so that repeats reach the record reader as notes. doc must outlive the
// Node built on it, which holds here because the sample is complete before the function returns.
Result<Sample> read_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return doc.error();
  return sample_from_json(Node(*doc));
}

TEST(JsonRecordTest, ErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // An invalid type and an invalid value are different failures: 2.5 is the wrong kind of number
  // for a u8, while 256 is an integer just past its maximum of 255.
  const Case cases[] = {
      {R"({})", "missing field `name`"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"([1])", "invalid type: sequence, expected struct Sample"},
      {R"({"name":"n","name":"m"})", "duplicate field `name`"},
      {R"({"name":"n","items":[{"id":"a","on":true,"on":false}]})", "duplicate field `on`"},
      {R"({"name":"n","flag":"abc"})", "invalid type: string \"abc\", expected a boolean"},
      {R"({"name":"n","flag":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"n","big":null})", "invalid type: null, expected u32"},
      {R"({"name":"n","count":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {R"({"name":"n","count":5.0})", "invalid type: floating point `5.0`, expected u8"},
      {R"({"name":"n","count":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"name":"n","count":256})", "invalid value: integer `256`, expected u8"},
      {R"({"name":"n","level":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"name":"n","side":"up"})", "unknown variant `up`, expected `left` or `right`"},
      {R"({"name":"n","color":"pink"})", "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"name":"n","color":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"name":"n","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"n","items":[{"id":"a"}]})", "missing field `on`"},
      {R"({"name":"n","spots":{"a":[1,2,3]}})", "invalid length 3, expected a tuple of size 2"},
      {R"({"name":"n","spots":{"a":[1,null]}})", "invalid type: null, expected f64"},
      {R"({"name":"n","spots":[]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(JsonRecordTest, DefaultsNullAndUnknownKeys) {
  // extra appears twice and holds nested values, yet no field claims it, so neither the repeat nor
  // the content is an error.
  auto r = read_text(R"({"name":"n","extra":{"x":[1,{}]},"extra":7,"note":null,"chord":null,"level":100})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->name, "n");
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->chord, std::nullopt);  // null clears a default that is optional
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(r->level, 100.0);  // an integer reads as a float

  auto absent = read_text(R"({"name":"n"})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->chord, "Alt+Space");  // absent keeps the default
  EXPECT_EQ(absent->note, std::nullopt);

  // 255 and 4294967295 are the largest values of their types. The unknown x inside an item is
  // skipped just as one at the top level is.
  auto full =
      read_text(R"({"name":"n","count":255,"big":4294967295,"color":"blue","items":[{"id":"a","on":true,"x":1}],)"
                R"("spots":{"b":[1,2.5],"a":[-3,4],"b":[5,6]}})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->count, 255);
  EXPECT_EQ(full->big, 4294967295u);
  EXPECT_EQ(full->color, Color::Blue);
  ASSERT_EQ(full->items.size(), 1u);
  EXPECT_TRUE(full->items[0].on);
  ASSERT_EQ(full->spots.size(), 2u);
  EXPECT_EQ(full->spots.begin()->first, "a");
  EXPECT_EQ(full->spots.at("b"), std::make_pair(5.0, 6.0));  // a repeated map key keeps its later value
}

TEST(JsonRecordTest, ValuesBuiltInMemoryHaveNoRepeats) {
  Value v = {{"name", "n"}, {"count", 7}};
  // The value converts to a Node with no Document behind it, so the reader has no notes to consult
  // and no key counts as repeated.
  auto r = sample_from_json(v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 7);
}

TEST(JsonRecordTest, EnumNames) {
  EXPECT_EQ(enum_name(kColors, Color::Green), "green");
  EXPECT_EQ(or_null(std::optional<int>()), Value(nullptr));
  EXPECT_EQ(or_null(std::optional<int>(3)), Value(3));
}

}  // namespace
}  // namespace vantu::json
