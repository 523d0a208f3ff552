#pragma once
// A part of the platform that can be replaced as a whole: a service, or a fact such as the
// process's own bundle. The product looks the replacement up where it looks the part up, and uses
// its own realization when there is none. Only ScopedOverride, the one friend of this seam, can
// install a replacement; it lives in the test-only support library, so the product never does.

namespace platform {

template <class T> class ScopedOverride;

template <class T> class Overridable {
  public:
    // The installed replacement, or nullptr.
    static T* replacement() { return slot(); }

  private:
    friend class ScopedOverride<T>;
    static T*& slot() {
        static T* installed = nullptr;
        return installed;
    }
};

} // namespace platform
