import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One incident: the form, the regulatory notices, the drafts and the dated notes, in one list that
// makes rows only for what is on screen (an incident may carry thousands of notes).
Item {
    id: page
    required property IncidentScreenController controller

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
    readonly property string title: controller.pageTitle
    readonly property var texts: controller.texts
    readonly property bool busy: controller.busy

    Spinner {
        anchors.centerIn: parent
        visible: page.controller.loading
        running: visible
    }
    TextLabel {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: !page.controller.formShown && text.length > 0
        text: page.controller.message
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font: Theme.body(15)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "incidentRows"
        anchors.fill: parent
        anchors.leftMargin: Math.max(16, (parent.width - 760) / 2)
        anchors.rightMargin: anchors.leftMargin
        visible: page.controller.formShown
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller.rows
        // In the margin beside the column, clear of the rows' buttons and check marks.
        T.ScrollBar.vertical: ThemedScrollBar {
            objectName: "editorScrollBar"
            parent: page
            anchors.top: list.top
            anchors.bottom: list.bottom
            anchors.left: list.right
            anchors.leftMargin: 2
        }

        header: ColumnLayout {
            width: list.width
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: page.controller.hasIncident
                spacing: 10
                SeverityChip {
                    label: page.controller.chipLabel
                    tint: page.controller.chipColor
                }
                TextLabel {
                    text: page.controller.statusLine
                    textFormat: Text.PlainText
                    font: Theme.body(13)
                    color: Theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "toggleButton"
                    text: page.controller.toggleText
                    enabled: !page.busy
                    onClicked: page.controller.toggle()
                }
            }
            TextLabel {
                Layout.fillWidth: true
                visible: page.controller.hasIncident
                text: page.controller.summaryLine
                textFormat: Text.PlainText
                font: Theme.body(13)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            TextLabel {
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.controller.rulesLine
                textFormat: Text.PlainText
                font: Theme.code(12)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.title ?? ""
                value: page.controller.title
                onEdited: text => page.controller.title = text
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.nature ?? ""
                lines: 3
                value: page.controller.nature
                onEdited: text => page.controller.nature = text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                DropDown {
                    Layout.fillWidth: true
                    model: page.controller.severityLabels
                    currentIndex: page.controller.severityIndex
                    accessibleName: page.texts.severity ?? ""
                    onActivated: index => page.controller.severityIndex = index
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: page.texts.severityHint ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(12)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.origin ?? ""
                hint: page.texts.oneEachF ?? ""
                lines: 2
                value: page.controller.origin
                onEdited: text => page.controller.origin = text
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.systems ?? ""
                hint: page.texts.oneEachM ?? ""
                lines: 2
                value: page.controller.systems
                onEdited: text => page.controller.systems = text
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.measures ?? ""
                hint: page.texts.oneEachF ?? ""
                lines: 2
                value: page.controller.measures
                onEdited: text => page.controller.measures = text
            }
            EditorField {
                Layout.fillWidth: true
                label: page.texts.engagement ?? ""
                hint: page.texts.engagementHint ?? ""
                value: page.controller.engagement
                onEdited: text => page.controller.engagement = text
            }
            SwitchRow {
                Layout.fillWidth: true
                text: page.texts.offPerimeter ?? ""
                description: page.texts.offPerimeterHint ?? ""
                checked: page.controller.offPerimeter
                onToggled: page.controller.offPerimeter = checked
            }
            PillButton {
                objectName: "saveButton"
                kind: "filled"
                text: page.controller.saveText
                enabled: !page.busy
                onClicked: page.controller.save()
            }
            Item { Layout.preferredHeight: 6 }
        }

        delegate: Loader {
            id: row
            required property var model
            required property int index
            width: ListView.view.width
            sourceComponent: model.kind === "notice" ? noticeRow
                           : model.kind === "drafts" ? draftsRow
                           : model.kind === "note" ? noteRow : titleRow
        }

        footer: RowLayout {
            width: list.width
            visible: page.controller.hasIncident
            spacing: 10
            Field {
                id: noteField
                objectName: "noteField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 16
                placeholderText: page.texts.noteHint ?? ""
                text: page.controller.note
                Accessible.name: page.texts.noteHint ?? ""
                onTextEdited: page.controller.note = text
                onAccepted: page.controller.addNote()
            }
            PillButton {
                Layout.topMargin: 8
                Layout.bottomMargin: 16
                kind: "filled"
                text: page.texts.send ?? ""
                enabled: !page.busy
                onClicked: page.controller.addNote()
            }
        }
    }

    Component {
        id: titleRow
        Eyebrow {
            topPadding: 18
            bottomPadding: 6
            text: parent?.model?.title ?? ""
        }
    }
    Component {
        id: noticeRow
        RowLayout {
            id: noticeItem
            readonly property var info: parent?.model ?? ({})
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 2
                TextLabel {
                    Layout.fillWidth: true
                    text: noticeItem.info?.title ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(14.5, Font.Medium)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: noticeItem.info?.subtitle ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(13, (noticeItem.info?.strong ?? false) ? Font.DemiBold : Font.Normal)
                    color: (noticeItem.info?.late ?? false) ? Theme.readable(Theme.red) : Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            FlatButton {
                visible: !(noticeItem.info?.sent ?? false)
                text: page.texts.sent ?? ""
                accessibleName: text + " : " + (noticeItem.info?.title ?? "")
                enabled: !page.busy
                onClicked: page.controller.markSent(noticeItem.info?.index)
            }
            TextLabel {
                visible: noticeItem.info?.sent ?? false
                text: "\u2713"
                textFormat: Text.PlainText
                font: Theme.body(20, Font.DemiBold)
                color: Theme.readable(Theme.green)
                Accessible.name: page.texts.sentMark ?? ""
            }
        }
    }
    Component {
        id: draftsRow
        ColumnLayout {
            id: draftsItem
            readonly property var info: parent?.model ?? ({})
            spacing: 6
            TextLabel {
                Layout.topMargin: 8
                text: draftsItem.info?.title ?? ""
                textFormat: Text.PlainText
                font: Theme.body(12.5)
                color: Theme.secondaryText
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: draftsItem.info?.stages ?? []
                    delegate: FlatButton {
                        required property string modelData
                        required property int index
                        text: modelData
                        accessibleName: modelData
                        onClicked: page.controller.openDraft(index)
                    }
                }
            }
        }
    }
    Component {
        id: noteRow
        TextLabel {
            topPadding: 4
            bottomPadding: 4
            text: parent?.model?.title ?? ""
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: Theme.ink
            wrapMode: Text.Wrap
        }
    }
}
