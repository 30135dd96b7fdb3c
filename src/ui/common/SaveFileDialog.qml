import QtQuick
import QtQuick.Dialogs
import Ostrelin

// Where to save a file, in Qt's own dialog (used when no desktop portal runs). It proposes a file
// name in the user's documents folder; the chosen file goes back to Host exactly once.
Item {
    id: wrapper
    property int requestId: 0
    property url proposed
    property bool answered: false
    signal closed()

    function open() {
        dialog.open()
    }
    function finish(value) {
        if (answered)
            return
        answered = true
        Host.answer(requestId, value)
        closed()
    }

    FileDialog {
        id: dialog
        fileMode: FileDialog.SaveFile
        selectedFile: wrapper.proposed
        currentFolder: {
            const s = wrapper.proposed.toString()
            return s.substring(0, s.lastIndexOf("/"))
        }
        onAccepted: wrapper.finish(dialog.selectedFile)
        onRejected: wrapper.finish(undefined)
    }
}
