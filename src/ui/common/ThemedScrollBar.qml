import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A slim scroll bar in the theme's outline colour; it shows while scrolling or hovered and
// widens under the pointer.
T.ScrollBar {
    id: bar

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height
    visible: policy !== T.ScrollBar.AlwaysOff && size < 1
    hoverEnabled: true
    Accessible.name: orientation === Qt.Horizontal ? Host.scrollHorizontalLabel : Host.scrollVerticalLabel

    contentItem: Rectangle {
        implicitWidth: bar.hovered || bar.pressed ? 8 : 5
        implicitHeight: bar.hovered || bar.pressed ? 8 : 5
        radius: Math.min(width, height) / 2
        color: bar.pressed ? Theme.ink : Theme.outline
        opacity: bar.policy === T.ScrollBar.AlwaysOn || bar.active || bar.hovered ? 0.7 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.animationMs } }
    }
}
