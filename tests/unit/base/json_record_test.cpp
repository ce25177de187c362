#include "base/json_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace vantu::json {
namespace {

// One member of each presence, with defaults that are not what T{} gives, so that "kept" and "reset" differ.
struct Probe {
  int id = 0;
  std::optional<std::string> kept;      // field + nullable: absent keeps the default, null clears
  std::optional<std::string> reset;     // optional: absent or null -> none
  std::optional<std::string> left_out;  // optional, left out of the written object when none
  std::map<std::string, std::pair<double, double>> spots;
  friend bool operator==(const Probe&, const Probe&) = default;
};

Probe probe_defaults() { return {0, "k", "r", "l", {}}; }

constexpr auto kProbeJson =
    record<Probe>("struct Probe", probe_defaults, required("id", &Probe::id, integer<int>),
                  field("kept", &Probe::kept, nullable(text)), optional("reset", &Probe::reset, text),
                  optional("leftOut", &Probe::left_out, text).left_out_when_none(),
                  field("spots", &Probe::spots, map_of(pair_of(f64))));

TEST(JsonRecordTest, PresenceOnReading) {
  struct Case {
    const char* name;
    Value in;
    std::optional<std::string> kept, reset, left_out;
  };
  const Case cases[] = {
      {"all absent", {{"id", 1}}, "k", std::nullopt, std::nullopt},
      {"all null",
       {{"id", 1}, {"kept", nullptr}, {"reset", nullptr}, {"leftOut", nullptr}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"all given", {{"id", 1}, {"kept", "a"}, {"reset", "b"}, {"leftOut", "c"}}, "a", "b", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = kProbeJson(c.in);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->kept, c.kept);
    EXPECT_EQ(r->reset, c.reset);
    EXPECT_EQ(r->left_out, c.left_out);
  }
  auto missing = kProbeJson(Value{{"kept", "a"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `id`");
  auto not_object = kProbeJson(Value::array());
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().text(), "invalid type: sequence, expected struct Probe");
}

TEST(JsonRecordTest, PresenceOnWritingAndForms) {
  Probe p{7, std::nullopt, std::nullopt, std::nullopt, {{"a", {1, 2}}, {"b", {std::nan(""), 0}}}};
  // Table order, not alphabetical; none as null except where the key is left out.
  EXPECT_EQ(dump_compact(kProbeJson.write(p)),
            R"({"id":7,"kept":null,"reset":null,"spots":{"a":[1.0,2.0],"b":[null,0.0]}})");
  // A file leaves out the entry that would not read back.
  EXPECT_EQ(dump_compact(kProbeJson.write(p, Form::File)),
            R"({"id":7,"kept":null,"reset":null,"spots":{"a":[1.0,2.0]}})");

  p.left_out = "x";
  p.spots.erase("b");
  auto back = kProbeJson(kProbeJson.write(p, Form::File));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
}

}  // namespace
}  // namespace vantu::json
