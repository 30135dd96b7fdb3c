import QtQuick

// Holds its one child at the top centre, never wider than maximumWidth.
Item {
    id: bounded
    property real maximumWidth: 720
    default property alias content: holder.data
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(bounded.width, bounded.maximumWidth)
        height: parent.height
    }
}
