import QtQuick
import Ostrelin

// The word mark: the name followed by a red full stop.
Row {
    id: logo
    property real size: 28

    Text {
        text: "Ostrelin"
        textFormat: Text.PlainText
        font: Theme.logo(logo.size)
        color: Theme.ink
    }
    Text {
        text: "."
        textFormat: Text.PlainText
        font: Theme.logo(logo.size)
        color: Theme.red
    }
}
