import QtQuick
import QtQuick.Templates as T
import Ostrelin

// The pill behind a chip: a border while unchosen, filled with ink while chosen, and the focus ring.
Rectangle {
    id: fill
    /// The chip it is drawn for.
    property T.Control control: null
    property bool chosen: false
    /// The colour while hovered or pressed and not chosen.
    property color hoverFill: "transparent"
    readonly property bool hovered: fill.control !== null && fill.control.hovered

    radius: height / 2
    color: chosen ? Theme.ink : hoverFill
    border.width: chosen ? 0 : 1
    border.color: hovered ? Theme.outline : Theme.controlBorder
    opacity: fill.control === null || fill.control.enabled ? 1 : 0.4
    FocusRing { target: fill.control }
}
