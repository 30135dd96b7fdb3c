import QtQuick

// A key of one page. The window's stack hides the pages below the one on top, and a key that
// two enabled shortcuts share fires neither: so a page key acts only while its page is shown,
// and pages stacked on each other may all declare the same keys.
//     PageShortcut { page: screen; sequences: ["F5", "Ctrl+R"]; onActivated: screen.controller.refresh() }
Shortcut {
    /// The page the key belongs to; without one the key does nothing.
    property Item page: null
    /// Whether the page takes the key at the moment, besides being shown.
    property bool active: true

    enabled: active && page !== null && page.visible
}
