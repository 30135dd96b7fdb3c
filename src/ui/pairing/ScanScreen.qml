import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import QtMultimedia
import Ostrelin

// The scan page: the camera fills the page under a caption; a code can also be read from an image
// on the clipboard or in a file.
FocusScope {
    id: page
    required property ScanScreenController controller
    readonly property string title: controller.title
    readonly property bool camera: controller.cameraAvailable

    Rectangle {
        anchors.fill: parent
        color: page.camera ? "black" : Theme.background
    }

    VideoOutput {
        id: video
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: page.camera
    }
    Component.onCompleted: {
        if (controller)
            controller.videoOutput = video
    }

    TextLabel {
        objectName: "cameraMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !page.camera
        text: page.controller.cameraMessage
        textFormat: Text.PlainText
        font: Theme.body(16)
        lineHeight: Theme.bodyLineHeight
        color: Theme.ink
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, 520)
        spacing: 10

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: caption.implicitHeight + 24
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.6)
            visible: page.camera
            TextLabel {
                id: caption
                anchors.centerIn: parent
                width: parent.width - 32
                text: page.controller.caption
                textFormat: Text.PlainText
                font: Theme.body(14)
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        TextLabel {
            objectName: "scanStatus"
            Layout.fillWidth: true
            visible: text.length > 0
            text: page.controller.status
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: page.camera ? "white" : Theme.readable(Theme.amber)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: actions.implicitWidth + 16
            implicitHeight: actions.implicitHeight + 16
            radius: height / 2
            color: Theme.card
            border.width: 1
            border.color: Theme.hairline
        RowLayout {
            id: actions
            anchors.centerIn: parent
            spacing: 8
            PillButton {
                objectName: "clipboardButton"
                focus: true
                kind: "outlined"
                text: page.controller.clipboardLabel
                onClicked: page.controller.readClipboard()
            }
            PillButton {
                objectName: "fileButton"
                kind: "outlined"
                text: page.controller.fileLabel
                onClicked: {
                    fileDialog.active = true
                    (fileDialog.item as FileDialog).open()
                }
            }
        }
        }
    }

    // Made on first use: the dialog's own controls exist only while it is wanted.
    Loader {
        id: fileDialog
        active: false
        sourceComponent: FileDialog {
            title: page.controller.fileDialogTitle
            nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
            onAccepted: page.controller.readFile(selectedFile)
        }
    }
}
