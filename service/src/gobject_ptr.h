// Ownership of GObject instances held as members: one strong reference, dropped with g_object_unref.
// (Locals use g_autoptr.)
#pragma once

#include <glib-object.h>

#include <memory>

namespace qs {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object` (which the caller keeps).
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace qs
