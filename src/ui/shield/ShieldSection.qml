import QtQuick

// One panel of the shield screen's stack. The panel shown is made first, in the time the frames
// leave free, so that the page comes in at once with its bar or sidebar; the others once it is
// made. One picked while it is still being made is finished at once.
Loader {
    /// Whether the stack shows this panel.
    required property bool shown
    /// Whether the first panel shown is made: the others may be made now.
    required property bool started
    active: shown || started
    asynchronous: !(shown && started)
}
