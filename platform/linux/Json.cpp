#include "platform/Json.h"

#include <simdjson.h>

namespace verrin {

namespace {

// One parser for the whole program: it keeps its buffers between parses, and
// everything runs on the main thread.
simdjson::dom::parser& sharedParser() {
    static simdjson::dom::parser parser;
    return parser;
}

JsonScalar scalarOf(simdjson::dom::element value) {
    JsonScalar scalar;
    switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        scalar.kind = JsonScalar::Kind::null;
        break;
    case simdjson::dom::element_type::BOOL:
        scalar.kind = JsonScalar::Kind::boolean;
        scalar.boolean = value.get_bool().value_unsafe();
        break;
    case simdjson::dom::element_type::INT64:
        scalar.kind = JsonScalar::Kind::int64;
        scalar.int64 = value.get_int64().value_unsafe();
        break;
    case simdjson::dom::element_type::UINT64:
        scalar.kind = JsonScalar::Kind::uint64;
        scalar.uint64 = value.get_uint64().value_unsafe();
        break;
    case simdjson::dom::element_type::DOUBLE:
        scalar.kind = JsonScalar::Kind::floating;
        scalar.floating = value.get_double().value_unsafe();
        break;
    case simdjson::dom::element_type::STRING:
        scalar.kind = JsonScalar::Kind::string;
        scalar.string = std::string(value.get_string().value_unsafe());
        break;
    case simdjson::dom::element_type::ARRAY:
        scalar.kind = JsonScalar::Kind::array;
        break;
    case simdjson::dom::element_type::OBJECT:
        scalar.kind = JsonScalar::Kind::object;
        break;
    }
    return scalar;
}

}  // namespace

std::optional<JsonObject> parseJsonObject(std::string_view text) {
    // RFC 8259 lets a parser ignore a byte order mark, which some UTF-8 writers add.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark) text.remove_prefix(byteOrderMark.size());

    // With reallocation on, the parser copies the text into its own padded
    // buffer, which it keeps for the next parse.
    simdjson::dom::element root;
    if (sharedParser().parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::dom::object members;
    if (root.get_object().get(members) != simdjson::SUCCESS) return std::nullopt;

    JsonObject object;
    object.reserve(members.size());
    for (simdjson::dom::key_value_pair member : members) {
        object.emplace_back(std::string(member.key), scalarOf(member.value));
    }
    return object;
}

const JsonScalar* findMember(const JsonObject& object, std::string_view key) {
    for (const auto& [name, value] : object) {
        if (name == key) return &value;
    }
    return nullptr;
}

}  // namespace verrin
