#pragma once

#include <string>
#include <vector>

namespace verrin::integration {

// The members of one interface of a D-Bus introspection document, one line each
// in document order, with their annotations:
//   "property Category s read EmitsChangedSignal=const"
//   "method Scroll in:delta:i in:orientation:s"
//   "signal NewStatus status:s"
// Comments, the document's other interfaces and its child nodes are left out.
// Empty when the interface is not there; "<unreadable>" for a tag that does not close.
std::vector<std::string> interfaceMembers(const std::string& document, const std::string& interface);

// The interface as platform/linux/tray/dbus/<interface>.xml documents it.
std::vector<std::string> documentedMembers(const std::string& interface);

// One property of the status item as a host reads it: texts and paths bare, a
// pixmap list by its sizes ("20x20 40x40"), the tooltip as
// "icon|pixmap sizes|title|description".
struct ItemProperty {
    std::string name;
    std::string signature;
    std::string value;
};

// Every property the item documents, in its document's order and with the
// signature it documents, with the value a host reads at start-up; the label only
// when there is one. A documented property with no value here has the value
// "<no value expected>", which no host reads.
std::vector<ItemProperty> itemProperties(const std::string& label, const std::string& toolTipDescription);

}  // namespace verrin::integration
