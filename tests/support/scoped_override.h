#pragma once
// Installs a replacement for a part of the platform (see platform/overridable.h) for the lifetime
// of this object, and restores what was installed before it. The replacement must outlive it.

#include "platform/overridable.h"

namespace platform {

template <class T> class ScopedOverride {
  public:
    explicit ScopedOverride(T& replacement) : previous_(Overridable<T>::slot()) {
        Overridable<T>::slot() = &replacement;
    }
    ~ScopedOverride() { Overridable<T>::slot() = previous_; }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

  private:
    T* previous_;
};

} // namespace platform
