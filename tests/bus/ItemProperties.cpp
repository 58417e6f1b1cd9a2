#include "tests/bus/ItemProperties.h"

#include <fstream>
#include <map>
#include <utility>
#include <sstream>

namespace verrin::integration {
namespace {

// One tag of the document: `<name attributes>`, `<name attributes/>` or `</name>`.
struct Tag {
    std::string name;
    std::map<std::string, std::string> attributes;
    bool closing = false;
    bool empty = false;
};

// The document's tags in order, past comments and declarations.
std::vector<Tag> tagsOf(const std::string& document) {
    std::vector<Tag> tags;
    for (std::size_t at = document.find('<'); at != std::string::npos; at = document.find('<', at)) {
        if (document.compare(at, 4, "<!--") == 0) {
            const std::size_t end = document.find("-->", at);
            at = end == std::string::npos ? document.size() : end + 3;
            continue;
        }
        const std::size_t end = document.find('>', at);
        if (end == std::string::npos) break;
        std::string text = document.substr(at + 1, end - at - 1);
        at = end + 1;
        if (text.empty() || text[0] == '!' || text[0] == '?') continue;
        Tag tag;
        tag.closing = text[0] == '/';
        tag.empty = text.back() == '/';
        if (tag.closing) text.erase(0, 1);
        if (tag.empty) text.pop_back();
        const std::size_t nameEnd = text.find_first_of(" \t\n");
        tag.name = text.substr(0, nameEnd);
        // name="value" pairs, as introspection writes them.
        for (std::size_t equals = text.find("=\""); equals != std::string::npos; equals = text.find("=\"", equals)) {
            const std::size_t nameStart = text.find_last_of(" \t\n", equals) + 1;
            const std::size_t valueEnd = text.find('"', equals + 2);
            if (valueEnd == std::string::npos) break;
            tag.attributes[text.substr(nameStart, equals - nameStart)] = text.substr(equals + 2, valueEnd - equals - 2);
            equals = valueEnd;
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace

std::vector<std::string> interfaceMembers(const std::string& document, const std::string& interface) {
    std::vector<std::string> members;
    bool inside = false;  // within the interface asked for
    std::string member;  // the member being read, as far as it goes
    std::string kind;
    auto finish = [&] {
        if (!member.empty()) members.push_back(member);
        member.clear();
    };
    for (const Tag& tag : tagsOf(document)) {
        auto value = [&tag](const char* key) {
            const auto found = tag.attributes.find(key);
            return found == tag.attributes.end() ? std::string() : found->second;
        };
        if (tag.name == "interface") {
            inside = !tag.closing && value("name") == interface;
            continue;
        }
        if (!inside) continue;
        if (tag.name == "property" || tag.name == "method" || tag.name == "signal") {
            finish();
            if (tag.closing) continue;
            kind = tag.name;
            member = tag.name + " " + value("name");
            if (tag.name == "property") member += " " + value("type") + " " + value("access");
            if (tag.empty) finish();
        } else if (tag.name == "arg" && !member.empty()) {
            // A method's argument goes in unless it says otherwise; a signal's has no direction.
            std::string direction;
            if (kind == "method") direction = (value("direction").empty() ? "in" : value("direction")) + ":";
            member += " " + direction + value("name") + ":" + value("type");
        } else if (tag.name == "annotation" && !member.empty()) {
            std::string key = value("name");
            if (const auto dot = key.rfind('.'); dot != std::string::npos) key = key.substr(dot + 1);
            member += " " + key + "=" + value("value");
        }
    }
    if (!member.empty()) members.emplace_back("<unreadable>");
    return members;
}

std::vector<std::string> documentedMembers(const std::string& interface) {
    std::ifstream in(std::string(VERRIN_SOURCE_DIR "/platform/linux/tray/dbus/") + interface + ".xml");
    std::ostringstream text;
    text << in.rdbuf();
    return interfaceMembers(text.str(), interface);
}

std::vector<ItemProperty> itemProperties(const std::string& label, const std::string& toolTipDescription) {
    const std::map<std::string, std::string> values{
        {"Category", "ApplicationStatus"},
        {"Id", "messages-verrin"},
        {"Title", "Messages Verrin"},
        {"Status", "Active"},
        {"WindowId", "0"},
        {"IconThemePath", ""},
        {"IconName", ""},
        {"IconPixmap", "20x20 40x40"},
        {"OverlayIconName", ""},
        {"OverlayIconPixmap", ""},
        {"AttentionIconName", ""},
        {"AttentionIconPixmap", ""},
        {"AttentionMovieName", ""},
        {"ToolTip", "||Messages Verrin|" + toolTipDescription},
        {"IconAccessibleDesc", "Messages Verrin is running"},
        {"AttentionAccessibleDesc", ""},
        {"ItemIsMenu", "true"},
        {"Menu", "/MenuBar"},
        {"XAyatanaLabel", label},
    };
    std::vector<ItemProperty> properties;
    for (const std::string& member : documentedMembers("org.kde.StatusNotifierItem")) {
        std::istringstream fields(member);
        std::string kind, name, signature;
        fields >> kind >> name >> signature;
        if (kind != "property" || (name == "XAyatanaLabel" && label.empty())) continue;
        const auto value = values.find(name);
        properties.push_back({name, signature, value == values.end() ? "<no value expected>" : value->second});
    }
    return properties;
}

}  // namespace verrin::integration
