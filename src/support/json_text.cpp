/*
 * Writes a JSON value as compact text by walking it recursively and building one string. Objects
 * and arrays are opened up here so that floats at any depth reach append_number; other values and
 * the keys go through the library's dump with invalid UTF-8 replaced. append_number gets the
 * shortest digits from to_chars, then places the decimal point itself.
 */
#include "support/json_text.h"

#include <charconv>
#include <cmath>

namespace lumaro {

namespace {

// The shortest digits of the value, laid out as the library's own writer lays out its
// digits: fixed notation for magnitudes from 1e-4 below 1e15, else d.ddde+XX.
void append_number(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // signbit also catches negative zero, which a test for value < 0 would miss, so -0.0 keeps its
    // sign. From here on the value is not negative.
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    // Zero has no leading digit to place, so it is written before the digits are split.
    if (value == 0) {
        out += "0.0";
        return;
    }
    char text[32];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const std::string_view sci(text, static_cast<std::size_t>(end - text));
    const std::size_t e_at = sci.find('e');
    std::string digits(1, sci[0]);
    // A one-digit mantissa has no point: "1e+02" has its 'e' at index 1, while "1.25e+01" gives
    // the digits "125".
    if (e_at > 1)
        digits += sci.substr(2, e_at - 2);
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e_at + 1);
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    std::from_chars(exp_text.data() + (exp_text[0] == '+'), exp_text.data() + exp_text.size(),
                    exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // the decimal point's place relative to the digits
    constexpr int kMinExp = -4, kMaxExp = 15;
    // Whole numbers: 100.0 has digits "1", k = 1 and n = 3, so two zeros and ".0" follow.
    if (k <= n && n <= kMaxExp) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        // The point falls inside the digits: 12.5 has digits "125" and n = 2.
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (kMinExp < n && n <= 0) {
        // The point falls before the digits: 0.0005 has digits "5" and n = -3, so three zeros come
        // first. 0.00001 has n = -4 and takes the exponent form.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        const int e = n - 1;
        out += e < 0 ? "e-" : "e+";
        const std::string mag = std::to_string(e < 0 ? -e : e);
        // The exponent has at least two digits, as in "1e-05".
        if (mag.size() < 2)
            out += '0';
        out += mag;
    }
}

void append(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first)
                out += ',';
            first = false;
            out += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ':';
            append(item.value(), out);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ',';
            first = false;
            append(item, out);
        }
        out += ']';
        break;
    }
    case Json::value_t::number_float:
        append_number(value.get<double>(), out);
        break;
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

} // namespace

std::string json_text(const Json& value) {
    std::string out;
    append(value, out);
    return out;
}

} // namespace lumaro
