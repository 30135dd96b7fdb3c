import QtQuick
import Ostrelin

// A title that a screen reader announces as a heading and lets the user jump to.
Text {
    textFormat: Text.PlainText
    color: Theme.ink
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
