#pragma once

#include <memory>

#include <glib-object.h>

namespace verrin::trayicon {

// Owners of one GLib reference each, released with the owner.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectRef = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorRef = std::unique_ptr<GError, ErrorFree>;

// Runs a block called from GLib, which no exception may cross: one that escapes
// is journaled and the main loop carries on.
template <typename Block>
void callGuarded(const char* where, Block&& block) noexcept {
    try {
        block();
    } catch (const std::exception& escaped) {
        g_warning("%s: %s", where, escaped.what());
    } catch (...) {
        g_warning("%s: an exception escaped", where);
    }
}

}  // namespace verrin::trayicon
