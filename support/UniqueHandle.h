// The move-only owner every other owner here is made of: it gives its handle back exactly once,
// on every way out, and cannot be copied (a copy would release twice).
#pragma once

#include <utility>

namespace tarnik {

// `Release` is called with the handle unless it is `Invalid` (a null pointer for most APIs, -1
// for a file descriptor).
template <class Handle, class Release, Handle Invalid = Handle{}>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle owned) noexcept : handle(owned) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const noexcept { return handle; }
    explicit operator bool() const noexcept { return handle != Invalid; }
    // Gives up ownership, for an API that takes it over.
    Handle release() noexcept { return std::exchange(handle, Invalid); }
    void reset(Handle replacement = Invalid) noexcept
    {
        if (handle != Invalid)
            Release{}(handle);
        handle = replacement;
    }

private:
    Handle handle = Invalid;
};

// A C library's release function as the `Release` of an owner: UniqueHandle<FILE*, ReleaseWith<fclose>>.
template <auto Function>
struct ReleaseWith {
    template <class Handle>
    void operator()(Handle handle) const noexcept
    {
        Function(handle);
    }
};

} // namespace tarnik
