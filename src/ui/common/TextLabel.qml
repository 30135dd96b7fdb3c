import QtQuick
import Ostrelin

// Plain text a screen reader reads: Qt Quick leaves a bare Text out of the accessibility tree, so
// every line a view shows is one of these (titles are Heading).
Text {
    textFormat: Text.PlainText
    color: Theme.ink
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
