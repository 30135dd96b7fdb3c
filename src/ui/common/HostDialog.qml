import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Ostrelin

// The frame of every dialog the host asks for: a card with corners of 24 over a veil, its title,
// its content, and its two buttons. Enter confirms, Escape dismisses; the answer goes back to Host
// exactly once. Whoever created the dialog destroys it once it closed.
T.Dialog {
    id: dialog
    property int requestId: 0
    property string heading
    property string confirmText: Host.okLabel
    property string cancelText: Host.cancelLabel
    property bool destructive: false
    property font headingFont: Theme.heading(20)
    property bool canConfirm: true
    /// The value sent when confirmed.
    property var answerValue: true
    default property alias body: content.data
    property bool answered: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    modal: true
    focus: true
    padding: 24
    // The dialog's accessible name.
    title: heading
    topPadding: 22
    closePolicy: T.Popup.CloseOnEscape
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    function confirm() {
        if (!canConfirm)
            return
        finish(answerValue)
    }
    function dismiss() {
        finish(undefined)
    }
    function finish(value) {
        if (answered)
            return
        answered = true
        Host.answer(requestId, value)
        close()
    }

    onRejected: dismiss()
    onClosed: {
        if (!answered)
            dismiss()
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle {
        color: Theme.card
        radius: Theme.dialogRadius
        border.width: 1
        border.color: Theme.hairline
    }


    // Built at once and named, rather than deferred: the body's alias reaches into it.
    contentItem: frame
    readonly property Item frame: FocusScope {
        implicitHeight: layout.implicitHeight
        implicitWidth: layout.implicitWidth
        focus: true
        // Enter reaches here when no button took it. In a dialog that refuses or removes, it is
        // not the destructive button unless the user moved to that button.
        Keys.onReturnPressed: if (!dialog.destructive) dialog.confirm()
        Keys.onEnterPressed: if (!dialog.destructive) dialog.confirm()
        Keys.onEscapePressed: dialog.dismiss()

        ColumnLayout {
            id: layout
            anchors.fill: parent
            spacing: 16

            Heading {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                visible: dialog.heading.length > 0
                text: dialog.heading
                textFormat: Text.PlainText
                font: dialog.headingFont
                color: Theme.ink
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                id: content
                Layout.fillWidth: true
                spacing: 12
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: dialog.confirmText.length > 0 || dialog.cancelText.length > 0
                spacing: 8
                Item { Layout.fillWidth: true }
                PillButton {
                    objectName: "cancelButton"
                    visible: dialog.cancelText.length > 0
                    kind: "text"
                    text: dialog.cancelText
                    onClicked: dialog.dismiss()
                }
                PillButton {
                    objectName: "confirmButton"
                    visible: dialog.confirmText.length > 0
                    kind: "filled"
                    destructive: dialog.destructive
                    enabled: dialog.canConfirm
                    text: dialog.confirmText
                    onClicked: dialog.confirm()
                }
            }
        }
    }
}
