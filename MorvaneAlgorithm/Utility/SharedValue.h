#pragma once
// A plain field of a preset block that one thread writes while another reads it
// (a panel value that the render loop reads on every pass, such as the momentum
// scale). Both sides go through these two calls, which access the field
// atomically; the field keeps its plain type, so the block stays copyable and
// its readers and writers elsewhere stay as they are. Each such field is a value
// of its own that orders nothing else, hence relaxed by default; a field whose new
// value must make earlier writes visible (the interaction mode, which is set after
// the motion of the old mode was stopped) is stored with release and loaded with
// acquire.
#include <atomic>

namespace MorvaneAlgorithm {

// A reader may hold the block through a const view; the field itself is never a
// const object (the writer changes it), so the atomic view may drop the const.
template <class T>
T LoadShared(const T& field, std::memory_order order = std::memory_order_relaxed) {
    static_assert(std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

template <class T>
void StoreShared(T& field, T value, std::memory_order order = std::memory_order_relaxed) {
    static_assert(std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T>(field).store(value, order);
}

}  // namespace MorvaneAlgorithm
