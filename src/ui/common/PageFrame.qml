import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// One pushed page: a bar with the back button over the page's view, which gets its controller.
// A view that draws its own header with a way back says so with `ownsHeader: true` and gets no bar.
// The page counts as closed once the stack has removed and destroyed it.
FocusScope {
    id: frame
    property int pageId: 0
    property url view
    property QtObject controller: null
    readonly property Item page: loader.item
    readonly property bool barShown: !(page && page.ownsHeader === true)

    signal backRequested()

    Component.onCompleted: {
        if (view.toString().length > 0)
            loader.setSource(view, controller ? { controller: controller } : {})
    }
    Component.onDestruction: {
        if (pageId > 0)
            Host.pageClosed(pageId)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    RowLayout {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: frame.barShown ? 56 : 0
        visible: frame.barShown
        spacing: 8

        IconButton {
            objectName: "backButton"
            glyph: "\u2190"
            accessibleName: Host.backLabel
            onClicked: frame.backRequested()
        }
        Heading {
            Layout.fillWidth: true
            text: frame.page && frame.page.title !== undefined ? frame.page.title : ""
            textFormat: Text.PlainText
            font: Theme.heading(18)
            color: Theme.ink
            elide: Text.ElideRight
        }
    }

    Loader {
        id: loader
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
    }
}
