/*
 * Checks json_text against the library's dump where both should agree, and against fixed text
 * where they may differ. The float cases sit on both sides of each change of layout, so a shifted
 * limit in append_number shows up here.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <limits>

namespace lumaro {
namespace {

TEST(JsonText, SameAsDumpBesidesFloats) {
    Json v = Json::object();
    v["b"] = true;
    v["a"] = nullptr;
    v["list"] = Json::array({1, -2, "x\"y\n", Json::object()});
    // The largest 64-bit unsigned value must stay an integer; passing through a double would
    // change its digits.
    v["big"] = std::uint64_t{18446744073709551615u};
    v["text"] = "路径";
    v["empty"] = Json::array();
    EXPECT_EQ(json_text(v), v.dump());
}

// Where the library's writer finds the shortest digits, the two texts are the same.
TEST(JsonText, FloatLayoutMatchesDump) {
    // 123456789012345.0 is the fixed form's last width, 15 digits; one digit more needs an
    // exponent. Likewise 0.0001 is fixed and 0.00001 is not.
    for (const double v :
         {0.1, 1.0, 100.0, 123456789012345.0, 1234567890123456.0, 1e15, 1e16, 0.001, 0.0001,
          0.00012, 0.00001, 1.5e-300, 2.5e300, 12.5, -7.25e-9, std::numeric_limits<double>::max(),
          std::numeric_limits<double>::denorm_min()})
        EXPECT_EQ(json_text(Json(v)), Json(v).dump()) << v;
}

TEST(JsonText, FloatsAsShortestRoundTrip) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0005, "0.0005"},
        {1e21, "1e+21"},
        {5.960555e-08, "5.960555e-08"}, // the library's own writer gives 5.960555000000001e-08
        {-4.9582055e19, "-4.9582055e+19"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_text(Json(c.value)), c.text);
        // The same number inside an array shows that the recursion reaches append_number too.
        EXPECT_EQ(json_text(Json::array({c.value})), std::string("[") + c.text + "]");
    }
}

TEST(JsonText, InvalidUtf8IsReplacedNotThrown) {
    EXPECT_EQ(json_text(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
    Json o = Json::object();
    // Keys are written by a separate dump call from values, so their replacement needs its own
    // check.
    o["k\xFE"] = 1;
    EXPECT_EQ(json_text(o), "{\"k\xEF\xBF\xBD\":1}");
}

} // namespace
} // namespace lumaro
