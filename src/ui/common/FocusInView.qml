import QtQuick

// Keeps the control that has the keyboard focus in view on a scrolling page: when the focus moves
// to an item of the page's content that stands wholly or partly outside the viewport, the page
// scrolls just enough to show it, with a margin (its top, when it is taller than the viewport).
// One per Flickable, ListView or GridView page, beside it:
//     FocusInView { flickable: list }
QtObject {
    id: keeper
    /// The page's scrolling view.
    property Flickable flickable: null
    /// Room kept between the control and the viewport's edge.
    property real margin: 16
    readonly property Item focused: flickable ? flickable.Window.activeFocusItem : null

    onFocusedChanged: reveal(focused)

    /// Scrolls `item` into view when it is part of the page's content.
    function reveal(item) {
        const view = flickable
        if (!item || !view || !view.visible || view.height <= 0)
            return
        let p = item
        while (p && p !== view.contentItem)
            p = p.parent
        if (!p)
            return
        const r = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        const first = view.originY - view.topMargin
        const last = Math.max(first, view.originY + view.contentHeight + view.bottomMargin - view.height)
        let y = view.contentY
        if (r.y + r.height + margin > y + view.height)
            y = r.y + r.height + margin - view.height
        if (r.y - margin < y)
            y = r.y - margin
        y = Math.max(first, Math.min(last, y))
        if (y !== view.contentY)
            view.contentY = y
    }
}
