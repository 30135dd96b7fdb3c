import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// A day between `first` and `last`. The arrow keys move by a day or a week, Page Up and Page Down
// by a month; Enter takes the highlighted day.
HostDialog {
    id: dialog
    // ISO texts, yyyy-MM-dd; an empty bound leaves that side open.
    property string initial
    property string first
    property string last
    readonly property date firstDay: parse(first, new Date(1900, 0, 1))
    readonly property date lastDay: parse(last, new Date(2200, 11, 31))
    property date selected: parse(initial, new Date())
    answerValue: Qt.formatDate(selected, "yyyy-MM-dd")

    function parse(text, fallback) {
        const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
        return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : dayOnly(fallback)
    }
    function dayOnly(d) {
        return new Date(d.getFullYear(), d.getMonth(), d.getDate())
    }
    function within(d) {
        const t = dayOnly(d).getTime()
        return t >= firstDay.getTime() && t <= lastDay.getTime()
    }
    function select(d) {
        if (!within(d))
            return
        selected = dayOnly(d)
        grid.month = selected.getMonth()
        grid.year = selected.getFullYear()
    }
    function moveDays(n) {
        select(new Date(selected.getFullYear(), selected.getMonth(), selected.getDate() + n))
    }
    function moveMonths(n) {
        const target = new Date(grid.year, grid.month + n, 1)
        const days = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate()
        select(new Date(target.getFullYear(), target.getMonth(), Math.min(selected.getDate(), days)))
    }

    FocusScope {
        id: calendar
        objectName: "calendar"
        Layout.fillWidth: true
        implicitHeight: calendarColumn.implicitHeight
        focus: true
        activeFocusOnTab: true
        Keys.onLeftPressed: dialog.moveDays(-1)
        Keys.onRightPressed: dialog.moveDays(1)
        Keys.onUpPressed: dialog.moveDays(-7)
        Keys.onDownPressed: dialog.moveDays(7)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp) {
                dialog.moveMonths(-1)
                event.accepted = true
            } else if (event.key === Qt.Key_PageDown) {
                dialog.moveMonths(1)
                event.accepted = true
            }
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: -4
            radius: 14
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            visible: calendar.activeFocus
        }

        ColumnLayout {
            id: calendarColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                PillButton {
                    kind: "text"
                    text: "\u2039"
                    Accessible.name: Host.previousMonthLabel
                    focusPolicy: Qt.NoFocus
                    onClicked: dialog.moveMonths(-1)
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    // QLocale is missing from Qt's own type files here.
                    text: grid.locale.standaloneMonthName(grid.month, Locale.LongFormat) + " " + grid.year // qmllint disable type
                    textFormat: Text.PlainText
                    font: Theme.body(15, Font.DemiBold)
                    color: Theme.ink
                }
                PillButton {
                    kind: "text"
                    text: "\u203A"
                    Accessible.name: Host.nextMonthLabel
                    focusPolicy: Qt.NoFocus
                    onClicked: dialog.moveMonths(1)
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                // QLocale is missing from Qt's own type files here.
                locale: grid.locale // qmllint disable type
                delegate: Text {
                    required property string shortName
                    text: shortName
                    textFormat: Text.PlainText
                    font: Theme.label(10.5)
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            MonthGrid {
                id: grid
                objectName: "monthGrid"
                Layout.fillWidth: true
                Layout.preferredHeight: 6 * 36 + 5 * spacing
                month: dialog.selected.getMonth()
                year: dialog.selected.getFullYear()
                // QLocale is missing from Qt's own type files here.
                locale: Qt.locale(Host.localeName) // qmllint disable type
                delegate: Rectangle {
                    id: day
                    required property var model
                    readonly property bool isSelected: model.year === dialog.selected.getFullYear()
                        && model.month === dialog.selected.getMonth() && model.day === dialog.selected.getDate()
                    readonly property bool allowed: dialog.within(model.date)
                    implicitHeight: 36
                    radius: 18
                    color: isSelected ? Theme.ink : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: day.model.day
                        textFormat: Text.PlainText
                        font: Theme.body(14, day.isSelected ? Font.DemiBold : Font.Normal)
                        color: day.isSelected ? Theme.background : Theme.ink
                        opacity: day.allowed ? (day.model.month === grid.month ? 1 : 0.35) : 0.2
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: day.allowed
                        onClicked: dialog.select(day.model.date)
                        onDoubleClicked: dialog.confirm()
                    }
                }
            }
        }
    }
}
