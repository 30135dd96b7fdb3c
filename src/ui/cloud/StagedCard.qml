import QtQuick

// One card of a long list on the app page (CI findings, brand hits), given as `sourceComponent`,
// in the plain column of its list. The first cards are built with the list; the others are built
// in the time the next frames leave free, so the window draws the page at once and stays
// responsive while a list of hundreds fills in. Until its card is built, the slot keeps a card's
// usual height, so the page below does not jump far.
Loader {
    required property int index
    property real usualHeight: 120

    width: parent?.width ?? 0
    height: item ? (item as Item).implicitHeight : usualHeight
    // About a screen of cards: what the first frame shows is never waited for.
    asynchronous: index >= 12
}
