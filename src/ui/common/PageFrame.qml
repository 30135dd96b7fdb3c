import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// One pushed page: a bar with the back button over the page's view, which gets its controller.
// A view that draws its own header with a way back says so with `ownsHeader: true` and gets no bar.
// A view's `barTools` (a Component: its menu button, say) stand at the bar's right end, outside the
// page's scrolling content, so that they never scroll away nor move.
// The page counts as closed once the stack has removed and destroyed it.
FocusScope {
    id: frame
    property int pageId: 0
    property url view
    property QtObject controller: null
    readonly property Item page: loader.item as Item
    // Any view can be pushed: the members a view may declare are read from it untyped.
    readonly property var untypedPage: loader.item
    readonly property bool barShown: !(untypedPage && untypedPage.ownsHeader === true)
    readonly property Component barTools: untypedPage && untypedPage.barTools !== undefined
                                          ? untypedPage.barTools : null

    signal backRequested()

    Component.onCompleted: {
        if (String(view).length > 0)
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
        // A long title (an app's host name on a narrow window) takes a second line, never cut.
        height: frame.barShown ? Math.max(56, barTitle.implicitHeight + 16) : 0
        visible: frame.barShown
        spacing: 8

        IconButton {
            objectName: "backButton"
            glyph: "\u2190"
            accessibleName: Host.backLabel
            onClicked: frame.backRequested()
        }
        Heading {
            id: barTitle
            Layout.fillWidth: true
            text: frame.untypedPage && frame.untypedPage.title !== undefined ? frame.untypedPage.title : ""
            textFormat: Text.PlainText
            font: Theme.heading(18)
            color: Theme.ink
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Loader {
            objectName: "barTools"
            active: frame.barTools !== null
            sourceComponent: frame.barTools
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
