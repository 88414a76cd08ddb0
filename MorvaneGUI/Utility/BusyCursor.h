#pragma once
// The wait cursor over every window of the program while the GUI thread works
// through a long step the user started (a quick start that reads a volume and
// builds its scene before its window shows). The cursor, and the repaints
// already due (the launcher under a file dialog that has just closed), reach the
// screen before the work starts; user input waits until it ends. A modal dialog
// opened while busy, such as an error box, shows the normal cursor
// (execDialog). Guards nest. GUI thread only.
namespace MorvaneGUI {

class BusyCursor {
public:
    // RepaintsFirst: the cursor, and the repaints already due, reach the screen
    // before the work (events other than user input are processed once).
    // CursorOnly: the cursor alone, which the window system takes at once, for a
    // step in the middle of which no queued event may run (a window's close).
    enum Show { RepaintsFirst, CursorOnly };
    explicit BusyCursor(Show show = RepaintsFirst);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace MorvaneGUI
