import QtQuick
import Ostrelin

// Plain text the user can select with the mouse and copy (addresses, paths, details), on at
// most `maximumLineCount` lines when that is set (the rest stays selectable, out of sight).
TextEdit {
    id: text
    property int maximumLineCount: 0

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.ink
    selectionColor: Theme.faded(Theme.accent, 0.35)
    selectedTextColor: Theme.ink
    clip: (maximumLineCount > 0 && lineCount > maximumLineCount) || contentWidth > width
    height: maximumLineCount > 0 && lineCount > maximumLineCount ? Math.ceil(contentHeight / lineCount * maximumLineCount) : contentHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text.text
}
