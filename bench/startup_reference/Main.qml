import QtQuick

Rectangle {
    color: "#f4f5f7"

    ListView {
        objectName: "list"
        anchors.fill: parent
        model: 40
        delegate: Rectangle {
            required property int index
            width: ListView.view.width
            height: 20
            color: index % 2 ? "#ffffff" : "#eceef2"
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                text: "Ligne " + (parent.index + 1)
            }
        }
    }
}
