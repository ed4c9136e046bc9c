#pragma once

#include <utility>

#include <glib-object.h>

namespace framework::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GObjectPtr(T* object) : m_object(object) { }
    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    // Adds a reference to an object owned elsewhere ("transfer none").
    [[nodiscard]] static GObjectPtr adopt_new_reference(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }

    [[nodiscard]] T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

}  // namespace framework::gtk
