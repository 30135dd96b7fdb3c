import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One row of the live attacks: what, when and from where, the path, the outcome badge. A row that
// arrived since the last redraw flashes once; one without an app cannot be opened.
T.ItemDelegate {
    id: row
    required property int index
    required property string key
    required property string title
    required property bool skipped
    required property string subtitle
    required property string path
    required property string outcome
    required property color outcomeColor
    required property bool canOpen
    required property bool fresh
    property real flash: 0

    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    topPadding: 8
    bottomPadding: 9
    leftPadding: 4
    rightPadding: 4
    enabled: canOpen
    focusPolicy: canOpen ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: canOpen
    Accessible.name: title + ", " + subtitle + (outcome.length > 0 ? ", " + outcome : "")
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // The highlight fades over 1600 ms with an ease-out curve, in eight steps rather than every
    // frame: under a stream of attacks there is always a row fading, and a per-frame fade would
    // keep the window drawing all the time.
    property int fadeStep: 0
    readonly property int fadeSteps: 8
    Component.onCompleted: if (fresh) { flash = 0.18; fading.start() }
    Timer {
        id: fading
        interval: 1600 / row.fadeSteps
        repeat: true
        onTriggered: {
            row.fadeStep += 1
            const t = row.fadeStep / row.fadeSteps
            row.flash = 0.18 * Math.pow(1 - t, 3)
            if (row.fadeStep >= row.fadeSteps) {
                row.flash = 0
                stop()
            }
        }
    }

    background: Rectangle {
        color: Theme.faded(Theme.orange, row.flash)
        Rectangle {
            anchors.fill: parent
            color: row.down ? Theme.faded(Theme.ink, 0.10) : row.hovered ? Theme.faded(Theme.ink, 0.04) : "transparent"
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.hairline
        }
        FocusRing { target: row; gap: -2 }
    }

    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextLabel {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: Theme.body(14.5, 600)
                color: row.skipped ? Theme.amber : Theme.ink
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            TextLabel {
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.body(12.5)
                color: Theme.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            TextLabel {
                Layout.fillWidth: true
                visible: row.path.length > 0
                text: row.path
                textFormat: Text.PlainText
                font: Theme.code(11.5)
                color: Theme.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Badge2 {
            visible: row.outcome.length > 0
            text: row.outcome
            tint: row.outcomeColor
        }
    }
}
