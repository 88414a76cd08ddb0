#pragma once
// Quiet refresh: a panel that shows new preset values in its own setters cuts the
// connection from the setter's signal to its own slot, sets the widget, and
// connects it again, so that the refresh never re-enters the panel's slots. The
// setter's internal links (spin box to slider and back) stay connected, so the
// widget still shows the value consistently.
#include <QObject>

#include <utility>

namespace MorvaneGUI {

// Runs `set` with the connection sender::signal -> receiver::slot cut. The
// connection is made again only when it existed, so a refresh never adds one.
template <typename Sender, typename Signal, typename Receiver, typename Slot, typename Set>
void quietRefresh(Sender* sender, Signal signal, Receiver* receiver, Slot slot, Set&& set) {
    const bool wasConnected = QObject::disconnect(sender, signal, receiver, slot);
    std::forward<Set>(set)();
    if (wasConnected) QObject::connect(sender, signal, receiver, slot);
}

// The common case: a value setter (one with setValue and signal_valueChanged)
// shows `value` while its connection to `receiver`'s `slot` is cut.
template <typename Setter, typename Receiver, typename Slot, typename Value>
void showQuietly(Setter* setter, Receiver* receiver, Slot slot, const Value& value) {
    quietRefresh(setter, &Setter::signal_valueChanged, receiver, slot, [&] { setter->setValue(value); });
}

}  // namespace MorvaneGUI
