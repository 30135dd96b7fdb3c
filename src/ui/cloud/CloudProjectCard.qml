import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One project card of the cloud screen; the whole card opens the app. `card` is its controller.
T.ItemDelegate {
    id: item
    required property ProjectCard card

    implicitWidth: 320
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 16
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: card ? card.host + ", " + card.verdict + ", " + card.protection : ""
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        color: item.down ? Theme.raised : Theme.card
        radius: Theme.cardRadius
        border.width: 1
        border.color: item.hovered ? Theme.outline : Theme.hairline
        FocusRing { target: item; gap: -2 }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Heading {
                objectName: "projectHost"
                Layout.fillWidth: true
                text: item.card?.host ?? ""
                textFormat: Text.PlainText
                font: Theme.heading(20)
                color: Theme.ink
                // A long host name wraps, never cut: it is how the user tells the apps apart.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            Badge2 {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                text: item.card?.verdict ?? ""
                tint: item.card?.verdictColor ?? Theme.grey
            }
        }
        TextLabel {
            Layout.fillWidth: true
            text: item.card?.findings ?? ""
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
        Row {
            visible: item.card?.hasRate ?? false
            spacing: 6
            LiveDot {
                anchors.verticalCenter: parent.verticalCenter
                size: 7
                live: parent.visible
            }
            TextLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: item.card?.rateText ?? ""
                textFormat: Text.PlainText
                font: Theme.label(10.5)
                color: Theme.readable(Theme.green)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            TextLabel {
                Layout.fillWidth: true
                text: item.card?.protection ?? ""
                textFormat: Text.PlainText
                font: Theme.body(14, 600)
                color: (item.card?.protectionRed ?? false) ? Theme.red : Theme.ink
                elide: Text.ElideRight
            }
            TextLabel {
                text: item.card?.usage ?? ""
                textFormat: Text.PlainText
                font: Theme.code(12.5)
                color: Theme.secondaryText
            }
        }
        Rectangle {
            Layout.fillWidth: true
            height: 6
            radius: 3
            color: Theme.raised
            Rectangle {
                width: parent.width * (item.card?.quotaFraction ?? 0)
                height: parent.height
                radius: 3
                color: (item.card?.quotaRed ?? false) ? Theme.red : Theme.accent
            }
        }
        TextLabel {
            Layout.fillWidth: true
            visible: text.length > 0
            text: item.card?.forecast ?? ""
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: (item.card?.forecastAmber ?? false) ? Theme.readable(Theme.amber) : Theme.secondaryText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: item.card?.showTrend ?? false
            TextLabel {
                Layout.fillWidth: true
                text: item.card?.trendLabel ?? ""
                textFormat: Text.PlainText
                font: Theme.label(10.5)
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            Badge2 {
                visible: text.length > 0
                text: item.card?.health ?? ""
                tint: item.card?.healthColor ?? Theme.grey
            }
        }
        Bars {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            visible: (item.card?.showTrend ?? false) && (item.card?.spark.length ?? 0) > 0
            values: item.card?.spark ?? []
            color: Theme.orange
            emptyColor: Theme.faded(Theme.grey, 0.3)
            Accessible.role: Accessible.Chart
            Accessible.name: item.card?.sparkLabel ?? ""
        }
        TextLabel {
            Layout.fillWidth: true
            visible: (item.card?.showTrend ?? false) && text.length > 0
            text: item.card?.compare ?? ""
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: Theme.readable(item.card?.compareColor ?? Theme.grey)
            wrapMode: Text.Wrap
        }
        // A card beside a taller one keeps its lines at the top.
        Item { Layout.fillHeight: true }
    }
}
