import QtQuick
import QtQuick.Layouts
import Ostrelin

// A wrapped line of small text, hidden when empty.
TextLabel {
    Layout.fillWidth: true
    visible: text.length > 0
    textFormat: Text.PlainText
    font: Theme.body(13.5)
    lineHeight: Theme.smallLineHeight
    color: Theme.secondaryText
    wrapMode: Text.Wrap
}
