#pragma once

// Answers of the wrong kind for the view tests: a good answer with every value of one kind turned
// into another, as a server of another version, or a broken one, might send it.

#include "common/json.h"

#include <QByteArray>

#include <array>
#include <string_view>

namespace ostrelin::testing {

enum class Mistype {
    /// Every text becomes the number 5.
    NumberForText,
    /// Every number becomes the text "7".
    TextForNumber,
    /// Every list becomes an object.
    ObjectForArray,
    /// Every member and element becomes null (the answer itself keeps its kind).
    Null,
};

inline constexpr std::array<Mistype, 4> AllMistypes { Mistype::NumberForText, Mistype::TextForNumber,
    Mistype::ObjectForArray, Mistype::Null };

[[nodiscard]] inline std::string_view mistypeName(Mistype kind)
{
    switch (kind) {
    case Mistype::NumberForText:
        return "number for text";
    case Mistype::TextForNumber:
        return "text for number";
    case Mistype::ObjectForArray:
        return "object for array";
    case Mistype::Null:
        return "null";
    }
    return "";
}

/// `value` with every value of the kind `kind` names turned into the other kind, at every depth.
[[nodiscard]] inline json::bj::value mistypedValue(const json::bj::value &value, Mistype kind, bool top = true)
{
    namespace bj = json::bj;
    if (kind == Mistype::Null && !top)
        return nullptr;
    if (value.is_object()) {
        bj::object out;
        for (const auto &[key, member] : value.get_object())
            out[key] = mistypedValue(member, kind, false);
        return out;
    }
    if (value.is_array()) {
        if (kind == Mistype::ObjectForArray)
            return bj::object { { "0", value.get_array().empty() ? bj::value(nullptr) : value.get_array()[0] } };
        bj::array out;
        for (const auto &element : value.get_array())
            out.push_back(mistypedValue(element, kind, false));
        return out;
    }
    if (kind == Mistype::NumberForText && value.is_string())
        return 5;
    if (kind == Mistype::TextForNumber && value.is_number())
        return "7";
    return value;
}

/// The JSON text `text` mistyped (a text that is not JSON is returned unchanged).
[[nodiscard]] inline QByteArray mistyped(const QByteArray &text, Mistype kind)
{
    const auto value = json::parse(text);
    return value ? json::serialize(mistypedValue(*value, kind)) : text;
}

} // namespace ostrelin::testing
