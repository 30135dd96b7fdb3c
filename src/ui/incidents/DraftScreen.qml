import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The server-written draft of one notice, in the language chosen, as text to select, copy or save.
Item {
    id: page
    required property DraftScreenController controller

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
    readonly property string title: controller.pageTitle

    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: ThemedScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(16, (flick.width - width) / 2)
            y: 8
            width: Math.min(flick.width - 32, 760)
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Segmented {
                    options: page.controller.languageLabels
                    currentIndex: page.controller.languageIndex
                    accessibleName: page.title
                    onActivated: index => page.controller.setLanguageIndex(index)
                }
                Item { Layout.fillWidth: true }
                // The button's own icon, which dims with it while there is no draft.
                IconButton {
                    objectName: "shareButton"
                    iconName: "open"
                    glyphSize: 20
                    accessibleName: page.controller.shareText
                    enabled: page.controller.hasText
                    onClicked: page.controller.share()
                }
                IconButton {
                    objectName: "copyButton"
                    iconName: "copy"
                    glyphSize: 20
                    accessibleName: page.controller.copyText
                    enabled: page.controller.hasText
                    onClicked: page.controller.copy()
                }
            }
            TextLabel {
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.controller.message
                textFormat: Text.PlainText
                font: Theme.body(14.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: page.controller.loading
                running: visible
            }
            TextLabel {
                Layout.fillWidth: true
                visible: page.controller.hasText
                text: page.controller.hint
                textFormat: Text.PlainText
                font: Theme.body(12.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            TextEdit {
                objectName: "draftText"
                Layout.fillWidth: true
                visible: page.controller.hasText
                text: page.controller.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnPress: true
                wrapMode: TextEdit.Wrap
                font: Theme.code(12.5)
                color: Theme.ink
                selectionColor: Theme.faded(Theme.accent, 0.35)
                selectedTextColor: Theme.ink
                Accessible.role: Accessible.EditableText
                Accessible.name: page.title
            }
        }
    }
}
